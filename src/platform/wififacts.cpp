#include "platform/wififacts.h"

#include "platform/log.h"
#include "platform/mainqueue.h"
#include "platform/wifiinterface.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Long enough for a healthy service to answer every call of a question (a few milliseconds each),
// and for one that is only slow to get going; short enough that the person does not wait on an
// empty drop-down.
constexpr int kAnswerWithinMs = 3000;
// How long the end of the program waits for a question under way.
constexpr auto kStopWithin = std::chrono::milliseconds(3000);

struct Waiter
{
    QPointer<const QObject> context;
    bool hasContext = false;
    std::function<void(const WifiSnapshot &)> done;
};

class Facts
{
public:
    std::mutex mutex;
    std::condition_variable changed;
    WifiSnapshot last;
    quint64 question = 0; // numbers the questions; the latest is the one out, if any
    bool out = false;     // a question is out and not answered yet
    QList<Waiter> waiters;
    bool wanted = false; // the worker is to ask the system (again)
    bool started = false;
    bool stopping = false;
    bool stopped = false;
    std::thread worker;

    // The answer to a question that the system did not answer (in time, or in full).
    WifiSnapshot unanswered() const
    {
        WifiSnapshot s = last;
        s.state = WifiSnapshot::State::Unknown;
        s.scan.clear();
        return s;
    }

    void startWorker()
    {
        started = true;
        worker = std::thread([this] { run(); });
        // The worker may be inside a call on the bus when the program ends: it gets a moment to
        // return before the application's own parts go away.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { stop(); });
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return wanted || stopping; });
            if (stopping)
                break;
            wanted = false;
            const quint64 asked = question;
            lock.unlock();
            const WifiSnapshot answer = ask();
            lock.lock();
            // Given up on at exit: the queue the answer would go to may be gone by now.
            if (stopping)
                break;
            MainQueue::post([asked, answer] { answerQuestion(asked, answer); });
        }
        stopped = true;
        changed.notify_all();
    }

    // On the worker thread: the questions to the system, which may block.
    WifiSnapshot ask()
    {
        WifiInterface::Absence why = WifiInterface::Absence::None;
        const auto wifi = WifiInterface::defaultInterface(&why);
        WifiSnapshot s;
        switch (why) {
        case WifiInterface::Absence::None:
            break;
        case WifiInterface::Absence::NoService:
            s.state = WifiSnapshot::State::NoService;
            return s;
        case WifiInterface::Absence::NoDevice:
            s.state = WifiSnapshot::State::NoDevice;
            return s;
        case WifiInterface::Absence::WifiOff:
            s.state = WifiSnapshot::State::WifiOff;
            return s;
        case WifiInterface::Absence::NoAnswer:
            return unansweredNow();
        }
        if (!wifi)
            return unansweredNow();
        s.interfaceName = wifi->interfaceName();
        s.ssid = wifi->ssid();
        s.scan = wifi->cachedScanResults();
        if (wifi->gaveUp())
            return unansweredNow();
        s.state = WifiSnapshot::State::Available;
        return s;
    }

    WifiSnapshot unansweredNow()
    {
        std::lock_guard lock(mutex);
        return unanswered();
    }

    static void stop();
    static void answerQuestion(quint64 asked, const WifiSnapshot &answer);
    static void timeOut(quint64 asked);
};

Facts &facts()
{
    // Never destroyed: the worker may outlive the statics of the program's end.
    static Facts *f = new Facts;
    return *f;
}

void Facts::stop()
{
    Facts &f = facts();
    std::unique_lock lock(f.mutex);
    if (!f.started || f.stopping)
        return;
    f.stopping = true;
    f.changed.notify_all();
    const bool done = f.changed.wait_for(lock, kStopWithin, [&f] { return f.stopped; });
    lock.unlock();
    if (done)
        f.worker.join();
    else
        f.worker.detach(); // stuck in a call on the bus; the process is ending anyway
}

// On the main thread: the answer of question `asked`, unless that question has been answered
// already (by its time-out), in which case this late answer is dropped.
void Facts::answerQuestion(quint64 asked, const WifiSnapshot &answer)
{
    Facts &f = facts();
    QList<Waiter> waiters;
    {
        std::lock_guard lock(f.mutex);
        if (!f.out || asked != f.question)
            return;
        f.out = false;
        f.last = answer;
        waiters.swap(f.waiters);
    }
    for (Waiter &w : waiters) {
        // Posted with its context, so that it is still dropped if the context goes before its turn.
        if (w.hasContext && !w.context)
            continue;
        MainQueue::post([done = std::move(w.done), answer] { done(answer); },
                        w.hasContext ? w.context.data() : nullptr);
    }
}

void Facts::timeOut(quint64 asked)
{
    Facts &f = facts();
    WifiSnapshot answer;
    {
        std::lock_guard lock(f.mutex);
        if (!f.out || asked != f.question)
            return;
        answer = f.unanswered();
    }
    Log::line(QStringLiteral("The system gave no Wi-Fi facts within %1 ms").arg(kAnswerWithinMs));
    answerQuestion(asked, answer);
}

} // namespace

void WifiFacts::refresh(const QObject *context, std::function<void(const WifiSnapshot &)> done)
{
    Facts &f = facts();
    quint64 asked = 0;
    {
        std::lock_guard lock(f.mutex);
        f.waiters.append({context, context != nullptr, std::move(done)});
        if (f.out || f.stopping)
            return;
        f.out = true;
        asked = ++f.question;
        f.wanted = true;
        if (!f.started)
            f.startWorker();
        f.changed.notify_all();
    }
    MainQueue::postAfter(kAnswerWithinMs, [asked] { Facts::timeOut(asked); });
}

WifiSnapshot WifiFacts::last()
{
    Facts &f = facts();
    std::lock_guard lock(f.mutex);
    return f.last;
}
