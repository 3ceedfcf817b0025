#include "platform/mainqueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>

namespace {

struct Reaction
{
    std::function<void()> fn;
    // Set when the reaction named a context; null again once that object is destroyed.
    QPointer<const QObject> context;
    bool hasContext = false;
};

class Runner : public QObject
{
public:
    QMutex mutex;
    std::deque<Reaction> queue;
    bool running = false; // only touched on the main thread
    int holds = 0;        // only touched on the main thread

    void schedule()
    {
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        if (running || holds > 0)
            return; // the running reaction (or the open dialog) lets the rest run when it is done
        running = true;
        for (;;) {
            Reaction r;
            {
                QMutexLocker lock(&mutex);
                if (queue.empty())
                    break;
                r = std::move(queue.front());
                queue.pop_front();
            }
            if (r.hasContext && !r.context)
                continue;
            r.fn();
            if (holds > 0)
                break;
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

Reaction makeReaction(std::function<void()> fn, const QObject *context)
{
    Reaction r;
    r.fn = std::move(fn);
    r.hasContext = context != nullptr;
    r.context = context;
    return r;
}

void enqueue(Reaction r)
{
    Runner *run = runner();
    {
        QMutexLocker lock(&run->mutex);
        run->queue.push_back(std::move(r));
    }
    run->schedule();
}

} // namespace

void MainQueue::post(std::function<void()> fn, const QObject *context)
{
    enqueue(makeReaction(std::move(fn), context));
}

void MainQueue::postAfter(int ms, std::function<void()> fn, const QObject *context)
{
    Runner *r = runner();
    // The context is watched from the moment of posting: a reaction whose owner died while it
    // waited for its time is dropped, like one that waited in the queue.
    auto delayed = [ms, reaction = makeReaction(std::move(fn), context)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, runner(),
                           [reaction = std::move(reaction)]() mutable { enqueue(std::move(reaction)); });
    };
    if (QThread::currentThread() == r->thread())
        delayed();
    else
        QMetaObject::invokeMethod(r, std::move(delayed), Qt::QueuedConnection);
}

void MainQueue::hold()
{
    ++runner()->holds;
}

void MainQueue::release()
{
    Runner *r = runner();
    if (r->holds > 0 && --r->holds == 0)
        r->schedule();
}

bool MainQueue::isHeld()
{
    return runner()->holds > 0;
}

int MainQueue::pending()
{
    Runner *r = runner();
    QMutexLocker lock(&r->mutex);
    return int(r->queue.size());
}
