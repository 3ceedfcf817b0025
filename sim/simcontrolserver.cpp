/*
 * Accepts control connections, gathers bytes until a frame is whole, applies the command to the
 * shared state and writes the answer. A connection that comes in on a shared network must first
 * get through passwordAttempt; after that readFrom cuts frames and hands them to handleFrame one
 * at a time. The reply delay is one member shared by all connections, so it must be set before
 * answer is called. Connection records are freed by hand, on disconnect or in the destructor.
 */
#include "sim/simcontrolserver.h"

#include "core/byteorder.h"
#include "sim/simcontrolframes.h"
#include "sim/simlog.h"
#include "sim/simpusher.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using enum SimControlFrames::Order;

namespace {

// How long a connection stays quiet after an answer before the unasked-data fault pushes.
constexpr int kQuietMs = 300;

QString peer(const QTcpSocket *s)
{
    return QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
}

} // namespace

struct SimControlServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool authorised = false;
    QTimer *quiet = nullptr; // the unasked-data fault: runs while the connection is idle
};

// Both pointers are kept, so the state and the config must outlive the server.
SimControlServer::SimControlServer(SimState *state, const SimConfig *config, QObject *parent)
    : QObject(parent), m_state(state), m_config(config), m_server(new QTcpServer(this))
{
    // A device that is given its password on the command line has been set up on a shared network.
    if (!m_config->password.isEmpty())
        m_state->apMode = false;
    connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

SimControlServer::~SimControlServer()
{
    for (Connection *c : std::as_const(m_connections)) {
        // The timer's slot has the socket as its context, so the disconnect below does not cover
        // it and it is stopped by hand. The disconnect removes the slots tied to the server, which
        // capture c and would otherwise use freed memory when the sockets close later.
        if (c->quiet)
            c->quiet->stop();
        QObject::disconnect(c->socket, nullptr, this, nullptr);
        delete c;
    }
}

bool SimControlServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server->listen(address, port)) {
        SimLog::line(QStringLiteral("control channel on %1:%2").arg(address.toString()).arg(m_server->serverPort()));
        return true;
    }
    if (error)
        *error = QStringLiteral("cannot listen on %1:%2 for the control channel: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(m_server->errorString());
    return false;
}

quint16 SimControlServer::port() const
{
    return m_server->serverPort();
}

void SimControlServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *c = new Connection;
        c->socket = socket;
        // Decided when the connection comes: one that was let in before a network change stays in.
        c->authorised = m_state->apMode;
        SimLog::line(QStringLiteral("control: connection from %1").arg(peer(socket)));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readFrom(c); });
        if (m_config->pushUnaskedControl > 0) {
            // Once per connection, on the socket's own lifetime.
            c->quiet = new QTimer(socket);
            c->quiet->setSingleShot(true);
            c->quiet->setInterval(kQuietMs);
            connect(c->quiet, &QTimer::timeout, socket, [this, c] {
                SimPusher::start(c->socket, m_config->pushUnaskedControl, QStringLiteral("control"));
                // Clearing the pointer is what limits the push to once: answer then finds no timer
                // to restart. The timer is still emitting, hence deleteLater.
                c->quiet->deleteLater();
                c->quiet = nullptr;
            });
        }
        m_connections.append(c);
        connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            SimLog::line(QStringLiteral("control: connection closed"));
            if (c->quiet)
                c->quiet->stop();
            // No slot may run with c once it is deleted. The socket is emitting this very signal,
            // so its own deletion is put off.
            QObject::disconnect(c->socket, nullptr, this, nullptr);
            c->socket->deleteLater();
            m_connections.removeOne(c);
            delete c;
        });
    }
}

void SimControlServer::readFrom(Connection *c)
{
    if (c->quiet)
        c->quiet->stop();
    c->buffer += c->socket->readAll();
    if (!c->authorised) {
        passwordAttempt(c);
        return;
    }
    // Bounded by the buffer: every pass takes at least one byte off it or stops.
    while (!c->buffer.isEmpty()) {
        const qsizetype length = SimControlFrames::frameLength(c->buffer);
        // The partial frame stays in the buffer until a later read completes it.
        if (length == 0)
            return;
        // Without a header there is no telling where the next frame starts, so whatever stands
        // behind the bad bytes goes too.
        if (length < 0) {
            SimLog::line(QStringLiteral("control <- %1 (not a command frame, dropped)").arg(SimLog::hex(c->buffer)));
            c->buffer.clear();
            return;
        }
        const QByteArray frame = c->buffer.left(length);
        c->buffer.remove(0, length);
        handleFrame(c, frame);
    }
}

void SimControlServer::passwordAttempt(Connection *c)
{
    // One read is one attempt, as the device takes it. The bytes themselves stay out of the trace.
    const QByteArray attempt = c->buffer;
    c->buffer.clear();
    // Clears the delay left by the last command on any connection; otherwise a password answer
    // could come late.
    m_replyDelayMs = 0;
    ++m_passwordAttempts;
    // The bytes must match exactly: a password with a command appended in the same read is
    // refused.
    c->authorised = attempt == m_config->sharedNetworkPassword().toUtf8();
    SimLog::line(QStringLiteral("control <- password (%1 bytes) %2")
                     .arg(attempt.size())
                     .arg(c->authorised ? QStringLiteral("accepted") : QStringLiteral("refused")));
    answer(c, c->authorised ? QByteArray("1") : QByteArray("0"));
}

void SimControlServer::dropConnections()
{
    // Walks a copy, because abort() emits disconnected at once and that slot removes the entry
    // from m_connections and deletes it.
    const QList<Connection *> open = m_connections;
    for (Connection *c : open)
        c->socket->abort();
}

bool SimControlServer::listed(const QStringList &commands, quint8 order) const
{
    // Order 0x08 is matched by "PlayIndex", "playindex" or "18", but not by "8": the number is the
    // command number, not the order byte.
    const QString name = SimControlFrames::commandName(order);
    const QString number = QString::number(SimControlFrames::commandNumber(order));
    for (const QString &entry : commands) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0 || entry == number)
            return true;
    }
    return false;
}

void SimControlServer::handleFrame(Connection *c, const QByteArray &frame)
{
    const quint8 order = quint8(frame.at(3));
    const QString name = SimControlFrames::commandName(order);
    if (order == OrderAp2Sta) {
        // The Wi-Fi password is a secret: the trace shows its length only.
        const int s = frame.size() > 4 ? quint8(frame.at(4)) : 0;
        SimLog::line(QStringLiteral("control <- %1 +%2 password bytes (Ap2Sta)")
                         .arg(SimLog::hex(frame.left(6 + s)))
                         .arg(qMax<qsizetype>(0, frame.size() - 6 - s)));
    } else {
        SimLog::line(QStringLiteral("control <- %1 (%2)").arg(SimLog::hex(frame), name.isEmpty() ? QStringLiteral("unknown") : name));
    }
    if (name.isEmpty())
        return;
    if (listed(m_config->neverAnswer, order)) {
        SimLog::line(QStringLiteral("control: not answering %1").arg(name));
        return;
    }
    m_replyDelayMs = replyDelay(order);
    // Only the reply carries the shifted byte, 0x08 as 0x09; the switch still runs on the real
    // order.
    const quint8 answerOrder = listed(m_config->wrongOrder, order) ? quint8(order + 1) : order;
    // Signed and big-endian: FF FF reads as -1, which the row checks below turn away.
    const qint16 data = ByteOrder::fromBigEndian<qint16>(frame, 4);
    SimState &st = *m_state;

    switch (order) {
    case OrderOpen:
        st.running = true;
        break;
    case OrderClose:
        st.running = false;
        break;
    case OrderContinue:
        st.paused = false;
        break;
    case OrderPause:
        st.paused = true;
        break;
    // A row that is not on the list is answered all the same and changes nothing.
    case OrderPlayIndex:
        if (data >= 0 && data < st.playlist.size()) {
            st.playingIndex = data;
            st.paused = false;
        }
        break;
    case OrderDelete:
        if (data >= 0 && data < st.playlist.size()) {
            st.playlist.removeAt(data);
            // Keeps the same item playing when a row above it goes: playing 3, deleting 1 gives 2.
            // Deleting row 3 of four while it plays leaves three rows, and the bound pulls 3 down
            // to 2. On an emptied list qMax keeps the upper limit at 0 instead of -1.
            if (data < st.playingIndex)
                --st.playingIndex;
            st.playingIndex = qBound(0, st.playingIndex, qMax(0, int(st.playlist.size()) - 1));
        }
        break;
    case OrderClear:
        st.playlist.clear();
        st.playingIndex = 0;
        break;
    case OrderLight:
        st.light = data;
        break;
    case OrderVolume:
        st.volume = data;
        break;
    case OrderAngle:
        st.angle = data;
        break;
    case OrderBlueTooth:
        st.bluetooth = data == 1;
        break;
    case OrderAutoStart:
        st.autoStart = data == 1;
        break;
    case OrderBreathLamp:
        st.breathLampOn = data == 0;
        break;
    case OrderTimerOff:
        st.timerOpen = false;
        break;
    case OrderTimerOn: {
        // Cut by the lengths the frame announces, within the frame.
        if (frame.size() < 7) {
            SimLog::line(QStringLiteral("control: timer frame too short, ignored"));
            return;
        }
        const int l0 = quint8(frame.at(4));
        const int l1 = quint8(frame.at(5));
        const int l2 = quint8(frame.at(6));
        // Bytes left over after the three texts are accepted; only running past the end is
        // refused, without an answer. Lengths 19, 8 and 8 fill a 42-byte frame exactly: 7 + 35.
        if (7 + l0 + l1 + l2 > frame.size()) {
            SimLog::line(QStringLiteral("control: timer frame lengths run past its end, ignored"));
            return;
        }
        st.clock = QString::fromUtf8(frame.mid(7, l0));
        st.openTime = QString::fromUtf8(frame.mid(7 + l0, l1));
        st.closeTime = QString::fromUtf8(frame.mid(7 + l0 + l1, l2));
        st.timerOpen = true;
        break;
    }
    case OrderAp2Sta: {
        const int s = quint8(frame.at(4));
        const int p = quint8(frame.at(5));
        // Unlike the timer frame, the sum must match exactly; until it does, the state is
        // untouched and nothing is answered.
        if (6 + s + p != frame.size()) {
            SimLog::line(QStringLiteral("control: network-switch lengths do not add up, ignored"));
            return;
        }
        st.joinedSsid = QString::fromUtf8(frame.mid(6, s));
        st.joinedPassword = QString::fromUtf8(frame.mid(6 + s, p));
        st.apMode = false;
        SimLog::line(QStringLiteral("control: joined the network %1; new connections are asked for the device password")
                         .arg(st.joinedSsid));
        break;
    }
    case OrderSta2Ap:
        // Counts for connections accepted from now on; one still waiting for its password goes on
        // waiting, since its authorised flag is not revisited here.
        st.apMode = true;
        SimLog::line(QStringLiteral("control: back on its own access point; no password is asked"));
        break;
    case OrderStatus: {
        QByteArray record = SimControlFrames::statusRecord(st, answerOrder, m_config->oldDevice);
        // The cut falls inside the off time, which starts at byte 28, so the angle, the volume and
        // all after them are missing.
        if (m_config->shortStatus)
            record.truncate(30);
        answer(c, record);
        return;
    }
    case OrderList: {
        if (m_config->hugeListHead) {
            // The real length with bit 31 set: 52 becomes 0x80000034, which is negative when read
            // as a signed 32-bit number.
            answer(c, SimControlFrames::listHead(answerOrder, 0x80000000u | quint32(st.playlistText().size())));
            return;
        }
        QByteArray body = st.playlistText();
        // 0xC3 opens a two-byte sequence that 0x28 cannot continue. Added before the head is
        // built, so the announced length includes it.
        if (m_config->badUtf8List)
            body.prepend("\xc3\x28", 2);
        if (m_config->overLongList) {
            // Good records, only too many: past the 1 MiB a client takes.
            constexpr qsizetype kPast = (qsizetype(1) << 20) + 1;
            // A filler record is 26 bytes; from an empty list the loop stops after 40330 of them,
            // at 1048580 bytes, the first total not below 1048577.
            for (int i = 0; body.size() < kPast; ++i)
                body += QStringLiteral("filler%1.mp4,1.0M,1,\r\n").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
        }
        // The length counts UTF-8 bytes, not characters. An empty list is answered by a head with
        // 0 and no second write.
        answer(c, SimControlFrames::listHead(answerOrder, quint32(body.size())));
        if (!body.isEmpty())
            answer(c, body);
        return;
    }
    default:
        break;
    }
    answer(c, SimControlFrames::plainReply(answerOrder));
}

// The first matching entry wins. "PlayIndex:500" gives 500; text after the colon that is not a
// number gives 0, an answer without delay.
int SimControlServer::replyDelay(quint8 order) const
{
    for (const QString &entry : m_config->delayReply) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() == 2 && listed({parts.at(0)}, order))
            return parts.at(1).toInt();
    }
    return 0;
}

// Delays run independently: an undelayed command that follows a delayed one is answered first.
void SimControlServer::answer(Connection *c, const QByteArray &bytes)
{
    if (m_replyDelayMs <= 0) {
        SimLog::line(QStringLiteral("control -> %1").arg(SimLog::hex(bytes)));
        c->socket->write(bytes);
        if (c->quiet)
            c->quiet->start();
        return;
    }
    // The socket is the timer's context: a connection that closes meanwhile gets nothing. Answers
    // of one command keep their order (same delay, started in order).
    QTcpSocket *socket = c->socket;
    // Copied, since another command may overwrite the member before this timer fires.
    const int ms = m_replyDelayMs;
    // Guarded, because the push may have deleted the timer by then; c is left out of the capture
    // since a disconnect frees it.
    const QPointer<QTimer> quiet = c->quiet;
    QTimer::singleShot(ms, Qt::PreciseTimer, socket, [socket, bytes, ms, quiet] {
        SimLog::line(QStringLiteral("control -> %1 (%2 ms late)").arg(SimLog::hex(bytes)).arg(ms));
        socket->write(bytes);
        if (quiet)
            quiet->start();
    });
}
