/*
 * Stands in for the log's sink and keeps the lines under a mutex that the readers share.
 */
#include "support/logcapture.h"

#include "platform/log.h"

#include <QMutex>
#include <QMutexLocker>

struct LogCapture::Shared
{
    QMutex mutex;
    QStringList lines;
    Log::Sink previous;
    std::function<void(const QString &)> hook;
};

LogCapture::LogCapture() : m_shared(new Shared)
{
    Shared *s = m_shared;
    s->previous = Log::installSink([s](const QString &line) {
        std::function<void(const QString &)> hook;
        {
            QMutexLocker lock(&s->mutex);
            s->lines << line;
            // Copied to run unlocked: a hook that calls lines() would deadlock on this
            // non-recursive mutex.
            hook = s->hook;
        }
        if (hook)
            hook(line);
    });
}

LogCapture::~LogCapture()
{
    // Comes before the delete because the installed sink holds a raw pointer to the shared state.
    Log::installSink(std::move(m_shared->previous));
    delete m_shared;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->lines;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->lines.clear();
}

void LogCapture::setHook(std::function<void(const QString &)> hook)
{
    QMutexLocker lock(&m_shared->mutex);
    // A line that has already taken its copy still calls the old hook.
    m_shared->hook = std::move(hook);
}
