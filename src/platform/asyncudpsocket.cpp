#include "platform/asyncudpsocket.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <deque>

void AsyncUdpSocketDelegate::udpSocketDidSendDataWithTag(AsyncUdpSocket *, qint64) {}
void AsyncUdpSocketDelegate::udpSocketDidNotSendDataWithTag(AsyncUdpSocket *, qint64, const QString &) {}
void AsyncUdpSocketDelegate::udpSocketDidReceiveData(AsyncUdpSocket *, const QByteArray &, const QHostAddress &,
                                                     quint16)
{}
void AsyncUdpSocketDelegate::udpSocketDidClose(AsyncUdpSocket *, const QString &) {}

namespace {

struct PendingSend
{
    QByteArray data;
    QHostAddress address;
    quint16 port = 0;
    double timeout = 0;
    qint64 tag = 0;
    qint64 startMs = -1;    // when it reached the head of the queue
    int nextInterface = 0;  // multicast: the joined interfaces it has been handed to so far
    bool sentOnAny = false; // multicast: at least one interface took it
    QString firstError;     // multicast: why an interface did not take it
};

// How often a send that the system could not take yet is tried again.
constexpr int kRetryMs = 20;
// Datagrams delivered per readiness at most, so that a flood cannot starve everything else; more
// than the system's receive buffer holds of small answers, so a burst that waits there is read in
// one go. Whatever is left makes the socket readable again on the next turn of the event loop.
constexpr int kReceiveBatch = 1024;
// The largest datagram IPv4 can carry.
constexpr int kMaxDatagram = 65536;

} // namespace

class AsyncUdpSocket::Impl : public QObject
{
public:
    Impl(AsyncUdpSocket *q, AsyncUdpSocketDelegate *delegate) : q(q), delegate(delegate)
    {
        clock.start();
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, this, [this] { processSends(); });
    }

    AsyncUdpSocket *q;
    AsyncUdpSocketDelegate *delegate;
    QUdpSocket *sock = nullptr;
    bool closed = false;
    bool receiving = false;
    bool drainQueued = false;
    bool sendQueued = false;
    // Set while we call into the socket ourselves: the errors of those calls are answered by the
    // call's own result, not by closing the socket.
    int inCall = 0;
    QList<QNetworkInterface> joined; // an invalid interface stands for the system's default
    std::deque<PendingSend> sends;
    QTimer retryTimer;
    QElapsedTimer clock;

    QUdpSocket *socket()
    {
        if (!sock) {
            sock = new QUdpSocket(this);
            QObject::connect(sock, &QUdpSocket::readyRead, this, [this] { drain(true); });
            QObject::connect(sock, &QUdpSocket::errorOccurred, this,
                             [this](QAbstractSocket::SocketError e) { onError(e); });
        }
        return sock;
    }

    void onError(QAbstractSocket::SocketError e)
    {
        if (inCall || closed)
            return;
        switch (e) {
        case QAbstractSocket::TemporaryError:
        case QAbstractSocket::ConnectionRefusedError: // an ICMP answer to an earlier datagram
        case QAbstractSocket::DatagramTooLargeError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::HostNotFoundError:
            return;
        default:
            break;
        }
        closeWithError(sock ? sock->errorString() : QStringLiteral("Socket error"));
    }

    void closeWithError(const QString &error)
    {
        if (closed)
            return;
        closed = true;
        receiving = false;
        sends.clear();
        retryTimer.stop();
        if (sock) {
            QObject::disconnect(sock, nullptr, this, nullptr);
            sock->abort();
            sock->deleteLater();
            sock = nullptr;
        }
        QMetaObject::invokeMethod(
            this, [this, error] { delegate->udpSocketDidClose(q, error); }, Qt::QueuedConnection);
    }

    bool bind(quint16 port, QString *error)
    {
        if (closed)
            return fail(error, QStringLiteral("The socket is closed"));
        QUdpSocket *s = socket();
        if (s->state() == QAbstractSocket::BoundState)
            return fail(error, QStringLiteral("The socket is already bound"));
        ++inCall;
        // No sharing: a second program on the same port would take the unicast answers meant for us.
        const bool ok = s->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
        --inCall;
        if (!ok)
            return fail(error, s->errorString());
        ++inCall;
        s->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
        --inCall;
        return true;
    }

    bool join(const QString &group, QString *error)
    {
        if (closed)
            return fail(error, QStringLiteral("The socket is closed"));
        const QHostAddress address(group);
        if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isMulticast())
            return fail(error, QStringLiteral("%1 is not an IPv4 multicast group").arg(group));
        QUdpSocket *s = socket();
        if (s->state() != QAbstractSocket::BoundState)
            return fail(error, QStringLiteral("The socket must be bound before it joins a group"));
        QStringList failures;
        bool any = false;
        const QList<QNetworkInterface> interfaces = AsyncUdpSocket::multicastInterfaces();
        ++inCall;
        for (const QNetworkInterface &iface : interfaces) {
            if (joinedOn(iface))
                continue;
            if (s->joinMulticastGroup(address, iface)) {
                joined.append(iface);
                any = true;
            } else {
                failures << QStringLiteral("%1: %2").arg(iface.name(), s->errorString());
            }
        }
        if (interfaces.isEmpty() && joined.isEmpty()) {
            if (s->joinMulticastGroup(address)) {
                joined.append(QNetworkInterface());
                any = true;
            } else {
                failures << QStringLiteral("default: %1").arg(s->errorString());
            }
        }
        --inCall;
        if (any)
            return true;
        if (failures.isEmpty() && !joined.isEmpty())
            return true; // joined on every interface before
        return fail(error, failures.isEmpty() ? QStringLiteral("No interface can take the group")
                                              : failures.join(QStringLiteral("; ")));
    }

    bool joinedOn(const QNetworkInterface &iface) const
    {
        for (const QNetworkInterface &j : joined) {
            if (j.isValid() && j.index() == iface.index())
                return true;
        }
        return false;
    }

    void send(const QByteArray &data, const QString &host, quint16 port, double timeout, qint64 tag)
    {
        PendingSend s;
        s.data = data;
        s.address = QHostAddress(host);
        s.port = port;
        s.timeout = timeout;
        s.tag = tag;
        if (closed) {
            queueFailure(tag, QStringLiteral("The socket is closed"));
            return;
        }
        if (s.address.isNull() || s.address.protocol() != QAbstractSocket::IPv4Protocol) {
            queueFailure(tag, QStringLiteral("%1 is not an IPv4 address").arg(host));
            return;
        }
        sends.push_back(std::move(s));
        if (!sendQueued && !retryTimer.isActive()) {
            sendQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    sendQueued = false;
                    processSends();
                },
                Qt::QueuedConnection);
        }
    }

    void queueFailure(qint64 tag, const QString &error)
    {
        QMetaObject::invokeMethod(
            this, [this, tag, error] { delegate->udpSocketDidNotSendDataWithTag(q, tag, error); },
            Qt::QueuedConnection);
    }

    enum class Outcome { Sent, Failed, NotYet };

    // One attempt at the send at the head of the queue.
    Outcome attempt(PendingSend &s, QString *error)
    {
        QUdpSocket *u = socket();
        // Not bound yet: take a port the system picks, on IPv4 as the rest of this socket (left to
        // itself, the socket would bind to both protocols and report IPv4 senders in IPv6 form).
        if (u->state() != QAbstractSocket::BoundState && !u->bind(QHostAddress::AnyIPv4, 0)) {
            *error = u->errorString();
            return Outcome::Failed;
        }
        if (!s.address.isMulticast() || joined.isEmpty()) {
            const qint64 n = u->writeDatagram(s.data, s.address, s.port);
            if (n == s.data.size())
                return Outcome::Sent;
            if (u->error() == QAbstractSocket::TemporaryError)
                return Outcome::NotYet;
            *error = u->errorString();
            return Outcome::Failed;
        }
        // A group: hand it to each joined interface, so that every network hears it.
        while (s.nextInterface < joined.size()) {
            const QNetworkInterface &iface = joined.at(s.nextInterface);
            if (iface.isValid())
                u->setMulticastInterface(iface);
            const qint64 n = u->writeDatagram(s.data, s.address, s.port);
            if (n == s.data.size()) {
                s.sentOnAny = true;
            } else if (u->error() == QAbstractSocket::TemporaryError) {
                return Outcome::NotYet;
            } else if (s.firstError.isEmpty()) {
                s.firstError = QStringLiteral("%1: %2").arg(iface.isValid() ? iface.name() : QStringLiteral("default"),
                                                            u->errorString());
            }
            ++s.nextInterface;
        }
        if (s.sentOnAny)
            return Outcome::Sent;
        *error = s.firstError;
        return Outcome::Failed;
    }

    void processSends()
    {
        const QPointer<Impl> guard(this);
        while (!closed && !sends.empty()) {
            PendingSend &s = sends.front();
            const qint64 now = clock.elapsed();
            if (s.startMs < 0)
                s.startMs = now;
            QString error;
            ++inCall;
            Outcome outcome = attempt(s, &error);
            --inCall;
            if (outcome == Outcome::NotYet) {
                if (s.timeout > 0 && double(now - s.startMs) >= s.timeout * 1000.0) {
                    outcome = Outcome::Failed;
                    error = QStringLiteral("Send operation timed out");
                } else {
                    retryTimer.start(kRetryMs);
                    return;
                }
            }
            const qint64 tag = s.tag;
            sends.pop_front();
            if (outcome == Outcome::Sent)
                delegate->udpSocketDidSendDataWithTag(q, tag);
            else
                delegate->udpSocketDidNotSendDataWithTag(q, tag, error);
            if (!guard)
                return; // the delegate destroyed the socket
        }
    }

    bool beginReceiving(QString *error)
    {
        if (closed)
            return fail(error, QStringLiteral("The socket is closed"));
        socket();
        if (!receiving) {
            receiving = true;
            queueDrain();
        }
        return true;
    }

    void queueDrain()
    {
        if (drainQueued)
            return;
        drainQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                drainQueued = false;
                drain(false);
            },
            Qt::QueuedConnection);
    }

    // Delivers what is waiting. Reading happens here only: from readyRead, and once when receiving
    // begins, for what came before.
    //
    // Qt marks an unbuffered socket as having data when it emits readyRead, stops watching it while
    // that mark stands, and clears it only when a datagram is read. A readyRead for data that was
    // taken already (the system saw it readable before the drain that began receiving emptied it)
    // would leave the mark standing with nothing to read, and the socket would never be heard
    // again. So a readyRead that finds nothing waiting still makes one read: it clears the mark,
    // and if a datagram has come in meanwhile, that one is delivered.
    void drain(bool signalled)
    {
        if (!receiving || closed || !sock || sock->state() != QAbstractSocket::BoundState)
            return;
        const QPointer<Impl> guard(this);
        int delivered = 0;
        while (delivered < kReceiveBatch && sock->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = sock->receiveDatagram();
            ++delivered;
            if (!datagram.isValid())
                return;
            delegate->udpSocketDidReceiveData(q, datagram.data(), datagram.senderAddress(),
                                              quint16(datagram.senderPort()));
            if (!guard || !receiving || closed || !sock)
                return;
        }
        if (signalled && delivered == 0)
            readWithoutPeeking();
    }

    void readWithoutPeeking()
    {
        QByteArray buffer(kMaxDatagram, Qt::Uninitialized);
        QHostAddress from;
        quint16 port = 0;
        ++inCall; // nothing to read is the expected answer, not an error of the socket
        const qint64 n = sock->readDatagram(buffer.data(), buffer.size(), &from, &port);
        --inCall;
        if (n < 0)
            return;
        buffer.truncate(n);
        delegate->udpSocketDidReceiveData(q, buffer, from, port);
    }

    static bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }
};

AsyncUdpSocket::AsyncUdpSocket(AsyncUdpSocketDelegate *delegate)
    : m_delegate(delegate), d(std::make_unique<Impl>(this, delegate))
{}

AsyncUdpSocket::~AsyncUdpSocket() = default;

bool AsyncUdpSocket::bindToPort(quint16 port, QString *error)
{
    return d->bind(port, error);
}

bool AsyncUdpSocket::joinMulticastGroup(const QString &group, QString *error)
{
    return d->join(group, error);
}

void AsyncUdpSocket::sendData(const QByteArray &data, const QString &host, quint16 port, double timeout, qint64 tag)
{
    d->send(data, host, port, timeout, tag);
}

bool AsyncUdpSocket::beginReceiving(QString *error)
{
    return d->beginReceiving(error);
}

void AsyncUdpSocket::close()
{
    d->closeWithError(QString());
}

bool AsyncUdpSocket::isClosed() const
{
    return d->closed;
}

quint16 AsyncUdpSocket::localPort() const
{
    return d->sock ? d->sock->localPort() : quint16(0);
}

QStringList AsyncUdpSocket::joinedInterfaces() const
{
    QStringList names;
    for (const QNetworkInterface &iface : d->joined)
        names << (iface.isValid() ? iface.name() : QStringLiteral("default"));
    return names;
}

QList<QNetworkInterface> AsyncUdpSocket::multicastInterfaces()
{
    QList<QNetworkInterface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        const bool hasIPv4 = std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &e) {
            return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (hasIPv4)
            out.append(iface);
    }
    return out;
}
