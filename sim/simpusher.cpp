#include "sim/simpusher.h"

#include "sim/simlog.h"

#include <QTcpSocket>

namespace {
constexpr qint64 kChunk = 1024 * 1024;
// No reply of the device starts with this byte (they start with 0x35, a count or a length).
constexpr char kFiller = char(0xEE);
} // namespace

void SimPusher::start(QTcpSocket *socket, qint64 total, const QString &channel)
{
    if (total <= 0 || socket->state() != QAbstractSocket::ConnectedState)
        return;
    new SimPusher(socket, total, channel);
}

SimPusher::SimPusher(QTcpSocket *socket, qint64 total, const QString &channel)
    : QObject(socket), m_socket(socket), m_chunk(int(qMin(total, kChunk)), kFiller), m_channel(channel), m_total(total),
      m_left(total)
{
    SimLog::line(QStringLiteral("%1: pushing %2 bytes nobody asked for").arg(m_channel).arg(m_total));
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { topUp(); });
    connect(socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectedState)
            finish();
    });
    topUp();
}

void SimPusher::topUp()
{
    // Bounded by the chunks left: every pass hands one over, or stops.
    while (!m_finished && m_left > 0 && m_socket->bytesToWrite() < 2 * kChunk) {
        const qint64 n = qMin(m_left, qint64(m_chunk.size()));
        if (m_socket->write(m_chunk.constData(), n) != n) {
            finish();
            return;
        }
        m_left -= n;
    }
    if (m_left == 0)
        finish();
}

void SimPusher::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    SimLog::line(QStringLiteral("%1: pushed %2 of %3 unasked bytes").arg(m_channel).arg(m_total - m_left).arg(m_total));
}
