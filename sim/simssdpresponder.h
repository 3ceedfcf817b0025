#pragma once

#include "sim/simconfig.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

// The device's side of the search: listens on UDP port ssdpPort (1900) in the SSDP group and answers
// every M-SEARCH for "ssdp:quorvin_client" with one unicast reply to the sender (two with ssdpTwice,
// late with ssdpDelayMs, malformed with ssdpMalformed). It sends nothing that was not asked for.
//
// Bound to a loopback address it listens on that address alone and joins no group: it answers the
// searches sent to it directly (a client with the device pinned), and nothing multicast ever leaves
// the computer.
//
// Several simulators on one machine (or namespace) share the port; each hears every search.
class SimSsdpResponder : public QObject
{
public:
    SimSsdpResponder(const SimConfig *config, QObject *parent);

    bool start(QString *error);
    // The port it listens on (the one the system picked for ssdpPort 0).
    quint16 port() const { return m_socket.localPort(); }
    QHostAddress address() const { return m_socket.localAddress(); }

    // The reply this device gives, with the address it announces.
    QByteArray reply(const QString &location) const;
    int searchesAnswered() const { return m_answered; }

private:
    void readPending();
    void handle(const QByteArray &data, const QHostAddress &from, quint16 fromPort, int interfaceIndex);
    QString location(int interfaceIndex) const;

    const SimConfig *m_config;
    QUdpSocket m_socket;
    int m_answered = 0;
};
