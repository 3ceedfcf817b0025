#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class AsyncUdpSocket;

// What a user of AsyncUdpSocket hears. Every operation has an empty default body. All of them are
// delivered from the main thread's event loop, never from inside a call on the socket, so a
// delegate may call the socket again (or close it) from any of them.
class AsyncUdpSocketDelegate
{
public:
    virtual ~AsyncUdpSocketDelegate() = default;

    // The datagram with this tag has been handed to the operating system.
    virtual void udpSocketDidSendDataWithTag(AsyncUdpSocket *sock, qint64 tag);
    virtual void udpSocketDidNotSendDataWithTag(AsyncUdpSocket *sock, qint64 tag, const QString &error);
    virtual void udpSocketDidReceiveData(AsyncUdpSocket *sock, const QByteArray &data, const QHostAddress &fromAddress,
                                         quint16 fromPort);
    // The socket has closed; `error` is empty for a close that its owner asked for. Nothing that was
    // under way before the close is reported after this.
    virtual void udpSocketDidClose(AsyncUdpSocket *sock, const QString &error);
};

// An asynchronous IPv4 UDP socket on the main thread's event loop, with multicast.
//
// - bindToPort binds to the port on every local address (exclusively: a second program that asks
//   for the same port is refused, and its sends then go out from a port the system picks).
// - joinMulticastGroup joins the group on every interface that is up, can multicast and has an
//   IPv4 address (so that a computer with several networks hears the group on each of them); it
//   succeeds when at least one interface took it. With no such interface it tries the system's
//   default. A datagram sent to a multicast group goes out on each joined interface.
// - sendData queues a datagram; exactly one of udpSocketDidSendDataWithTag or
//   udpSocketDidNotSendDataWithTag follows. A send that the system cannot take yet is retried until
//   its time-out (seconds; 0 or less means none) has passed, counted from when it reached the head
//   of the queue. Sends complete in the order they were made.
// - Datagrams are delivered once beginReceiving has been called; until then they wait in the
//   system's buffer. Calling it again changes nothing. Each time the socket is readable, what is
//   waiting is delivered (up to a bound per turn of the event loop; the rest on the next turns), so
//   a burst of any size never stops the reading.
// - close ends the socket: pending sends are dropped without a report, udpSocketDidClose follows.
//   A socket that has closed stays closed (a send made afterwards fails); make a new one to go on.
// - Destroying the socket reports nothing.
//
// The operations are virtual so that tests can put a scripted socket in its place.
class AsyncUdpSocket
{
public:
    explicit AsyncUdpSocket(AsyncUdpSocketDelegate *delegate);
    virtual ~AsyncUdpSocket();
    AsyncUdpSocket(const AsyncUdpSocket &) = delete;
    AsyncUdpSocket &operator=(const AsyncUdpSocket &) = delete;

    virtual bool bindToPort(quint16 port, QString *error = nullptr);
    virtual bool joinMulticastGroup(const QString &group, QString *error = nullptr);
    virtual void sendData(const QByteArray &data, const QString &host, quint16 port, double timeout, qint64 tag);
    virtual bool beginReceiving(QString *error = nullptr);
    virtual void close();

    virtual bool isClosed() const;
    virtual quint16 localPort() const;
    // The interfaces the group was joined on, by name ("default" for the system's choice).
    virtual QStringList joinedInterfaces() const;

    // The interfaces that can take a multicast group: up, multicast-capable, with an IPv4 address.
    static QList<QNetworkInterface> multicastInterfaces();

    class Impl;

protected:
    AsyncUdpSocketDelegate *delegate() const { return m_delegate; }

private:
    AsyncUdpSocketDelegate *m_delegate;
    std::unique_ptr<Impl> d;
};
