#pragma once

#include "sim/simconfig.h"
#include "sim/simstate.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// The device's side of the control channel. Applies every command to the state and answers it as
// the device does; clients may connect one after the other (or side by side), and frames may
// arrive split over reads or several in one.
//
// Faults (SimConfig): neverAnswer swallows the command (nothing is done, nothing answered);
// delayReply does the command at once and answers it later;
// wrongOrder does the command but answers with a wrong order byte (a status record is still
// taken by the client, which never looks at its first bytes); shortStatus answers GetStatus with a
// record cut short; hugeListHead announces a list body whose length has its top bit set and sends
// no body; badUtf8List sends a list body that is not UTF-8; overLongList sends the list followed by
// records of its own until the text is longer than 1 MiB, with a head that announces its length;
// pushUnaskedControl pushes that many bytes nobody asked for once a connection has been quiet for a
// moment after an answer (once per connection).
//
// On a shared network (SimState::apMode false) the device asks every new connection for its
// password: it takes every read of the connection as a password attempt and answers "1" (then goes
// on to commands) or "0" (and keeps waiting for the password), so a command sent before the password
// gets "0" back as a real device does, not silence. A confirmed Ap2Sta takes it onto the shared
// network, Sta2Ap back to its own access point, where it asks for none; a configured password means
// that it starts on a shared network. The password is SimConfig::sharedNetworkPassword().
class SimControlServer : public QObject
{
public:
    SimControlServer(SimState *state, const SimConfig *config, QObject *parent);
    ~SimControlServer() override;

    // Port 0 picks a free port.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    // How many password attempts the device has had (tests).
    int passwordAttempts() const { return m_passwordAttempts; }
    // Drops every open connection, as a device does that loses power or Wi-Fi (tests).
    void dropConnections();

private:
    struct Connection;

    void accept();
    void readFrom(Connection *c);
    void passwordAttempt(Connection *c);
    void handleFrame(Connection *c, const QByteArray &frame);
    void answer(Connection *c, const QByteArray &bytes);
    bool listed(const QStringList &commands, quint8 order) const;
    int replyDelay(quint8 order) const; // ms, from SimConfig::delayReply

    SimState *m_state;
    const SimConfig *m_config;
    QTcpServer *m_server;
    QList<Connection *> m_connections;
    int m_passwordAttempts = 0;
    int m_replyDelayMs = 0; // of the answer under way
};
