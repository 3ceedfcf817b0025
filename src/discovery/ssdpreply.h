#pragma once

#include "core/ssdpinfo.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringView>

// A device's answer to the search, read as a pure function of its bytes: nothing here keeps state
// between datagrams or touches a socket.
//
// The answer is HTTP response text whose lines end in CR LF. Only these parts are read:
//   start      the text begins with "HTTP/1.1 200 OK" (exactly)
//   LOCATION   a line that contains "LOCATION": the address, the line with every "LOCATION:"
//              removed (the device writes the bare address right after the colon)
//   SERVER     any other line that contains "SERVER": the device's name, likewise
//   ST         any other line that contains "ST": when the whole line is "ST:ssdp:" and the search
//              word, it forms a device from the name and address read before it in this datagram
class SSDPReply
{
public:
    // The lines of one datagram that are looked at. A device's answer has about ten (status,
    // CACHE-CONTROL, DATE, EXT, LOCATION, SERVER, ST, USN and the blank end); the rest of a longer
    // datagram is ignored, so no datagram can form more than a handful of devices.
    static constexpr int kMaxLines = 32;

    // The datagram as UTF-8 text; null when it is not UTF-8.
    static QString decode(QByteArrayView datagram);

    // The devices that the text announces, in order, from its first kMaxLines lines. A device is
    // formed only with a name and with an address that is a literal IPv4 address (see below): a host
    // name there would make the program look it up and connect wherever it points. The address is
    // kept as the device wrote it.
    static QList<SSDPInfo> devices(QStringView text, QStringView searchWord);

    // Four decimal numbers of 0 to 255 joined by dots, without leading zeros ("192.168.002.010"
    // would be read as octal elsewhere), signs, ports or anything else; blanks around it are allowed,
    // as the system's own address parsing skips them.
    static bool isLiteralIPv4(QStringView address);

    // Whether a device's address (as devices gives it) is the address its answer came from. An
    // answer is only believed for the host that sent it: any host on the network could otherwise
    // name another device's address, or send a device's name with its own. An IPv4 sender in IPv6
    // form (::ffff:a.b.c.d) is the same host as a.b.c.d.
    static bool isSender(QStringView address, const QHostAddress &sender);
    // The address in the plain form, without the blanks the device may have written around it;
    // empty when it is not a literal IPv4 address.
    static QString normalAddress(QStringView address);
};
