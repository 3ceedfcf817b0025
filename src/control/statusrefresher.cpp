#include "control/statusrefresher.h"

#include "control/controlsocket.h"
#include "platform/log.h"
#include "platform/mainqueue.h"

StatusRefresher::StatusRefresher(controlSocket *client, IdleCheck othersIdle, QObject *parent)
    : QObject(parent), m_client(client), m_othersIdle(std::move(othersIdle))
{
    m_timer.setInterval(kIntervalMs);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_due = true;
        postCheck();
    });
}

StatusRefresher::~StatusRefresher() = default;

void StatusRefresher::setInterval(int ms)
{
    m_timer.setInterval(ms);
}

void StatusRefresher::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    m_due = false;
    m_lastBusy = Busy::No;
    if (connected) {
        // The connection reads its status itself (after the list); the interval runs from there.
        m_timer.start();
    } else {
        m_timer.stop();
        m_reading = false;
    }
}

void StatusRefresher::windowActivated()
{
    if (!m_connected)
        return;
    // Coming back from a dialog of ours, or switching windows to and fro, is no news.
    if (m_sinceStatus.isValid() && m_sinceStatus.elapsed() < kFreshMs)
        return;
    m_due = true;
    postCheck();
}

bool StatusRefresher::handleEvent(qint64 event, qint64 command)
{
    bool own = false;
    switch (event) {
    case StatusReceived:
        own = m_reading;
        m_reading = false;
        // Whoever asked, the status is fresh now.
        m_due = false;
        m_sinceStatus.start();
        if (m_connected)
            m_timer.start();
        break;
    case SendFailed:
    case ReplyError:
        if (m_reading && command == GetStatus) {
            own = true;
            m_reading = false;
            Log::line(QStringLiteral("The status read again was not answered as it should be; the next is in %1 s")
                          .arg(m_timer.interval() / 1000.0));
        }
        break;
    case Disconnected:
        own = m_reading && command == GetStatus;
        setConnected(false);
        break;
    default:
        break;
    }
    if (m_due)
        postCheck();
    return own;
}

void StatusRefresher::mayBeIdle()
{
    if (m_due)
        postCheck();
}

void StatusRefresher::readWhenIdle()
{
    if (!m_connected)
        return;
    m_due = true;
    postCheck();
}

StatusRefresher::Busy StatusRefresher::busyNow() const
{
    if (!m_connected || m_client->isDisconnected())
        return Busy::NotConnected;
    if (!m_client->isIdle() || m_reading)
        return Busy::Command;
    if (m_othersIdle && !m_othersIdle())
        return Busy::Files;
    if (MainQueue::pending() > 0 || MainQueue::isHeld())
        return Busy::Reactions;
    return Busy::No;
}

void StatusRefresher::postCheck()
{
    // One check waiting is enough: it looks at the moment it runs.
    if (m_checkPosted)
        return;
    m_checkPosted = true;
    MainQueue::post(
        [this] {
            m_checkPosted = false;
            check();
        },
        this);
}

void StatusRefresher::check()
{
    if (!m_due)
        return;
    const Busy busy = busyNow();
    if (busy == Busy::NotConnected) {
        m_due = false;
        return;
    }
    if (busy == Busy::Reactions && m_reposts < kMaxReposts) {
        // Behind what waits: it may send something itself, or leave the moment idle.
        ++m_reposts;
        postCheck();
        return;
    }
    m_reposts = 0;
    if (busy != Busy::No) {
        if (busy != m_lastBusy) {
            m_lastBusy = busy;
            Log::line(busy == Busy::Files ? QStringLiteral("The status is read once the file channel is idle")
                      : busy == Busy::Command
                          ? QStringLiteral("The status is read once the command under way has its answer")
                          : QStringLiteral("The status is read once the window's reactions have run"));
        }
        return;
    }
    m_lastBusy = Busy::No;
    if (m_client->trySend(GetStatus, 0) != SendResult::Sent)
        return; // not sent: the check found it idle, so only a close meanwhile; its report follows
    m_due = false;
    m_reading = true;
    Log::line(QStringLiteral("The status is read again"));
}
