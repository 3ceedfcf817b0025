/*
 * Plays the receiving end of a file transfer over TCP and can spoil it on request. Each accepted
 * socket gets a Connection, which parses one frame and then, by its stage, streams a file to the
 * store folder, collects a play-list text or reports how much of a file is held. Progress is kept
 * by file name in m_uploads, not in the connection, so a transfer cut off on one connection can
 * carry on over another. The number of drops left is shared by the connections as well. listen()
 * comes first; where it only reserves the port, listenAgain() opens it.
 */
#include "sim/simfileserver.h"

#include "core/byteorder.h"
#include "sim/simconfig.h"
#include "sim/simfileframe.h"
#include "sim/simlog.h"
#include "sim/simpusher.h"
#include "sim/simstate.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kPlaylistName[] = "playlist.txt";
constexpr qint64 kMaxPlaylist = 16 * 1024 * 1024; // a list text is a few kilobytes
constexpr qint64 kChunk = 64 * 1024;

// The device's size text for an entry it received.
QString sizeText(qint64 size)
{
    // The unit changes at 100 of the smaller one, not at 1: 51200 gives "50.0K", while 102400 is
    // already 0.098 of the next unit and gives "0.1M". In the same way 104857600 gives "0.1G".
    const float s = float(size);
    if (size < 102400)
        return QString::asprintf("%.1fK", double(s / 1024.0f));
    if (size < 104857600)
        return QString::asprintf("%.1fM", double(s / 1048576.0f));
    return QString::asprintf("%.1fG", double(s / 1073741824.0f));
}

} // namespace

// One client connection: a frame first, then the content it announced.
class SimFileServer::Connection : public QObject
{
public:
    enum Stage { Frame, FileBody, ListBody, Done };

    Connection(SimFileServer *server, QTcpSocket *socket) : QObject(server), server(server), socket(socket)
    {
        // The socket becomes a child of the connection, so the deleteLater() in finish() frees
        // both.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        chunk.resize(kChunk);
    }

    SimFileServer *server;
    QTcpSocket *socket;
    Stage stage = Frame;
    // Bytes that arrive together with the frame stay here after parsing, so fileBody() has to
    // empty this before it reads the socket, or the content would be stored out of order.
    QByteArray buffer; // frame bytes not parsed yet, or the play-list body
    QString name;
    QFile file;
    qint64 listLength = 0;
    qint64 onConnection = 0; // content bytes this connection has carried
    QByteArray chunk;
    // Set by close() before it touches the socket; it ends the loop in onReadyRead().
    bool closing = false;
    bool pushed = false;

    void onReadyRead()
    {
        // One pass handles one stage and then tries the next at once. Content may already be in
        // hand when the frame is parsed, and no further readyRead is certain to come for it, so
        // waiting for the signal between stages could stall the transfer.
        while (!closing) {
            if (stage == Frame) {
                buffer += socket->read(kChunk); // a frame's head is far shorter
                if (buffer.isEmpty() || !parseFrame())
                    return;
                continue;
            }
            if (stage == FileBody) {
                if (!fileBody())
                    return;
                continue;
            }
            if (stage == ListBody) {
                // The first part of the list may already be in buffer, so only the remainder is
                // asked for; qMax keeps the length from going negative. A list of length 0 passes
                // the size check straight away and is applied as an empty text.
                buffer += socket->read(qMax<qint64>(0, listLength - buffer.size()));
                if (buffer.size() < listLength)
                    return;
                server->m_state->setPlaylistText(buffer);
                SimLog::line(QStringLiteral("play-list received: %1 entries").arg(server->m_state->playlist.size()));
                buffer.clear();
                stage = Done;
                continue;
            }
            // Done: nothing more is expected on this connection.
            if (socket->bytesAvailable() > 0)
                socket->readAll();
            return;
        }
    }

    // False when more bytes are needed or the connection is closing.
    bool parseFrame()
    {
        // Parsing starts from the first byte each time, so an incomplete frame is left untouched
        // in buffer and tried again when more has arrived.
        const SimFileFrame f = SimFileFrame::parse(buffer);
        if (f.kind == SimFileFrame::Incomplete)
            return false;
        if (f.kind == SimFileFrame::Invalid) {
            SimLog::line(QStringLiteral("file channel: refused frame (%1): %2").arg(f.error, SimLog::hex(buffer.left(32))));
            close(true);
            return false;
        }
        buffer.remove(0, f.consumed);
        // query(), fileBody() and dropped() find the upload through this name, so it must be set
        // before any of them runs.
        name = f.name;
        if (f.kind == SimFileFrame::Query)
            return query();
        SimLog::line(QStringLiteral("file header: count %1, %2, %3 bytes").arg(f.count).arg(f.name).arg(f.contentLength));
        if (f.name == QLatin1String(kPlaylistName)) {
            // A play-list is collected in memory, unlike a file, so its announced length is capped
            // before a byte of the body is awaited. Exactly 16777216 bytes still pass.
            if (f.contentLength > kMaxPlaylist) {
                SimLog::line(QStringLiteral("file channel: a play-list of %1 bytes is refused").arg(f.contentLength));
                close(true);
                return false;
            }
            listLength = f.contentLength;
            stage = ListBody;
            return true;
        }
        Upload upload;
        upload.path = server->m_store + QLatin1Char('/') + f.name;
        upload.total = f.contentLength;
        upload.count = f.count;
        file.setFileName(upload.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            SimLog::line(QStringLiteral("file channel: cannot store %1: %2").arg(upload.path, file.errorString()));
            close(true);
            return false;
        }
        // This replaces an earlier upload of the same name, which puts held back to 0 just as
        // Truncate has emptied the file. The two must stay in step, because a later query answers
        // from held and not from the file's size.
        server->m_uploads.insert(name, upload);
        stage = FileBody;
        pushUnasked();
        return true;
    }

    // The unasked-data fault: while the client sends a file it only ever waits for its answer.
    void pushUnasked()
    {
        // At most one push per connection. The configured size needs no check here, since
        // SimPusher::start() ignores a total of 0 or less.
        if (pushed)
            return;
        pushed = true;
        SimPusher::start(socket, server->m_config->pushUnaskedFile, QStringLiteral("file channel"));
    }

    // Answers with the held length and then picks the next stage: an unknown name ends in Done, a
    // complete file is acknowledged now, and a partial one is reopened for the rest. Returns true
    // when onReadyRead() should go on with the new stage. With 300 of 1000 bytes held, the answer
    // is 300 and the next content byte is stored as the 301st.
    bool query()
    {
        // constFind() rather than operator[], which would create an entry for a name that was only
        // asked about.
        const auto it = server->m_uploads.constFind(name);
        const qint64 held = it == server->m_uploads.constEnd() ? 0 : it->held;
        // The answer has 32 signed bits, so a larger held length is reported as 0x7fffffff instead
        // of wrapping to a wrong or negative value.
        const QByteArray answer = ByteOrder::toLittleEndian<qint32>(qint32(qMin<qint64>(held, 0x7fffffff)));
        socket->write(answer);
        SimLog::line(QStringLiteral("written-length query: %1 holds %2 bytes (%3)").arg(name).arg(held).arg(SimLog::hex(answer)));
        if (it == server->m_uploads.constEnd()) {
            stage = Done;
            return true;
        }
        if (held >= it->total) {
            // The whole file is here; only the acknowledgement was missing.
            stage = Done;
            server->acknowledge(this, *it, name);
            return false;
        }
        file.setFileName(it->path);
        // Append keeps the bytes from the earlier connection; the Truncate used for a new header
        // would lose them while held still counted them.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            SimLog::line(QStringLiteral("file channel: cannot reopen %1").arg(it->path));
            close(true);
            return false;
        }
        stage = FileBody;
        pushUnasked();
        return true;
    }

    // Moves content from the parse buffer, then from the socket, into the file. False when it
    // needs more bytes or the connection ends.
    bool fileBody()
    {
        // Looked up anew on each call, because an insert made for another connection in between
        // may move the values of the hash.
        Upload &upload = server->m_uploads[name];
        for (;;) {
            // The drop is tested before completion, so a limit equal to the file's length cuts the
            // connection with every byte stored and no acknowledgement sent. The client's next
            // query then finds held equal to total, and query() acknowledges the file.
            if (server->shouldDrop(onConnection)) {
                file.close();
                server->dropped(this);
                return false;
            }
            if (upload.held >= upload.total) {
                file.close();
                stage = Done;
                server->acknowledge(this, upload, name);
                return false;
            }
            // Reads stop exactly at the drop limit. With 100000 bytes to come, a limit of 70000
            // and an empty buffer, full reads take 65536, then 4464, and the next pass drops. The
            // difference is above 0 here, since shouldDrop() has just returned false.
            qint64 want = upload.total - upload.held;
            if (server->m_dropsLeft > 0 && server->m_config->dropAfterBytes >= 0)
                want = qMin(want, server->m_config->dropAfterBytes - onConnection);
            qint64 got = 0;
            if (!buffer.isEmpty()) {
                got = qMin<qint64>(want, buffer.size());
                if (file.write(buffer.constData(), got) != got)
                    return storeFailed();
                buffer.remove(0, got);
            } else {
                got = socket->read(chunk.data(), qMin(want, kChunk));
                // Nothing to read is not the end of the file: the stage stays FileBody and the
                // next readyRead resumes here.
                if (got <= 0)
                    return false;
                if (file.write(chunk.constData(), got) != got)
                    return storeFailed();
            }
            // Advanced only after the write succeeded, so a failed write is never counted as held.
            upload.held += got;
            onConnection += got;
        }
    }

    bool storeFailed()
    {
        SimLog::line(QStringLiteral("file channel: writing %1 failed: %2").arg(file.fileName(), file.errorString()));
        file.close();
        close(true);
        return false;
    }

    // `now`: abort (a drop, a refused frame); otherwise once what was written has gone out.
    void close(bool now)
    {
        closing = true;
        if (now)
            socket->abort();
        else
            socket->disconnectFromHost();
    }

    // Runs on the disconnected signal, which abort() can raise while a method of this object is
    // still on the stack; deleteLater() puts off the deletion until that method has returned.
    void finish()
    {
        if (file.isOpen())
            file.close();
        deleteLater();
    }
};

SimFileServer::SimFileServer(SimState *state, const SimConfig *config, QObject *parent)
    : QObject(parent), m_state(state), m_config(config)
{
    // A negative dropAfterBytes turns the drops off. The counter covers the whole server, so
    // dropTimes 2 means two drops in total, not two for each connection.
    m_dropsLeft = config->dropAfterBytes >= 0 ? config->dropTimes : 0;
    if (config->storeDir.isEmpty()) {
        // Kept as a member because QTemporaryDir by default removes the folder when it is
        // destroyed.
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_store = m_tempDir->path();
    } else {
        m_store = QDir(config->storeDir).absolutePath();
        QDir().mkpath(m_store);
    }
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onNewConnection(); });
}

SimFileServer::~SimFileServer()
{
    // Only a descriptor still reserved is closed here; after listenAgain() it belongs to m_server.
    if (m_reserved >= 0)
        ::close(m_reserved);
}

bool SimFileServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_config->refuseConnections <= 0) {
        if (!m_server.listen(address, port)) {
            if (error)
                *error = QStringLiteral("file channel: cannot listen on %1:%2: %3")
                             .arg(address.toString())
                             .arg(port)
                             .arg(m_server.errorString());
            return false;
        }
        m_port = m_server.serverPort();
        return true;
    }
    // Hold the port without listening, so that attempts are refused by the system rather than
    // connected and closed.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR a = address.toIPv6Address();
        // toIPv6Address() already gives the bytes in network order, whereas the IPv4 value below
        // is in host order and needs htonl().
        std::memcpy(&in6->sin6_addr, a.c, sizeof a.c);
        length = sizeof *in6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        // The message is built before the descriptor is closed, as close() may overwrite errno.
        if (error)
            *error = QStringLiteral("file channel: cannot reserve %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_reserved = fd;
    // Read back through getsockname(), so that a requested port 0 yields the number the system
    // chose.
    m_port = ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                                 : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    SimLog::line(QStringLiteral("file channel: refusing connections on port %1 (not listening)").arg(m_port));
    return true;
}

bool SimFileServer::listenAgain(QString *error)
{
    if (m_reserved < 0)
        return true;
    // setSocketDescriptor() expects a socket that is already listening, hence the order. On
    // success m_server owns the descriptor and m_reserved is cleared, or it would be closed twice.
    if (::listen(m_reserved, 16) != 0 || !m_server.setSocketDescriptor(m_reserved)) {
        if (error)
            *error = QStringLiteral("file channel: cannot listen on port %1").arg(m_port);
        return false;
    }
    m_reserved = -1;
    SimLog::line(QStringLiteral("file channel: listening on port %1").arg(m_port));
    return true;
}

quint16 SimFileServer::port() const
{
    return m_port;
}

QString SimFileServer::pathOfReceivedFile(const QString &name) const
{
    const auto it = m_uploads.constFind(name);
    return it == m_uploads.constEnd() ? QString() : it->path;
}

void SimFileServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new Connection(this, socket);
}

// A limit of 0 is met before any content, so such a connection is cut as soon as the file stage
// begins.
bool SimFileServer::shouldDrop(qint64 bytesOnConnection) const
{
    return m_dropsLeft > 0 && m_config->dropAfterBytes >= 0 && bytesOnConnection >= m_config->dropAfterBytes;
}

void SimFileServer::dropped(Connection *c)
{
    --m_dropsLeft;
    const Upload &upload = m_uploads[c->name];
    SimLog::line(QStringLiteral("file channel: dropping the connection after %1 bytes of %2 (holding %3 of %4)")
                     .arg(c->onConnection)
                     .arg(c->name)
                     .arg(upload.held)
                     .arg(upload.total));
    c->close(true);
}

void SimFileServer::acknowledge(Connection *c, const Upload &upload, const QString &name)
{
    const SimEntry entry{name, sizeText(upload.total), QStringLiteral("1")};
    bool replaced = false;
    // A file sent again replaces its entry in place and keeps its position in the list. This
    // happens before the noAck test, so the play-list shows the file even if the client is never
    // told.
    for (SimEntry &e : m_state->playlist) {
        if (e.name == name) {
            e = entry;
            replaced = true;
        }
    }
    if (!replaced)
        m_state->playlist.append(entry);
    if (m_config->noAck) {
        SimLog::line(QStringLiteral("received %1 (%2 bytes); not acknowledging it").arg(name).arg(upload.total));
        return;
    }
    // The cast wraps: a count of 7 is answered with 8, and 255 with 0.
    const quint8 ack = m_config->wrongAck ? quint8(upload.count + 1) : upload.count;
    c->socket->write(QByteArray(1, char(ack)));
    SimLog::line(QStringLiteral("acknowledge %1 (%2 bytes): %3").arg(name).arg(upload.total).arg(SimLog::hex(QByteArray(1, char(ack)))));
    c->close(false);
}
