#pragma once

#include <QString>

#include <optional>

// The address a person gives for the device (the tool's and the window's --device): an IPv4
// address in dotted decimal, or a host name.
//
// The socket layer hands a text to the system's resolver, which reads numbers the way C does:
// "192.168.002.010" is octal there and reaches 192.168.2.8, and "192.168.1" or "0x7f.1" are
// addresses too. Here every dotted quad is read as decimal ("192.168.002.010" is 192.168.2.10) and
// comes back in its plain form, so the resolver never sees a number it could read otherwise; any
// other text of digits and dots, and a host name whose last label does not start with a letter, is
// refused. Surrounding white space is dropped; an empty text is refused.
//
// Returns the address to connect to, or nothing with *why (when given) saying what is wrong, in a
// phrase that fits after "--device: ".
std::optional<QString> parseDeviceAddress(const QString &text, QString *why = nullptr);

// A port given on a command line (the tool's and the window's --control-port, --file-port and
// --ssdp-port): a decimal number from 1 to 65535. Sets *out only when the text is one.
bool parsePort(const QString &text, quint16 *out);
