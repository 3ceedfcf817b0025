#pragma once

#include "control/commandowner.h"
#include "control/devicelimits.h"
#include "control/pendingvalue.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

class controlSocket;

// The on/off timer as the device holds it: on or off, and the two times of day ("HH:MM:SS").
struct TimerSetting
{
    bool open = false;
    QString openTime;
    QString closeTime;

    bool operator==(const TimerSetting &other) const = default;
};

// The device's settings that the adjustment and function screens change: brightness, volume and
// angle, the bluetooth, auto-start and breath-lamp switches, the on/off timer, and the network mode.
// It sends each change through the shared control client (one command at a time, nothing queued),
// takes the device's confirmation as the new confirmed value, puts a value back when its command
// failed and says why. The screens draw what it holds and present its answers; no screen keeps a
// value of the device itself.
//
// Who calls what, and when (everything on the main thread):
// - reload() at every showing of either screen: each value from the status record
//   (Utils::deviceStatus), or, for the three numbers, from the stored settings when there is none.
// - the set... operations when the person changes a control. The answer says what happened; the
//   screen presents a refusal as it always has: Disconnected with the "tip_NetworkDisconnect"
//   dialog, Busy with "tip_WaitForOperation" on the window's line, Invalid and Unchanged with the
//   dialog the operation names.
// - the CommandOwner operations, from the router, in a MainQueue reaction to the client's report.
//   They change the status record (Utils::changeDeviceStatus), store the three numbers, and emit
//   the signals below at once.
//
// A value moved while its own command is on its way goes next, once that one is confirmed; if the
// client cannot take it then, it stays shown, unconfirmed, as a value that could not be sent. A
// confirmation takes the value that was sent, whatever a control shows by now. A confirmation with
// no command of ours on its way changes nothing.
class DeviceSettings : public QObject, public CommandOwner
{
    Q_OBJECT
public:
    enum Value { Light, Volume, Angle };
    Q_ENUM(Value)
    enum Switch { BlueTooth, AutoStart, BreathLamp };
    Q_ENUM(Switch)

    enum class Answer {
        Sent,            // the command is on its way
        GoesNext,        // its own command is on its way: this value follows once that is confirmed
        AlreadyOnItsWay, // its own command is on its way: nothing more is sent (the angle's steps)
        Busy,            // another command waits for its reply: nothing sent
        Disconnected,    // not connected: nothing sent
        Invalid,         // the input breaks a rule of the device: nothing sent
        Unchanged,       // the device is in that network mode already: nothing sent
    };
    Q_ENUM(Answer)
    // Why a value changed: read again, confirmed by the device, or put back after a failure.
    enum class Change { Loaded, Confirmed, PutBack };
    Q_ENUM(Change)

    explicit DeviceSettings(controlSocket *client, QObject *parent = nullptr);

    void reload();

    const PendingValue<qint64> &value(Value which) const { return m_values[which].state; }
    const PendingValue<bool> &switchState(Switch which) const { return m_switches[which].state; }
    const PendingValue<TimerSetting> &timer() const { return m_timer; }
    // What a slider offers: brightness and volume 0 to 100, the angle 0 to 359.
    static DeviceLimits::Range range(Value which);

    // A slider moved to v (brought into range: brightness and volume clamped, the angle wrapped).
    Answer setValue(Value which, qint64 v);
    // The angle stepped from its confirmed value, wrapping at either end; while its own command is
    // on its way a step sends nothing (AlreadyOnItsWay).
    Answer stepAngle(int delta);
    Answer setSwitch(Switch which, bool on);
    // Switches the timer on with its two times (Invalid unless both are times of day; `now` sets
    // the device's clock) or off (the times are not looked at). Also the save of changed times.
    Answer setTimer(const TimerSetting &timer, const QDateTime &now);
    // Onto a shared Wi-Fi network (Ap2Sta): Unchanged on one already ("tip_AlreadyNetworkMode"),
    // Invalid when the name and password break a Wi-Fi rule (*problem says which; wifiProblemKey
    // has its dialog). Back to the device's own access point (Sta2Ap): Unchanged there already
    // ("tip_AlreadyNormalMode"). A confirmed change sets Utils::ModeType, stores the mode and closes
    // the channel, since the device leaves the network the connection is on.
    Answer joinNetwork(const QString &name, const QString &password, DeviceLimits::WifiProblem *problem = nullptr);
    Answer leaveNetwork();

    // The window's text for a failure: "tip_NetworkDisconnect", "tip_SendFailed", "tip_CommandRefused".
    static QString failureMessage(CommandFailure why);
    // The window's dialog for a Wi-Fi name and password it refuses; nullptr for None.
    static const char *wifiProblemKey(DeviceLimits::WifiProblem problem);

    // CommandOwner: SetLight, SetVolume, SetAngle, SetBlueTooth, SetAutoStart, SetBreathLamp,
    // OpenTimer, CloseTimer, Ap2Sta, Sta2Ap.
    bool ownsCommand(qint64 type) const override;
    void commandConfirmed(qint64 type, qint64 event) override;
    void commandFailed(qint64 type, CommandFailure why) override;

signals:
    void valueChanged(DeviceSettings::Value which, DeviceSettings::Change how);
    void switchChanged(DeviceSettings::Switch which, DeviceSettings::Change how);
    void timerChanged(DeviceSettings::Change how);
    // A confirmed change of network mode (0: the device's own access point, 1: a shared network);
    // emitted after the channel has been closed.
    void networkModeChanged(qint64 mode);
    // A command of these settings did not take effect: what was put back has been emitted already.
    // The adjustment screen says `message` in a dialog whatever the cause; the function screen on
    // the window's line, and only for NotSent and Refused (the window says the channel closed).
    void failed(qint64 type, CommandFailure why, const QString &message);

private:
    struct ValueSlot
    {
        PendingValue<qint64> state;
        qint64 command;
    };
    struct SwitchSlot
    {
        PendingValue<bool> state;
        qint64 command;
    };

    qint64 inRange(Value which, qint64 v) const;
    qint64 loadValue(Value which) const;
    // Sends under the client's checks with `pending` begun before the command goes (a failure may
    // be reported at once); put back as it was when nothing was sent.
    template <typename T, typename Send> Answer sendWith(PendingValue<T> &pending, const T &value, Send send);
    void confirmValue(Value which);
    void confirmSwitch(Switch which);
    void confirmTimer(bool open);
    void confirmNetworkMode(qint64 mode);

    controlSocket *m_client;
    std::array<ValueSlot, 3> m_values;
    std::array<SwitchSlot, 3> m_switches;
    PendingValue<TimerSetting> m_timer;
};
