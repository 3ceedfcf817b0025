#pragma once

#include "platform/wifiinterface.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// The wait for one activation of NetworkManagerWifi::join, on the joining thread (it runs an event
// loop of its own there while it waits). It follows the device's and the attempt's state changes as
// the service signals them, and looks at the states every kPollMs as well (a signal may come
// before the watch listens, or never):
//   Connected      the device is activated with this attempt, or the attempt says it is activated
//   WrongPassword  the device failed for want of secrets or because the supplicant disconnected;
//                  or the attempt ended for want of secrets or a failed login
//   Failed         any other failure or end, with the device's reason in the detail
//   TimedOut       not decided within the request's bound
//   Abandoned      the request's asker stopped waiting
// A failed device says why only in its change to the failed state, which the service leaves again
// at once: so a signal of it decides at once, and before a look concludes that the attempt ended
// without a reason, the signals that came meanwhile are heard first. Phases are reported forward
// only, through the request's progress.
class NetworkManagerActivation : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 200; // often enough that a person sees each phase

    // Listens to the device before the request is made, so that no change it causes goes unheard.
    NetworkManagerActivation(const QDBusConnection &bus, const QString &device);
    ~NetworkManagerActivation() override;

    // The active connection that the request made.
    void follow(const QString &active);
    WifiJoinResult wait(const WifiJoinRequest &request, QString *detail);

private slots:
    void deviceStateChanged(uint state, uint oldState, uint reason);
    void activeStateChanged(uint state, uint reason);

private:
    void failWithReason(uint reason);
    void poll();
    void endedWithoutReason();
    void moveTo(WifiJoinPhase phase);

    QDBusConnection m_bus;
    QString m_device;
    QString m_active;
    std::optional<WifiJoinResult> m_result;
    QString m_detail;
    uint m_activeReason = 0;
    WifiJoinPhase m_phase = WifiJoinPhase::Asking;
    std::function<void(WifiJoinPhase)> m_progress;
    QTimer m_soon; // a signalled change is looked at at once, outside the slot that heard it
};
