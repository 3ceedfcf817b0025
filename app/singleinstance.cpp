#include "app/singleinstance.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cstring>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");
// Longer than any start takes to decide, so that only a holder that hangs is given up on.
constexpr int kLockWaitMs = 30000;
// A running instance that goes away while it is asked, or whose queue is full, is asked again.
constexpr int kAttempts = 3;

// QLockFile's own wait doubles its pauses up to seconds; a decision takes milliseconds.
bool takeLock(QLockFile *lock)
{
    QDeadlineTimer deadline(kLockWaitMs);
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

#if defined(Q_OS_UNIX)

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What a start finds at the socket's path.
enum class Reach {
    Nobody,    // no socket, or one that nobody listens on
    Connected, // an instance of this user's answers
    Foreign,   // another user listens there
    Busy,      // somebody listens but takes no more connections for now
};

// The user id at the other end of a connected local socket.
bool peerUser(int fd, uid_t *uid)
{
#if defined(Q_OS_LINUX)
    ucred cred = {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    *uid = cred.uid;
    return true;
#else
    gid_t gid = 0;
    return ::getpeereid(fd, uid, &gid) == 0;
#endif
}

bool isThisUser(int fd)
{
    uid_t uid = 0;
    return peerUser(fd, &uid) && uid == ::geteuid();
}

class Descriptor
{
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A plain connect, so that "nobody there" (no file, or a file nobody listens on) is told apart
// from "busy" exactly; the descriptor stays in `fd`.
Reach reach(const QString &path, int timeoutMs, Descriptor *fd, QString *why)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) {
        *why = QStringLiteral("the path %1 is too long for a socket").arg(path);
        return Reach::Busy;
    }
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    fd->reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (fd->get() < 0) {
        *why = QStringLiteral("no socket: %1").arg(errnoText());
        return Reach::Busy;
    }
    ::fcntl(fd->get(), F_SETFD, FD_CLOEXEC);
    // The connect waits while the listener's queue is full; not longer than this.
    const timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd->get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(fd->get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (::connect(fd->get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return isThisUser(fd->get()) ? Reach::Connected : Reach::Foreign;
    const int error = errno;
    fd->reset();
    if (error == ENOENT || error == ECONNREFUSED)
        return Reach::Nobody;
    errno = error;
    *why = QStringLiteral("%1: %2").arg(path, errnoText());
    return Reach::Busy;
}

enum class Reply { Shown, Queued, Ending };

// A window that went away must not end this start with SIGPIPE.
#if defined(MSG_NOSIGNAL)
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Sends the request and waits for its answer.
Reply request(int fd, int timeoutMs)
{
    if (::send(fd, kReopen.constData(), size_t(kReopen.size()), kNoSignal) != kReopen.size())
        return Reply::Ending;
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (!got.contains('\n')) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0)
            return Reply::Queued;
        pollfd wait = {fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? Reply::Queued : Reply::Ending;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return Reply::Ending; // closed (or reset) without an answer: it is on its way out
        got.append(buffer, n);
    }
    return got.startsWith(kShown) ? Reply::Shown : Reply::Ending;
}

#endif

} // namespace

SingleInstance::SingleInstance(const QString &key, const QString &folder, QObject *parent) : QObject(parent)
{
    if (folder.isEmpty()) {
        m_why = QStringLiteral("no private folder for the socket");
    } else {
        const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        m_name = folder + QStringLiteral("/veltrane-") + QString::fromLatin1(hash);
    }
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
}

QString SingleInstance::defaultKey()
{
    // The settings folder tells a test's own HOME from the person's.
    return qEnvironmentVariable("USER") + QLatin1Char('|') +
           QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

bool SingleInstance::isPrivateFolder(const QString &path, QString *why)
{
#if defined(Q_OS_UNIX)
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return refuse(QStringLiteral("%1: %2").arg(path, errnoText()));
    if (S_ISLNK(info.st_mode))
        return refuse(QStringLiteral("%1 is a symbolic link").arg(path));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("%1 is not a folder").arg(path));
    if (info.st_uid != ::geteuid())
        return refuse(QStringLiteral("%1 belongs to user %2").arg(path).arg(info.st_uid));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("others may write in %1").arg(path));
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(why);
    return true;
#endif
}

QString SingleInstance::runtimeFolder(QString *why)
{
#if defined(Q_OS_UNIX)
    QStringList refused;
    QString reason;
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!session.isEmpty()) {
        if (isPrivateFolder(session, &reason))
            return session;
        refused << reason;
    }
    // Without one from the session: a folder of this user's own beside the other users' ones.
    // mkdir makes it for this user alone, or fails on one that somebody made before.
    const QString own = QDir::tempPath() + QStringLiteral("/veltrane-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        refused << QStringLiteral("%1: %2").arg(own, errnoText());
    else if (isPrivateFolder(own, &reason))
        return own;
    else
        refused << reason;
    if (why)
        *why = refused.join(QStringLiteral("; "));
    return QString();
#else
    Q_UNUSED(why);
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#endif
}

SingleInstance::Outcome SingleInstance::start(int timeoutMs)
{
    if (m_name.isEmpty())
        return Outcome::Alone;
#if defined(Q_OS_UNIX)
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QLockFile lock(m_name + QStringLiteral(".lock"));
        if (!takeLock(&lock))
            Log::line(QStringLiteral("single instance: %1.lock stayed taken; deciding without it").arg(m_name));
        Descriptor fd;
        QString why;
        switch (reach(m_name, timeoutMs, &fd, &why)) {
        case Reach::Connected:
            // It answers from now on; the next start may decide while this one asks.
            lock.unlock();
            switch (request(fd.get(), timeoutMs)) {
            case Reply::Shown:
                return Outcome::HandedOver;
            case Reply::Queued:
                // Alive but busy (its first second, a long paint): it reads the request later.
                return Outcome::HandedOver;
            case Reply::Ending:
                m_why = QStringLiteral("the running window ended while it was asked");
                continue;
            }
            break;
        case Reach::Busy:
            m_why = why.isEmpty() ? QStringLiteral("the running window takes no more requests") : why;
            continue;
        case Reach::Foreign:
            Log::line(QStringLiteral("single instance: %1 was served by another user; replaced").arg(m_name));
            [[fallthrough]];
        case Reach::Nobody:
            return listenHere() ? Outcome::First : Outcome::Alone;
        }
    }
    return Outcome::Alone;
#else
    QLockFile lock(m_name + QStringLiteral(".lock"));
    takeLock(&lock);
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(timeoutMs)) {
        lock.unlock();
        socket.write(kReopen);
        socket.waitForBytesWritten(timeoutMs);
        socket.waitForReadyRead(timeoutMs);
        return Outcome::HandedOver;
    }
    return listenHere() ? Outcome::First : Outcome::Alone;
#endif
}

bool SingleInstance::listenHere()
{
    // Under the lock, so what is there is known to be left behind (or another user's).
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name)) {
        m_why = QStringLiteral("%1: %2").arg(m_name, m_server.errorString());
        return false;
    }
    // A start that comes while this one is on its way out finds nobody, rather than a socket
    // that is never answered again.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_server.close(); });
    return true;
}

void SingleInstance::acceptPending()
{
    while (QLocalSocket *peer = m_server.nextPendingConnection()) {
#if defined(Q_OS_UNIX)
        uid_t uid = 0;
        if (!peerUser(int(peer->socketDescriptor()), &uid) || uid != ::geteuid()) {
            Log::line(QStringLiteral("single instance: refused a request from user %1").arg(uid));
            peer->abort();
            peer->deleteLater();
            continue;
        }
#endif
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
        // The request may have come with the connection.
        if (peer->bytesAvailable() > 0)
            answer(peer);
    }
}

void SingleInstance::answer(QLocalSocket *peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kReopen.size())
            peer->abort();
        return;
    }
    if (peer->readLine() == kReopen) {
        Log::line(QStringLiteral("single instance: a later start asked for the window"));
        emit reopenRequested();
        peer->write(kShown);
    }
    peer->disconnectFromServer();
}
