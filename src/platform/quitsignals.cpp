#include "platform/quitsignals.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// Written from the signal handler (or, on Windows, the console's handler thread).
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

void quitEventLoop()
{
    QCoreApplication::exit(QuitSignals::exitStatus());
}

#if defined(Q_OS_UNIX)

// The self-pipe: the handler writes a byte, the event loop hears it through a socket notifier.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previous[2];
bool g_installed[2] = {false, false};

void onSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    const char byte = 1;
    const ssize_t written = ::write(g_pipe[1], &byte, 1); // a full pipe already wakes the loop
    (void)written;
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe(g_pipe) != 0)
        return false;
    for (const int fd : g_pipe) {
        // ffmpeg and any other child must not inherit it.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

#elif defined(Q_OS_WIN)

BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    int none = 0;
    if (!g_received.compare_exchange_strong(none, SIGINT))
        return FALSE; // the second one ends the process
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { quitEventLoop(); }, Qt::QueuedConnection);
    return TRUE;
}

#endif

} // namespace

QuitSignals::QuitSignals()
{
#if defined(Q_OS_UNIX)
    if (makePipe()) {
        m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [] {
            char bytes[16];
            while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
            }
            quitEventLoop();
        });
    } else {
        // The waits still see the signal, within their next slice.
        Log::line(QStringLiteral("no pipe for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a second signal of the kind takes its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) {
        struct sigaction current = {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
#elif defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#endif
}

QuitSignals::~QuitSignals()
{
#if defined(Q_OS_UNIX)
    for (int i = 0; i < 2; ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#elif defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#endif
}

int QuitSignals::received()
{
    return g_received.load();
}

int QuitSignals::exitStatus()
{
    const int signal = received();
    return signal ? 128 + signal : 0;
}

const char *QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

int QuitSignals::wakeDescriptor()
{
#if defined(Q_OS_UNIX)
    return g_pipe[0];
#else
    return -1;
#endif
}
