#pragma once

#include <QString>
#include <QtGlobal>

// Which display the window is connected to, or is trying to reach, and how: for the header
// ("Shop_65z_01 at 192.168.1.23, on a shared network") and for the connect screen ("Connected to
// Shop_65z_01 at 192.168.1.23"). ConnectAttempt::display() fills it; the texts are pure and
// localised. Names come from outside and are shown with their control characters escaped; the
// window shows every text here as plain text.
struct DisplayIdentity
{
    // The control port a display has; any other (a pinned one) is part of the address shown.
    static constexpr quint16 kUsualPort = 8000;

    QString name;    // as the display calls itself (its Wi-Fi network's name, or the name
                     // it announced in a search); empty when unknown
    QString address; // the host the control channel connects to
    quint16 port = kUsualPort;
    bool accessPoint = true; // reached through its own access point; else on a shared network

    // The host, with ":PORT" only when it is not the usual port.
    QString addressText() const;
    // The name, or "the display" when none is known (`heading`: "The display", to begin a line).
    QString nameText(bool heading = false) const;
    // "through its own access point" / "on a shared network".
    QString wayText() const;
    // "NAME at ADDRESS, through its own access point": what the header shows while connected.
    QString headerText() const;
    // "Connected to NAME at ADDRESS": what the connect screen shows while connected.
    QString connectedText() const;

    bool operator==(const DisplayIdentity &other) const = default;
};
