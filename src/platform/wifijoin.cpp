/*
 * Runs one Wi-Fi join at a time on its own thread and turns what that thread reports into progress
 * signals on the main thread. start() creates a Run that the object, the thread and the queued
 * reactions share, so it lives until the last of them lets go. Reactions reach the object only
 * through the Run's owner pointer and count only while that Run is still m_run. finish() clears
 * m_run, which permits the next join, and settles which network back() will return to.
 */
#include "platform/wifijoin.h"

#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// How long the end of the program waits for a join to notice that nobody waits any more: a call
// on the bus under way (1.5 s at most) and one more look.
constexpr auto kStopWithin = std::chrono::milliseconds(3000);

// Translates the reason for a missing interface into a join result. None can arrive here as well,
// when a backend returns null without giving a reason; it then counts as a missing device.
WifiJoinResult resultOfAbsence(WifiInterface::Absence why)
{
    switch (why) {
    case WifiInterface::Absence::NoService:
        return WifiJoinResult::NoService;
    case WifiInterface::Absence::WifiOff:
        return WifiJoinResult::WifiOff;
    case WifiInterface::Absence::NoAnswer:
        return WifiJoinResult::NoAnswer;
    case WifiInterface::Absence::NoDevice:
    case WifiInterface::Absence::None:
        break;
    }
    return WifiJoinResult::NoWifiDevice;
}

} // namespace

// What the joining thread shares with its owner. `owner` is read and written on the main thread
// only; the thread itself never touches the owner.
struct WifiJoin::Run
{
    QPointer<WifiJoin> owner;
    QString shown;
    bool back = false;
    // Atomic because the destructor sets it on the main thread while the joining thread polls it
    // without taking the mutex.
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by `mutex` and announced through `ended`; set as the thread's last step.
    bool done = false;
};

WifiJoin::WifiJoin(QObject *parent) : QObject(parent) {}

WifiJoin::~WifiJoin()
{
    if (!m_run)
        return;
    const std::shared_ptr<Run> run = m_run;
    // Set before the wait, so that the join can notice it and return early. Reactions posted
    // meanwhile run only after this destructor has left the main thread, when the owner pointer is
    // already null.
    run->abandoned = true;
    std::unique_lock lock(run->mutex);
    if (!run->ended.wait_for(lock, kStopWithin, [&run] { return run->done; }))
        Log::line(QStringLiteral("A Wi-Fi join was still under way when the window closed"));
}

bool WifiJoin::join(const QString &ssid, const QString &password)
{
    if (ssid.isEmpty())
        return false;
    WifiJoinRequest request;
    request.ssid = ssid;
    request.password = password;
    if (!start(std::move(request), ssid, false))
        return false;
    // Recorded only once the join has been accepted, so a call refused as busy leaves the set
    // unchanged.
    m_asked.insert(ssid);
    return true;
}

bool WifiJoin::back()
{
    if (m_before.isNull())
        return false;
    WifiJoinRequest request;
    request.saved = m_before;
    // The person sees the profile's name; the network name stands in when the profile name is
    // empty.
    return start(std::move(request), m_before.id.isEmpty() ? m_before.ssid : m_before.id, true);
}

void WifiJoin::setNetworkBefore(const WifiNetwork &network)
{
    // Compares id, uuid and ssid together; setting the same network again emits nothing and so
    // causes no further save.
    if (network == m_before)
        return;
    m_before = network;
    emit networkBeforeChanged(m_before);
}

bool WifiJoin::start(WifiJoinRequest request, const QString &shown, bool back)
{
    // m_run stays set from here until finish(), which makes it the busy mark as well.
    if (m_run)
        return false;
    auto run = std::make_shared<Run>();
    run->owner = this;
    run->shown = shown;
    run->back = back;
    m_run = run;
    request.timeoutMs = m_timeoutMs;
    // Holds the Run and not `this`, so the thread can still ask after the object has been
    // destroyed.
    request.abandoned = [run] { return run->abandoned.load(); };
    // Posted without a context: the thread may not touch this object, which the main thread may
    // be destroying; the reaction asks the main thread's pointer instead.
    request.progress = [run](WifiJoinPhase phase) {
        MainQueue::post([run, phase] {
            if (WifiJoin *self = run->owner.data())
                self->phaseReached(run, phase);
        });
    };
    QThread *thread = QThread::create([run, request = std::move(request)] {
        WifiInterface::Absence why = WifiInterface::Absence::None;
        WifiJoinOutcome outcome;
        if (auto wifi = WifiInterface::defaultInterface(&why))
            outcome = wifi->join(request);
        else
            outcome.result = resultOfAbsence(why);
        MainQueue::post([run, outcome] {
            if (WifiJoin *self = run->owner.data())
                self->finish(run, outcome);
        });
        // Done is set after the outcome has been posted: a destructor that sees it knows that the
        // thread has nothing more to post.
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->ended.notify_all();
    });
    // First in the queue, before anything the thread posts.
    MainQueue::post([run] {
        if (WifiJoin *self = run->owner.data())
            self->phaseReached(run, WifiJoinPhase::Asking);
    });
    // The thread object has no parent and deletes itself when finished, so destroying the WifiJoin
    // never destroys a running QThread. Connected before start(), or a very short run could finish
    // unnoticed.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void WifiJoin::phaseReached(const std::shared_ptr<Run> &run, WifiJoinPhase phase)
{
    if (run != m_run)
        return;
    Progress p;
    p.phase = phase;
    p.network = run->shown;
    p.back = run->back;
    emit progress(p);
}

void WifiJoin::finish(const std::shared_ptr<Run> &run, const WifiJoinOutcome &outcome)
{
    if (run != m_run)
        return;
    // Cleared before any signal goes out, so a slot reacting to the end of this join can call
    // join() or back() at once.
    m_run.reset();
    const WifiNetwork &before = outcome.before;
    // Example: from Home the person joins A, then B. The first join remembers Home; the second
    // began on A, which is in m_asked, so Home stays the network to go back to.
    const bool joinedHere = m_asked.contains(before.ssid) || (m_isDisplay && m_isDisplay(before.ssid));
    if (run->back) {
        // Only a successful return forgets the network; after a failed one back() can be tried
        // again. Neither case remembers the network that was left.
        if (outcome.result == WifiJoinResult::Connected)
            setNetworkBefore({});
    } else if (!before.isNull() && !joinedHere) {
        // When the join began on no known network, an earlier remembered one is kept.
        setNetworkBefore(before);
    }
    Progress p;
    p.step = outcome.result == WifiJoinResult::Connected ? Step::Connected : Step::Failed;
    p.result = outcome.result;
    p.network = run->shown;
    p.detail = outcome.detail;
    p.back = run->back;
    emit progress(p);
}

QString WifiJoin::describe(const Progress &p)
{
    const QString &name = p.network;
    if (p.step == Step::Activating) {
        // Without a default label the compiler can warn when a new phase is not handled. Asking
        // leaves the switch and gets the text below it.
        switch (p.phase) {
        case WifiJoinPhase::Preparing:
            return Localize::text("tip_JoinPreparing").arg(name);
        case WifiJoinPhase::Authenticating:
            return Localize::text("tip_JoinAuthenticating").arg(name);
        case WifiJoinPhase::GettingAddress:
            return Localize::text("tip_JoinGettingAddress").arg(name);
        case WifiJoinPhase::Asking:
            break;
        }
        return Localize::text("tip_JoinAsking").arg(name);
    }
    switch (p.result) {
    case WifiJoinResult::Connected:
        return Localize::text("tip_JoinConnected").arg(name);
    case WifiJoinResult::WrongPassword:
        return Localize::text("tip_JoinWrongPassword").arg(name);
    case WifiJoinResult::TimedOut:
        return Localize::text("tip_JoinTimedOut").arg(name);
    case WifiJoinResult::NotInRange:
        return Localize::text("tip_JoinNotInRange").arg(name);
    case WifiJoinResult::NotSaved:
        return Localize::text("tip_JoinNotSaved").arg(name);
    case WifiJoinResult::Refused:
        // Both values go into one arg() call, so a network name that contains "%2" is not itself
        // filled in with the detail.
        return Localize::text("tip_JoinRefused").arg(name, p.detail);
    case WifiJoinResult::Failed:
        return Localize::text("tip_JoinFailed").arg(name, p.detail);
    case WifiJoinResult::Unsupported:
        return Localize::text("tip_JoinUnsupported").arg(name);
    case WifiJoinResult::NoService:
        return Localize::text("tip_JoinNoService").arg(name);
    case WifiJoinResult::NoWifiDevice:
        return Localize::text("tip_JoinNoWifiDevice");
    case WifiJoinResult::WifiOff:
        return Localize::text("tip_JoinWifiOff");
    case WifiJoinResult::NoAnswer:
        return Localize::text("tip_JoinNoAnswer");
    case WifiJoinResult::Abandoned:
        break;
    }
    return QString();
}
