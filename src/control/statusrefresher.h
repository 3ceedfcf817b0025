#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class controlSocket;

// Reads the display's status again, so that what the window shows is what the display does now (a
// display switched off with its remote, or by another program, shows as off and the next Power
// press switches it on): when the window becomes active after being in the background, and every
// 15 s while connected and idle.
//
// A read goes only into an idle moment: connected (the window's indicator is on, so never during
// the password step), no command of the control client waiting for its reply, the file client
// idle with no job under way (`othersIdle`), no reaction waiting on the main queue (it may be about
// to send something) and no dialog holding it. A read that falls due at a moment that is not idle
// is never queued in the client: it waits here, and goes at the next idle moment the window
// reports (handleEvent, mayBeIdle) or at the next tick. Each read is sent from a MainQueue reaction
// of its own, so it comes after every reaction queued before it: a confirmation's follow-up (the
// play-list screen's status read after its list, a pending list read) goes first, and the
// refresher then finds the client busy and waits again.
//
// Any status record counts, this class's or the window's own: it makes a read that was due
// needless, and the interval starts again from it.
//
// Wiring, all on the main thread:
//   setConnected(on)        when the window's connection indicator goes on (the access point's
//                           Connected, a shared network's PasswordAccepted) and off (Disconnected)
//   windowActivated()       the window became active (QEvent::WindowActivate); a status younger
//                           than kFreshMs is not read again
//   handleEvent(event, cmd) in the reaction to every control event, after the window's own steps;
//                           `cmd` is what the window read during the report (commandInFlight() for
//                           Disconnected, failedIns for SendFailed and ReplyError). true: the event
//                           is the outcome of a read of this class. A StatusReceived is drawn as
//                           always; a failure of such a read is only logged here (the person asked
//                           for nothing), the window shows no message for it.
//   mayBeIdle()             a file event left the file client idle (the end of a job or a list send)
//   readWhenIdle()          the window wants the status read once (after a command the display did
//                           not confirm), at the next idle moment
class StatusRefresher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 15000;
    static constexpr int kFreshMs = 2000;
    using IdleCheck = std::function<bool()>;

    // `othersIdle`: whether everything else that talks to the display is idle (the window passes
    // the file client's isIdle() && !isJobRunning()); empty counts as idle.
    StatusRefresher(controlSocket *client, IdleCheck othersIdle, QObject *parent = nullptr);
    ~StatusRefresher() override;

    // For tests and the demo; takes effect at once.
    void setInterval(int ms);
    int interval() const { return m_timer.interval(); }

    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }
    void windowActivated();
    bool handleEvent(qint64 event, qint64 command = -1);
    void mayBeIdle();
    void readWhenIdle();

    // A read of this class waits for its answer.
    bool isReading() const { return m_reading; }
    // A read waits for an idle moment.
    bool isDue() const { return m_due; }

private:
    enum class Busy { No, NotConnected, Command, Files, Reactions };
    Busy busyNow() const;
    void postCheck();
    void check();

    controlSocket *m_client;
    IdleCheck m_othersIdle;
    QTimer m_timer;
    QElapsedTimer m_sinceStatus; // since the last status record; invalid before the first
    bool m_connected = false;
    bool m_reading = false;
    bool m_due = false;
    bool m_checkPosted = false;
    // A check that finds reactions waiting goes behind them, a few times in a row at most; then the
    // next event or tick tries again.
    static constexpr int kMaxReposts = 8;
    int m_reposts = 0;
    Busy m_lastBusy = Busy::No; // logged once per stretch of one kind of busy
};
