#include "platform/log.h"

#include "platform/printabletext.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <syslog.h>
#endif

namespace {

struct LogState
{
    QMutex mutex;
    Log::Sink sink;
    bool echo = false;
    bool opened = false;
    QByteArray ident; // openlog keeps the pointer, so the bytes must live as long as the process
};

LogState &state()
{
    static LogState s;
    return s;
}

} // namespace

void Log::init(const QString &ident)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    s.ident = ident.toUtf8();
#ifdef Q_OS_UNIX
    openlog(s.ident.constData(), LOG_PID, LOG_USER);
#endif
    s.opened = true;
    if (qEnvironmentVariable("VELTRANE_LOG") == QLatin1String("stderr"))
        s.echo = true;
}

void Log::setEchoToStderr(bool on)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    s.echo = on;
}

Log::Sink Log::installSink(Sink sink)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    Sink previous = std::move(s.sink);
    s.sink = std::move(sink);
    return previous;
}

void Log::line(const QString &text)
{
    LogState &s = state();
    Sink sink;
    bool echo = false;
    {
        QMutexLocker lock(&s.mutex);
        sink = s.sink;
        echo = s.echo;
    }
    if (sink) {
        sink(text);
        return;
    }
    // Many lines carry text from outside (a play-list, a search answer, a Wi-Fi name, ffmpeg's
    // output about a file): written raw, its control characters would act on the terminal that
    // shows the echo, or split one event over several lines of the log.
    const QByteArray bytes = printableText(text).toUtf8();
#ifdef Q_OS_UNIX
    syslog(LOG_NOTICE, "%s", bytes.constData());
#endif
    if (echo || qEnvironmentVariable("VELTRANE_LOG") == QLatin1String("stderr")) {
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    }
}
