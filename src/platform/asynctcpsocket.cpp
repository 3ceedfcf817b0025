/*
 * Runs queues of tagged reads and writes over a QTcpSocket and reports each completion to a
 * delegate, in queue order. The public class only forwards to Impl. Reads and writes are taken
 * once the connection stands; before that they are dropped without a word. An operation's time-out
 * counts from when it reaches the front of its queue. Apart from destruction, a connection ends
 * through closeWithError, which resets the state before telling the delegate. The delegate may
 * disconnect or reconnect inside a callback, so the loops and timer handlers look at gen and sock
 * again after calling it.
 */
#include "platform/asynctcpsocket.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

void AsyncTcpSocketDelegate::socketDidConnectToHost(AsyncTcpSocket *, const QString &, quint16) {}
void AsyncTcpSocketDelegate::socketDidDisconnect(AsyncTcpSocket *, const QString &) {}
void AsyncTcpSocketDelegate::socketDidWriteDataWithTag(AsyncTcpSocket *, qint64) {}
void AsyncTcpSocketDelegate::socketDidReadData(AsyncTcpSocket *, const QByteArray &, qint64) {}
// A result of 0 grants no more time, so unless this is overridden a read that times out closes the
// connection. The write counterpart below works the same way.
double AsyncTcpSocketDelegate::socketShouldTimeoutReadWithTag(AsyncTcpSocket *, qint64, double, qint64)
{
    return 0;
}
double AsyncTcpSocketDelegate::socketShouldTimeoutWriteWithTag(AsyncTcpSocket *, qint64, double, qint64)
{
    return 0;
}

namespace {

// Positions count from the start of the connection. Writes of 100 and 50 bytes get 0 to 100 and
// 100 to 150; once 120 bytes are written, the first is complete and the second has 20 bytes done.
struct PendingWrite
{
    qint64 end;   // cumulative byte count at which this write is complete
    qint64 start; // cumulative byte count at which it began
    double timeout;
    qint64 tag;
};

struct PendingRead
{
    qint64 length; // exact length, or -1 for whatever is available
    double timeout;
    qint64 tag;
    QByteArray got = {}; // what an exact read has taken so far
};

// A deadline for the operation at the head of a queue, served by one timer that is re-armed only
// when it fires early: starting an operation costs no timer call, which keeps the per-slice work of
// a large upload small.
struct Deadline
{
    QTimer timer;
    qint64 startMs = 0;
    qint64 deadlineMs = -1; // -1: no deadline

    // A running timer is left as it is, so it may fire before the new deadline. With a 3 s timer
    // started at 0 and a new 3 s deadline set at 1 s, it fires at 3 s, and the handler starts it
    // again for the remaining second.
    void arm(qint64 nowMs, double seconds)
    {
        startMs = nowMs;
        // Zero or less means no limit. A timer still running from the operation before does no
        // harm, as the handlers return on -1.
        if (seconds <= 0) {
            deadlineMs = -1;
            return;
        }
        deadlineMs = nowMs + qint64(seconds * 1000.0);
        if (!timer.isActive())
            timer.start(int(deadlineMs - nowMs));
    }
    void clear()
    {
        deadlineMs = -1;
        timer.stop();
    }
};

// The kind of a close that the transport reported.
SocketEnd endOf(QAbstractSocket::SocketError error, bool wasConnected)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return SocketEnd::Refused;
    case QAbstractSocket::RemoteHostClosedError:
        return SocketEnd::ClosedByPeer;
    case QAbstractSocket::HostNotFoundError:
        return SocketEnd::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return SocketEnd::TimedOut;
    case QAbstractSocket::NetworkError:
        // Qt's word for ENETUNREACH and EHOSTUNREACH. It would say ETIMEDOUT too, but the system
        // gives up on a connect only after minutes, long after our own time-out.
        return SocketEnd::NoRoute;
    // With no more exact error to go by, the earlier state decides: a connection that stood counts
    // as closed by the peer, an attempt that never got through as failed.
    case QAbstractSocket::UnknownSocketError:
        return wasConnected ? SocketEnd::ClosedByPeer : SocketEnd::Failed;
    default:
        return SocketEnd::Failed;
    }
}

} // namespace

// Holds the state of one AsyncTcpSocket through successive connections. As a QObject it is the
// context of the signal connections and queued calls, so Qt drops those when it is destroyed.
class AsyncTcpSocket::Impl : public QObject
{
public:
    Impl(AsyncTcpSocket *q, AsyncTcpSocketDelegate *delegate) : q(q), delegate(delegate)
    {
        clock.start();
        // Precise: a coarse timer of 3 s may fire up to 150 ms late, and a reply that came within
        // that slack would be taken as in time.
        for (Deadline *dl : {&readDeadline, &writeDeadline}) {
            dl->timer.setSingleShot(true);
            dl->timer.setTimerType(Qt::PreciseTimer);
        }
        connectTimer.setSingleShot(true);
        connectTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&connectTimer, &QTimer::timeout, this, [this] {
            closeWithError(SocketEnd::TimedOut, QStringLiteral("Attempt to connect to host timed out"));
        });
        QObject::connect(&readDeadline.timer, &QTimer::timeout, this, [this] { readTimerFired(); });
        QObject::connect(&writeDeadline.timer, &QTimer::timeout, this, [this] { writeTimerFired(); });
    }

    ~Impl() override { detachSocket(); }

    AsyncTcpSocket *q;
    // Called without a null check, so it must be set and stay valid as long as a connection can
    // report.
    AsyncTcpSocketDelegate *delegate;
    // Set from the start of an attempt until the close, so it is also non-null while connecting;
    // connected tells the two apart.
    QTcpSocket *sock = nullptr;
    bool connected = false;
    // Goes up with each attempt that start accepts. Code that waits for the event loop or calls
    // the delegate keeps the value from before; a difference afterwards means that its connection
    // has been replaced.
    quint64 gen = 0;
    QString host;
    quint16 port = 0;
    QElapsedTimer clock;
    QTimer connectTimer;
    Deadline readDeadline;
    Deadline writeDeadline;
    std::deque<PendingWrite> writes;
    std::deque<PendingRead> reads;
    qint64 queuedBytes = 0;
    qint64 writtenBytes = 0;
    // Stops a nested processReads, for instance from an event loop run inside the delegate; the
    // outer loop takes the remaining reads.
    bool processingReads = false;
    // This and end outlive the close, so that the owner can still ask for the reason; the next
    // accepted start resets them.
    bool unasked = false;
    SocketEnd end = SocketEnd::None;

    bool start(const QString &h, quint16 p, double timeout, QString *error)
    {
        if (sock) {
            if (error)
                *error = QStringLiteral("Attempting to connect while connected or connecting; disconnect first");
            return false;
        }
        // Only the return value, the error text and end tell of this failure: the delegate is not
        // called and gen stays the same.
        if (h.trimmed().isEmpty()) {
            end = SocketEnd::NoAddress;
            if (error)
                *error = QStringLiteral("Invalid host parameter (empty address)");
            return false;
        }
        ++gen;
        host = h;
        port = p;
        connected = false;
        unasked = false;
        end = SocketEnd::None;
        queuedBytes = writtenBytes = 0;
        sock = new QTcpSocket(this);
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Without a bound, a peer that streams at us fills the memory.
        sock->setReadBufferSize(AsyncTcpSocket::kReadBufferBytes);
        QObject::connect(sock, &QTcpSocket::connected, this, [this] { onConnected(); });
        QObject::connect(sock, &QTcpSocket::bytesWritten, this, [this](qint64 n) { onBytesWritten(n); });
        QObject::connect(sock, &QTcpSocket::readyRead, this, [this] { processReads(); });
        QObject::connect(sock, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                onClosedByTransport();
        });
        if (timeout > 0)
            connectTimer.start(int(timeout * 1000.0));
        // The signals are connected first because connectToHost can change the state before it
        // returns. True means only that the attempt has begun; its outcome comes through the
        // delegate.
        sock->connectToHost(h, p);
        return true;
    }

    void onConnected()
    {
        connectTimer.stop();
        connected = true;
        delegate->socketDidConnectToHost(q, host, port);
    }

    void onClosedByTransport()
    {
        if (!sock)
            return;
        // Whatever the peer sent before it closed still completes the reads that it satisfies.
        processReads();
        if (!sock)
            return;
        const auto err = sock->error();
        QString text;
        // These two errors are passed on with an empty text, leaving the kind to tell what
        // happened; others, such as a refused connection, carry Qt's description.
        if (err != QAbstractSocket::RemoteHostClosedError && err != QAbstractSocket::UnknownSocketError)
            text = sock->errorString();
        closeWithError(endOf(err, connected), text);
    }

    void detachSocket()
    {
        if (!sock)
            return;
        // The order matters: abort changes the state to unconnected at once, which would re-enter
        // onClosedByTransport if the signals were still connected. deleteLater is used because
        // this may run inside a signal of the same socket.
        QTcpSocket *s = sock;
        sock = nullptr;
        QObject::disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }

    void closeWithError(SocketEnd kind, const QString &error)
    {
        // Makes the report come once per connection: a second close finds no socket and stays
        // silent.
        if (!sock)
            return;
        end = kind;
        detachSocket();
        connected = false;
        connectTimer.stop();
        readDeadline.clear();
        writeDeadline.clear();
        reads.clear();
        writes.clear();
        // Comes last because the delegate may start a new connection here, whose state the lines
        // above would otherwise wipe out. Operations still queued get no callback of their own.
        delegate->socketDidDisconnect(q, error);
    }

    void write(const QByteArray &data, double timeout, qint64 tag)
    {
        if (!sock || !connected)
            return;
        const qint64 begin = queuedBytes;
        queuedBytes += data.size();
        // Queued before the bytes are handed over, so that a report of written bytes finds its
        // entry. Only a write that is alone in the queue is armed here; the others are armed when
        // they reach the front.
        writes.push_back({queuedBytes, begin, timeout, tag});
        if (writes.size() == 1)
            writeDeadline.arm(clock.elapsed(), timeout);
        // An empty write ends where the one before it ends, so it completes as soon as the earlier
        // bytes are written. No bytesWritten signal would come for it alone, hence the call with
        // 0.
        if (data.isEmpty()) {
            // Nothing to hand over: complete it from the event loop, as any other write.
            const quint64 g = gen;
            QMetaObject::invokeMethod(this, [this, g] { if (g == gen) onBytesWritten(0); }, Qt::QueuedConnection);
            return;
        }
        sock->write(data);
    }

    void onBytesWritten(qint64 n)
    {
        writtenBytes += n;
        const quint64 g = gen;
        // One report may complete several writes or none. The entry is removed and the next one
        // armed before the delegate is told, so a write queued from the callback meets a queue
        // that is already in order.
        while (!writes.empty() && writes.front().end <= writtenBytes) {
            const qint64 tag = writes.front().tag;
            writes.pop_front();
            if (writes.empty())
                writeDeadline.clear();
            else
                writeDeadline.arm(clock.elapsed(), writes.front().timeout);
            delegate->socketDidWriteDataWithTag(q, tag);
            // Both tests are needed: after a disconnect gen is unchanged but sock is null, and
            // after a reconnect sock is set again but gen differs.
            if (g != gen || !sock)
                return;
        }
    }

    void read(qint64 length, double timeout, qint64 tag)
    {
        if (!sock || !connected)
            return;
        reads.push_back({length, timeout, tag});
        if (reads.size() == 1)
            readDeadline.arm(clock.elapsed(), timeout);
        // Data may already be waiting; hand it over from the event loop so that the caller's own
        // step ends before the next begins.
        const quint64 g = gen;
        QMetaObject::invokeMethod(this, [this, g] { if (g == gen) processReads(); }, Qt::QueuedConnection);
    }

    void processReads()
    {
        if (processingReads || !sock)
            return;
        processingReads = true;
        const quint64 g = gen;
        while (sock && g == gen && !reads.empty()) {
            // Data handed over after the read's deadline is late, whichever of the two events the
            // loop happens to dispatch first: the time-out is decided first.
            if (readDeadline.deadlineMs >= 0 && clock.elapsed() >= readDeadline.deadlineMs) {
                // readTimerFired either closes the connection or starts the timer anew with the
                // time the delegate grants; the loop goes on only when the deadline now lies
                // ahead.
                readDeadline.timer.stop();
                readTimerFired();
                if (!sock || g != gen || reads.empty() || readDeadline.deadlineMs < 0 ||
                    clock.elapsed() >= readDeadline.deadlineMs)
                    break;
            }
            PendingRead &head = reads.front();
            const qint64 available = sock->bytesAvailable();
            QByteArray data;
            if (head.length >= 0) {
                // For a read of 10 bytes, 4 that arrive first go into got and the read stays at
                // the front. If 8 more come, 6 complete it and 2 stay in the socket for the next
                // read. A length of 0 completes with an empty array.
                const qint64 want = head.length - head.got.size();
                if (available < want) {
                    // Taken out of the socket's buffer, whose bound would otherwise stop the
                    // bytes that complete the read.
                    if (available > 0)
                        head.got.append(sock->read(available));
                    break;
                }
                if (head.got.isEmpty()) {
                    data = sock->read(want);
                } else {
                    head.got.append(sock->read(want));
                    data = std::move(head.got);
                }
            } else {
                if (available <= 0)
                    break;
                data = sock->readAll();
            }
            // head refers into the queue, so the tag is copied before pop_front destroys the
            // entry.
            const qint64 tag = head.tag;
            reads.pop_front();
            if (reads.empty())
                readDeadline.clear();
            else
                readDeadline.arm(clock.elapsed(), reads.front().timeout);
            delegate->socketDidReadData(q, data, tag);
        }
        processingReads = false;
        // Checked only when no read is waiting. Up to the limit, and exactly at it, the bytes stay
        // buffered for a later read.
        if (sock && g == gen && reads.empty() && sock->bytesAvailable() > AsyncTcpSocket::kMaxUnaskedBytes) {
            unasked = true;
            closeWithError(SocketEnd::UnaskedData,
                           QStringLiteral("The peer sent more than %1 bytes that no read asked for")
                               .arg(AsyncTcpSocket::kMaxUnaskedBytes));
        }
    }

    void readTimerFired()
    {
        if (reads.empty() || readDeadline.deadlineMs < 0)
            return;
        const qint64 now = clock.elapsed();
        if (now < readDeadline.deadlineMs) {
            readDeadline.timer.start(int(readDeadline.deadlineMs - now));
            return;
        }
        // A copy, because the delegate may change the queue while it is being asked.
        const PendingRead head = reads.front();
        const quint64 g = gen;
        const double elapsed = double(now - readDeadline.startMs) / 1000.0;
        // Progress is what the read has already taken plus what still lies in the socket's buffer.
        const qint64 done = head.got.size() + (sock ? sock->bytesAvailable() : 0);
        const double more = delegate->socketShouldTimeoutReadWithTag(q, head.tag, elapsed, done);
        if (g != gen || !sock || reads.empty())
            return;
        if (more > 0) {
            // More time counts from now, while startMs stays, so elapsed keeps growing: a 3 s read
            // given 2 s more is asked about again at roughly 5 s.
            readDeadline.deadlineMs = clock.elapsed() + qint64(more * 1000.0);
            readDeadline.timer.start(int(more * 1000.0));
            return;
        }
        closeWithError(SocketEnd::ReadTimedOut, QStringLiteral("Read operation timed out"));
    }

    void writeTimerFired()
    {
        if (writes.empty() || writeDeadline.deadlineMs < 0)
            return;
        const qint64 now = clock.elapsed();
        if (now < writeDeadline.deadlineMs) {
            writeDeadline.timer.start(int(writeDeadline.deadlineMs - now));
            return;
        }
        const PendingWrite head = writes.front();
        const quint64 g = gen;
        const double elapsed = double(now - writeDeadline.startMs) / 1000.0;
        // The front write starts where the completed ones end: with a start of 100 and 120 bytes
        // written, 20 are done.
        const qint64 done = qMax<qint64>(0, writtenBytes - head.start);
        const double more = delegate->socketShouldTimeoutWriteWithTag(q, head.tag, elapsed, done);
        if (g != gen || !sock || writes.empty())
            return;
        if (more > 0) {
            writeDeadline.deadlineMs = clock.elapsed() + qint64(more * 1000.0);
            writeDeadline.timer.start(int(more * 1000.0));
            return;
        }
        closeWithError(SocketEnd::WriteTimedOut, QStringLiteral("Write operation timed out"));
    }
};

AsyncTcpSocket::AsyncTcpSocket(AsyncTcpSocketDelegate *delegate) : d(std::make_unique<Impl>(this, delegate)) {}

AsyncTcpSocket::~AsyncTcpSocket() = default;

bool AsyncTcpSocket::connectToHost(const QString &host, quint16 port, double timeout, QString *error)
{
    return d->start(host, port, timeout, error);
}

void AsyncTcpSocket::writeData(const QByteArray &data, double timeout, qint64 tag)
{
    d->write(data, timeout, tag);
}

void AsyncTcpSocket::readDataToLength(qint64 length, double timeout, qint64 tag)
{
    // Negative lengths become 0, because -1 is the mark for a read of whatever is available.
    d->read(qMax<qint64>(0, length), timeout, tag);
}

void AsyncTcpSocket::readData(double timeout, qint64 tag)
{
    d->read(-1, timeout, tag);
}

void AsyncTcpSocket::disconnect()
{
    // The delegate hears of it before this returns. Bytes not yet written are discarded, since the
    // socket is aborted; on a closed socket nothing happens.
    d->closeWithError(SocketEnd::Closed, QString());
}

bool AsyncTcpSocket::isConnected() const
{
    return d->sock && d->connected;
}

bool AsyncTcpSocket::isDisconnected() const
{
    // Not the opposite of isConnected: during an attempt both are false.
    return !d->sock;
}

quint64 AsyncTcpSocket::generation() const
{
    return d->gen;
}

bool AsyncTcpSocket::endedByUnaskedData() const
{
    return d->unasked;
}

SocketEnd AsyncTcpSocket::endReason() const
{
    return d->end;
}

QString AsyncTcpSocket::connectedHost() const
{
    // The host of the last accepted attempt; it is kept after the close.
    return d->host;
}

quint16 AsyncTcpSocket::connectedPort() const
{
    return d->port;
}
