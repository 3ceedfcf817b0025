#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class AsyncTcpSocket;

// Why the last connection ended, or why an attempt to make one failed: a kind that a message can be
// built from (the error text beside it is the system's own words, for the log).
enum class SocketEnd {
    None,          // nothing has ended yet (or an attempt is under way)
    Closed,        // closed on this side (disconnect)
    Refused,       // the connection was refused: nothing takes connections at that port
    TimedOut,      // no answer within the connect time-out
    NoRoute,       // this computer has no route to the address (network or host unreachable)
    HostNotFound,  // the host name does not resolve
    NoAddress,     // there was no address to connect to
    ClosedByPeer,  // the peer closed (or reset) the connection
    ReadTimedOut,  // a read reached its time-out
    WriteTimedOut, // a write reached its time-out
    UnaskedData,   // the peer sent more than kMaxUnaskedBytes while no read was pending
    Failed,        // another socket error: only the error text says which
};

// What a client of AsyncTcpSocket hears. Every operation has an empty default body.
class AsyncTcpSocketDelegate
{
public:
    virtual ~AsyncTcpSocketDelegate() = default;

    virtual void socketDidConnectToHost(AsyncTcpSocket *sock, const QString &host, quint16 port);
    // The connection has closed, or an attempt to make one has failed. `error` is empty for a close
    // that nobody reported an error for (a local disconnect, an orderly close by the peer).
    virtual void socketDidDisconnect(AsyncTcpSocket *sock, const QString &error);
    // Every byte of the write with this tag has been handed to the operating system.
    virtual void socketDidWriteDataWithTag(AsyncTcpSocket *sock, qint64 tag);
    virtual void socketDidReadData(AsyncTcpSocket *sock, const QByteArray &data, qint64 tag);
    // A read or write has reached its time-out. The answer, in seconds, extends it; 0 (or less)
    // closes the connection with a time-out error.
    virtual double socketShouldTimeoutReadWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone);
    virtual double socketShouldTimeoutWriteWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone);
};

// An asynchronous TCP client socket with tagged operations, on the main thread's event loop.
//
// - connectToHost either fails at once (returns false with a reason) or later produces exactly one
//   of socketDidConnectToHost or socketDidDisconnect.
// - writeData queues bytes; socketDidWriteDataWithTag follows once all of them have been handed to
//   the operating system. Writes complete in the order they were made.
// - readDataToLength completes with exactly n bytes, readData with whatever is there (at least one
//   byte, at most kReadBufferBytes). Reads complete in the order they were made.
// - What the peer sends is buffered up to kReadBufferBytes; beyond that the system's flow control
//   holds the peer back until a read takes bytes. An exact read gathers its bytes in a buffer of its
//   own, so it may ask for more than that (the caller bounds the length).
// - While no read is pending, at most kMaxUnaskedBytes stay buffered for the next read. More is a
//   protocol error: the connection closes with socketDidDisconnect and an error, and
//   endedByUnaskedData() says why. A client that expects more of a reply therefore asks for it
//   from within the read's own callback.
// - A time-out (seconds; 0 or less means none) starts when the operation reaches the head of its
//   queue. On expiry the delegate is asked for an extension.
// - disconnect closes at once and reports socketDidDisconnect before it returns, so a client that
//   closes a connection and starts the next one hears the close first.
// - Each connection has its own generation: no callback of an ended connection is ever delivered
//   once it has ended, in particular not while the next connection is under way.
class AsyncTcpSocket
{
public:
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    // Room for a stray reply that comes late or twice: the longest the device sends outside a
    // play-list, the status record, has 46 bytes. A peer that streams at us sends far more.
    static constexpr qint64 kMaxUnaskedBytes = 64;

    explicit AsyncTcpSocket(AsyncTcpSocketDelegate *delegate);
    ~AsyncTcpSocket();
    AsyncTcpSocket(const AsyncTcpSocket &) = delete;
    AsyncTcpSocket &operator=(const AsyncTcpSocket &) = delete;

    bool connectToHost(const QString &host, quint16 port, double timeout, QString *error = nullptr);
    void writeData(const QByteArray &data, double timeout, qint64 tag);
    void readDataToLength(qint64 length, double timeout, qint64 tag);
    void readData(double timeout, qint64 tag);
    void disconnect();

    bool isConnected() const;
    bool isDisconnected() const;
    // Incremented by every connection attempt.
    quint64 generation() const;
    // The last connection was closed because the peer sent more than kMaxUnaskedBytes while no
    // read was pending; false again from the next attempt on.
    bool endedByUnaskedData() const;
    // How the last connection ended (or why the last attempt failed, at once or later), from its
    // socketDidDisconnect (or the failed connectToHost) on; None again from the next attempt on.
    SocketEnd endReason() const;
    QString connectedHost() const;
    quint16 connectedPort() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
