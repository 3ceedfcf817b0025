#pragma once

#include "sim/simconfig.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <memory>

// The device's side of the search: listens on UDP port ssdpPort (1900) in the SSDP group and answers
// every M-SEARCH for "ssdp:quorvin_client" with one unicast reply to the sender (two with ssdpTwice,
// late with ssdpDelayMs, malformed with ssdpMalformed, followed by the replies of ssdpBurst more
// devices with ssdpBurst). The replies leave from the device's own address (the bind address);
// LOCATION gives that address too, or the one of `advertise`, which plays another host that names a
// device's address as its own. It sends nothing that was not asked for.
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
    // The answers of burst devices next..ssdpBurst, a slice now and the rest later.
    void sendBurst(const QString &location, const QHostAddress &to, quint16 toPort, int next);
    QByteArray replyAs(const QString &location, const QString &name) const;
    QString location(int interfaceIndex) const;

    QUdpSocket &answerSocket() { return m_answerSocket ? *m_answerSocket : m_socket; }

    const SimConfig *m_config;
    QUdpSocket m_socket;
    std::unique_ptr<QUdpSocket> m_answerSocket; // bound to the device's own address, when it listens in the group
    int m_answered = 0;
};
