// One window per user: where the socket may live, what a start does with what it finds there, and
// starts at the same moment. Rows that need a second user id (a folder or a socket of another
// user) run as root only, as in CI, and are skipped elsewhere.
#include "support/logcapture.h"
#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Outcome = SingleInstance::Outcome;
Q_DECLARE_METATYPE(SingleInstance::Outcome)

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

const QString kKey = QStringLiteral("tst_singleinstance");

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(),
                size_t(qMin<qsizetype>(bytes.size(), sizeof address.sun_path - 1)));
    return address;
}

// A listening socket at `path`; -1 on failure.
int bindAt(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A process of another user that listens at `path`, says so with 'L' on `reports`, and reports
// each connection: 'R' when a request came on it, 'E' when it was closed without a word. It binds
// as root, so that the file can be made in the private folder, and then listens as nobody: the
// credentials a connecting peer sees are those of listen().
pid_t foreignListener(const QString &path, int reports)
{
    const sockaddr_un address = addressOf(path);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here on: the test process has threads.
    ::alarm(60);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        ::_exit(2);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
        ::_exit(3);
    if (::listen(fd, 8) != 0)
        ::_exit(4);
    (void)!::write(reports, "L", 1);
    for (;;) {
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0)
            ::_exit(5);
        char request[16];
        (void)!::write(reports, ::read(peer, request, sizeof request) > 0 ? "R" : "E", 1);
        ::close(peer);
    }
}

void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// An instance that lives on a thread of its own with an event loop, as a running window does.
class InstanceThread
{
public:
    InstanceThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~InstanceThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_instance.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Makes the instance and starts it on the thread, after `go` has let every thread through;
    // returns at once.
    void start(const QString &folder, std::latch *go)
    {
        QMetaObject::invokeMethod(&m_context, [this, folder, go] {
            if (go)
                go->arrive_and_wait();
            m_instance = std::make_unique<SingleInstance>(kKey, folder);
            QObject::connect(m_instance.get(), &SingleInstance::reopenRequested, m_instance.get(), [this] { ++heard; });
            outcome = int(m_instance->start());
        });
    }

    std::atomic<int> outcome{-1};
    std::atomic<int> heard{0};

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<SingleInstance> m_instance;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void privateFolder_data();
    void privateFolder();
    void runtimeFolderChoice_data();
    void runtimeFolderChoice();
    void listenerInASharedFolderIsNeverAsked();
    void whatAStartFinds_data();
    void whatAStartFinds();
    void requestOfAnotherUserIsRefused();
    void startsAtTheSameMomentGiveOneFirst();
};

void TestSingleInstance::privateFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the user's alone") << "folder" << 0700 << true;
    QTest::newRow("others may read it") << "folder" << 0755 << true;
    QTest::newRow("the group may write") << "folder" << 0770 << false;
    QTest::newRow("anyone may write") << "folder" << 0777 << false;
    QTest::newRow("shared like /tmp") << "folder" << 01777 << false;
    QTest::newRow("another user's") << "foreign" << 0700 << false;
    QTest::newRow("a link to the user's folder") << "link" << 0700 << false;
    QTest::newRow("a plain file") << "file" << 0600 << false;
    QTest::newRow("missing") << "missing" << 0 << false;
}

void TestSingleInstance::privateFolder()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("a folder of another user can be made only as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("runtime"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("folder") || kind == QLatin1String("foreign")) {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        if (kind == QLatin1String("foreign"))
            QCOMPARE(::chown(native.constData(), kOtherUser, kOtherUser), 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("real"))));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("real"))).constData(), 0700), 0);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), path));
    } else if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString why;
    QCOMPARE(SingleInstance::isPrivateFolder(path, &why), accepted);
    if (!accepted)
        QVERIFY2(why.contains(path), qPrintable(why));
}

void TestSingleInstance::runtimeFolderChoice_data()
{
    QTest::addColumn<int>("runtimeMode");  // -1: XDG_RUNTIME_DIR unset
    QTest::addColumn<int>("ownMadeAs");    // -1: not there yet; else made before with this mode
    QTest::addColumn<QString>("expected"); // "runtime", "own" or "none"
    QTest::newRow("the session's folder") << 0700 << -1 << "runtime";
    QTest::newRow("no folder from the session") << -1 << -1 << "own";
    QTest::newRow("the session's folder is open to all") << 0777 << -1 << "own";
    QTest::newRow("the user's own folder from before") << -1 << 0700 << "own";
    QTest::newRow("somebody opened the user's own folder") << 0777 << 0777 << "none";
}

void TestSingleInstance::runtimeFolderChoice()
{
    QFETCH(int, runtimeMode);
    QFETCH(int, ownMadeAs);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(temp));
    const QString own = temp + QStringLiteral("/veltrane-%1").arg(::geteuid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    qputenv("TMPDIR", QFile::encodeName(temp));
    if (runtimeMode < 0) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(QDir().mkdir(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(runtimeMode)), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    if (ownMadeAs >= 0) {
        QVERIFY(QDir().mkdir(own));
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), mode_t(ownMadeAs)), 0);
    }

    QString why;
    const QString chosen = SingleInstance::runtimeFolder(&why);
    const QString expectedPath = expected == QLatin1String("runtime") ? runtime
                                 : expected == QLatin1String("own")   ? own
                                                                      : QString();
    QCOMPARE(chosen, expectedPath);
    if (expected == QLatin1String("none")) {
        QVERIFY2(why.contains(runtime) && why.contains(own), qPrintable(why));
        // Without a folder a start goes on by itself rather than not at all.
        SingleInstance instance(kKey, chosen);
        QCOMPARE(instance.start(), Outcome::Alone);
    }
    if (expected == QLatin1String("own")) {
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
    }
}

// The fault this guards against: a listener that another user put where the socket would be
// took every start's request, and no window ever opened.
void TestSingleInstance::listenerInASharedFolderIsNeverAsked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(temp));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    qputenv("TMPDIR", QFile::encodeName(temp));

    // Waits where the socket would be in that folder.
    const QString bait = SingleInstance(kKey, shared).serverName();
    const int impostor = bindAt(bait);
    QVERIFY(impostor >= 0);
    auto closeImpostor = qScopeGuard([impostor] { ::close(impostor); });

    SingleInstance instance(kKey, SingleInstance::runtimeFolder());
    QVERIFY(!instance.serverName().startsWith(shared));
    QCOMPARE(instance.start(), Outcome::First);
    const int flags = ::fcntl(impostor, F_GETFL);
    ::fcntl(impostor, F_SETFL, flags | O_NONBLOCK);
    QCOMPARE(::accept(impostor, nullptr, nullptr), -1); // nobody came
}

void TestSingleInstance::whatAStartFinds_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("nothing") << "nothing" << Outcome::First;
    QTest::newRow("a socket left by a crash") << "leftover" << Outcome::First;
    QTest::newRow("a running window, busy for now") << "busy" << Outcome::HandedOver;
    QTest::newRow("a window on its way out") << "ending" << Outcome::First;
    QTest::newRow("another user's listener") << "foreign" << Outcome::First;
}

void TestSingleInstance::whatAStartFinds()
{
    QFETCH(QString, there);
    QFETCH(Outcome, outcome);
    if (there == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("a listener of another user can be made only as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    const QString path = SingleInstance(kKey, dir.path()).serverName();

    int timeoutMs = 5000;
    std::unique_ptr<SingleInstance> running;
    int heard = 0;
    int endingFd = -1;
    std::thread ending;
    pid_t foreign = -1;
    int reports[2] = {-1, -1};
    auto cleanup = qScopeGuard([&] {
        if (ending.joinable()) {
            ::shutdown(endingFd, SHUT_RDWR); // wakes its accept if the start never came
            ending.join();
        }
        endChild(foreign);
        for (const int fd : reports)
            if (fd >= 0)
                ::close(fd);
    });
    // The foreign listener's next report, waited for within a bound.
    auto report = [&reports]() -> char {
        pollfd wait = {reports[0], POLLIN, 0};
        char byte = 0;
        return ::poll(&wait, 1, 30000) == 1 && ::read(reports[0], &byte, 1) == 1 ? byte : '?';
    };
    if (there == QLatin1String("leftover")) {
        const int fd = bindAt(path);
        QVERIFY(fd >= 0);
        ::close(fd); // the file stays, nobody listens
    } else if (there == QLatin1String("busy")) {
        // The window's own thread is this one, held up by the start below: the request waits
        // in its queue and is read once its loop runs again.
        running = std::make_unique<SingleInstance>(kKey, dir.path());
        QCOMPARE(running->start(), Outcome::First);
        connect(running.get(), &SingleInstance::reopenRequested, this, [&heard] { ++heard; });
        timeoutMs = 300;
    } else if (there == QLatin1String("ending")) {
        // Takes one connection and goes away without an answer, as a window does whose event
        // loop has ended.
        endingFd = bindAt(path);
        QVERIFY(endingFd >= 0);
        ending = std::thread([fd = endingFd, path] {
            const int peer = ::accept(fd, nullptr, nullptr);
            char request[16];
            if (peer >= 0)
                (void)!::read(peer, request, sizeof request);
            ::unlink(QFile::encodeName(path).constData());
            if (peer >= 0)
                ::close(peer);
        });
    } else if (there == QLatin1String("foreign")) {
        QCOMPARE(::pipe(reports), 0);
        foreign = foreignListener(path, reports[1]);
        QVERIFY(foreign > 0);
        QCOMPARE(report(), 'L');
    }

    SingleInstance instance(kKey, dir.path());
    QCOMPARE(instance.start(timeoutMs), outcome);
    if (there == QLatin1String("busy"))
        QTRY_COMPARE(heard, 1);
    if (there == QLatin1String("foreign")) {
        // The connect reached it, but it was asked nothing.
        QCOMPARE(report(), 'E');
    }
    if (outcome == Outcome::First) {
        // The place is this instance's now: the next start hands over to it (its request waits
        // while this thread is held up by the join).
        int later = -1;
        std::thread next([&later, &dir] { later = int(SingleInstance(kKey, dir.path()).start(300)); });
        next.join();
        QCOMPARE(later, int(Outcome::HandedOver));
    }
}

// The running window answers only its own user: a request from another one does not raise it.
void TestSingleInstance::requestOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("a request of another user can be made only as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogCapture log;
    SingleInstance running(kKey, dir.path());
    QCOMPARE(running.start(), Outcome::First);
    int heard = 0;
    connect(&running, &SingleInstance::reopenRequested, this, [&heard] { ++heard; });
    // Opened up, so that nobody gets as far as the socket and only the peer check stands in the way.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(running.serverName()).constData(), 0777), 0);

    const sockaddr_un address = addressOf(running.serverName());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(4);
        (void)!::write(fd, "reopen\n", 7);
        char answer[16];
        // 0: closed without an answer; 1: answered.
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    QVERIFY(pid > 0);
    int status = -1;
    bool ended = false;
    // QTRY evaluates its condition again at the end: the child is reaped once only.
    auto reaped = [&] { return ended || (ended = ::waitpid(pid, &status, WNOHANG) == pid); };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 30000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(heard, 0);
    QVERIFY2(log.contains(QStringLiteral("single instance: refused a request from user %1").arg(kOtherUser)),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
}

// The fault this guards against: two starts at the same moment both found no socket, both made
// one (the second removing the first's), and two windows opened.
void TestSingleInstance::startsAtTheSameMomentGiveOneFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    constexpr int kStarts = 8;
    std::latch go(kStarts);
    std::vector<std::unique_ptr<InstanceThread>> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.push_back(std::make_unique<InstanceThread>());
    for (auto &start : starts)
        start->start(dir.path(), &go);
    auto decided = [&starts] {
        for (auto &start : starts)
            if (start->outcome < 0)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(decided(), 60000);
    int first = 0;
    int handedOver = 0;
    for (auto &start : starts) {
        first += start->outcome == int(Outcome::First);
        handedOver += start->outcome == int(Outcome::HandedOver);
    }
    QCOMPARE(first, 1);
    QCOMPARE(handedOver, kStarts - 1);
    auto heard = [&starts] {
        int n = 0;
        for (auto &start : starts)
            n += start->heard;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(heard(), kStarts - 1, 30000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
