/*
 * Writes trace lines to an optional sink and, unless quiet, to standard error. The mutex guards
 * the sink and the quiet flag, which the whole program shares.
 */
#include "sim/simlog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex mutex;
SimLog::Sink sink;
bool quiet = false;
} // namespace

void SimLog::line(const QString &text)
{
    SimLog::Sink s;
    bool q;
    {
        // Both are copied under the lock and used after it is released, so a sink may itself call
        // SimLog without deadlocking.
        QMutexLocker lock(&mutex);
        s = sink;
        q = quiet;
    }
    if (s)
        s(text);
    if (!q) {
        std::fprintf(stderr, "devicesim: %s\n", text.toUtf8().constData());
        std::fflush(stderr);
    }
}

void SimLog::setQuiet(bool on)
{
    QMutexLocker lock(&mutex);
    quiet = on;
}

SimLog::Sink SimLog::installSink(Sink s)
{
    QMutexLocker lock(&mutex);
    Sink previous = std::move(sink);
    sink = std::move(s);
    return previous;
}

QString SimLog::hex(const QByteArray &bytes)
{
    constexpr int kMax = 64;
    QString out = QString::fromLatin1(bytes.left(kMax).toHex(' '));
    if (bytes.size() > kMax)
        out += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return out;
}
