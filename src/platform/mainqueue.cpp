#include "platform/mainqueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <deque>

namespace {

class Runner : public QObject
{
public:
    QMutex mutex;
    std::deque<std::function<void()>> queue;
    bool running = false; // only touched on the main thread

    void schedule()
    {
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        if (running)
            return; // the running reaction is inside a nested loop; it drains the rest itself
        running = true;
        for (;;) {
            std::function<void()> fn;
            {
                QMutexLocker lock(&mutex);
                if (queue.empty())
                    break;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            fn();
        }
        running = false;
    }
};

Runner *runner()
{
    // Created on first use and moved to the application's thread, so that posts made from any
    // thread are drained on the main thread.
    static Runner *r = [] {
        auto *created = new Runner;
        if (QCoreApplication::instance())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return r;
}

} // namespace

void MainQueue::post(std::function<void()> fn)
{
    Runner *r = runner();
    {
        QMutexLocker lock(&r->mutex);
        r->queue.push_back(std::move(fn));
    }
    r->schedule();
}

void MainQueue::postAfter(int ms, std::function<void()> fn)
{
    Runner *r = runner();
    if (QThread::currentThread() == r->thread()) {
        QTimer::singleShot(ms, Qt::PreciseTimer, r, [fn = std::move(fn)]() mutable { MainQueue::post(std::move(fn)); });
        return;
    }
    QMetaObject::invokeMethod(
        r,
        [ms, fn = std::move(fn)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, runner(), [fn = std::move(fn)]() mutable { MainQueue::post(std::move(fn)); });
        },
        Qt::QueuedConnection);
}

int MainQueue::pending()
{
    Runner *r = runner();
    QMutexLocker lock(&r->mutex);
    return int(r->queue.size());
}
