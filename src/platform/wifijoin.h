#pragma once

#include "platform/wifiinterface.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// Joining a Wi-Fi network from the window (the display's own network, to connect to it through its
// access point), and going back to the network the computer was on before. The window must never
// wait for the system: the join runs on a thread of its own through WifiInterface (so
// WifiInterface::setFactory serves tests here too), and everything it says arrives on the main
// thread as MainQueue reactions (never inside the call that starts it), which are dropped once this
// object is gone.
//
// The course of one join (or back()):
//   join()/back() returns true → progress(Activating, Asking), posted at once
//   → progress(Activating, Preparing / Authenticating / GettingAddress) as the system moves on
//   → exactly one progress(Connected) or progress(Failed, result, detail).
// One at a time: a second join() or back() while one is under way is refused (false) and changes
// nothing. A join that is not done within timeoutMs() ends as TimedOut and the system's attempt is
// stopped.
//
// The network before: when a join begins, the network the computer is on is remembered as
// networkBefore() ("Back to NETWORK") unless it is itself a network this object was asked to join
// or one the display rule names (a display's own network is not where one goes back to). It is
// remembered whatever the join's end: a failed join may have left the old network. back() joins it
// again and forgets it once that has worked. The window stores it across restarts
// (setNetworkBefore at start, networkBeforeChanged to save it).
//
// Destroying the object while a join is under way abandons it: the thread stops waiting within a
// moment (the destructor waits for that, up to a few seconds) and reports nothing more.
class WifiJoin : public QObject
{
    Q_OBJECT
public:
    enum class Step { Activating, Connected, Failed };
    Q_ENUM(Step)

    struct Progress
    {
        Step step = Step::Activating;
        WifiJoinPhase phase = WifiJoinPhase::Asking;       // while Activating
        WifiJoinResult result = WifiJoinResult::Connected; // for Failed: why
        QString network;   // the name of the network being joined, as the person knows it
        QString detail;    // the system's reason, for Refused and Failed
        bool back = false; // a return to the network before
    };

    static constexpr int kDefaultTimeoutMs = 30000;

    explicit WifiJoin(QObject *parent = nullptr);
    ~WifiJoin() override;

    // Joins the network `ssid` of the last scan: a saved profile for it, or a new one with
    // `password` (empty for an open network). False while a join is under way.
    bool join(const QString &ssid, const QString &password);
    // Joins networkBefore() again. False when there is none, or while a join is under way.
    bool back();
    bool isBusy() const { return m_run != nullptr; }

    WifiNetwork networkBefore() const { return m_before; }
    // At start, from what the window stored; a null network forgets it.
    void setNetworkBefore(const WifiNetwork &network);
    // Names the networks that are displays' own (the window passes the device-model rule), which
    // are never remembered as the network before.
    void setDisplayNetworkRule(std::function<bool(const QString &ssid)> rule) { m_isDisplay = std::move(rule); }

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // What the window shows for a progress report, in the person's language; empty for the
    // reports that say nothing (Abandoned).
    static QString describe(const Progress &progress);

signals:
    void progress(const WifiJoin::Progress &progress);
    void networkBeforeChanged(const WifiNetwork &network);

private:
    struct Run;
    bool start(WifiJoinRequest request, const QString &shown, bool back);
    void phaseReached(const std::shared_ptr<Run> &run, WifiJoinPhase phase);
    void finish(const std::shared_ptr<Run> &run, const WifiJoinOutcome &outcome);

    std::shared_ptr<Run> m_run;
    WifiNetwork m_before;
    QSet<QString> m_asked; // the networks this object was asked to join
    std::function<bool(const QString &)> m_isDisplay;
    int m_timeoutMs = kDefaultTimeoutMs;
};
