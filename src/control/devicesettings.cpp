/*
 * Carries changes of brightness, volume, angle, switches, timer and network mode to the device,
 * and keeps what was asked for apart from what the device confirmed. reload fills the states from
 * the shared device status or, for the numbers, from stored settings. A setter marks its value as
 * pending, hands the command to the client and answers at once; the outcome arrives later through
 * commandConfirmed or commandFailed, called with the command's type. The shared status and the
 * stored settings are written on confirmation, not on sending. The two network commands have no
 * pending value, so their failure is only reported.
 */
#include "control/devicesettings.h"

#include "control/controlsocket.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"

namespace {

// Where each number lives: its command, its field of the status record, the key it is stored
// under, and the log line of a change (a printf format with the value as a double, as the device's
// own tools print it).
struct ValueFacts
{
    ControlType command;
    // A pointer to member, so that loadValue and confirmValue can read and write the right field
    // without a case for each value.
    qint64 DeviceStatus::*statusField;
    const char *key;
    const char *logLine;
    // The range a slider offers, not the wider one the device takes: 100 is the top for light
    // although its byte holds 255.
    DeviceLimits::Range range;
};
// Indexed by Value, so the rows must keep the order of that enum and of the slots the constructor
// fills.
constexpr ValueFacts kValues[] = {
    {SetLight, &DeviceStatus::lightNum, SettingKeys::LightNum, "亮度设置为%f", DeviceLimits::kLightSlider},
    {SetVolume, &DeviceStatus::volumeNum, SettingKeys::VolumeNum, "音量设置为%f", DeviceLimits::kVolumeSlider},
    {SetAngle, &DeviceStatus::angleNum, SettingKeys::AngleNum, "角度设置为%f", DeviceLimits::kAngle},
};

struct SwitchFacts
{
    ControlType command;
    // Turns on or off into the data word. It differs by switch: on is 1 for Bluetooth and
    // auto-start but 0 for the breath lamp.
    qint16 (*data)(bool on);
    bool DeviceStatus::*statusField;
    const char *logLine;
};
// Indexed by Switch, under the same rule of order as kValues.
constexpr SwitchFacts kSwitches[] = {
    {SetBlueTooth, &DeviceLimits::switchData, &DeviceStatus::isBlueTooth, "蓝牙设置成功"},
    {SetAutoStart, &DeviceLimits::switchData, &DeviceStatus::isAutoStart, "上电启动设置成功"},
    {SetBreathLamp, &DeviceLimits::breathLampData, &DeviceStatus::isBreathLight, "呼吸灯设置成功"},
};

// A timer that is off holds the times a status record shows for it.
TimerSetting closedTimer()
{
    return {false, Time().getTimeString(), Time().getTimeString()};
}

// Only for a send that did not go out: Sent would come back as Disconnected, so callers test for
// it first.
DeviceSettings::Answer refusal(SendResult r)
{
    return r == SendResult::Busy ? DeviceSettings::Answer::Busy : DeviceSettings::Answer::Disconnected;
}

} // namespace

// The commands stand in the order of Value and Switch, because the slots are reached by those
// enums. The states hold no device values until reload runs.
DeviceSettings::DeviceSettings(controlSocket *client, QObject *parent)
    : QObject(parent), m_client(client), m_values{{{PendingValue<qint64>(), SetLight},
                                                   {PendingValue<qint64>(), SetVolume},
                                                   {PendingValue<qint64>(), SetAngle}}},
      m_switches{{{PendingValue<bool>(), SetBlueTooth},
                  {PendingValue<bool>(), SetAutoStart},
                  {PendingValue<bool>(), SetBreathLamp}}},
      m_timer(closedTimer())
{}

DeviceLimits::Range DeviceSettings::range(Value which)
{
    return kValues[which].range;
}

// Brings a number into what may be sent: an angle wraps, so 365 becomes 5 and -1 becomes 359,
// while light and volume stop at the ends, so 150 becomes 100. The results fit the signed 16-bit
// data word.
qint64 DeviceSettings::inRange(Value which, qint64 v) const
{
    // The device keeps brightness and volume in a byte and the angle in a signed word; what a
    // slider offers is narrower.
    return which == Angle ? DeviceLimits::wrapAngle(v) : kValues[which].range.clamp(v);
}

// ---------------------------------------------------------------------------------------------
// Loading

qint64 DeviceSettings::loadValue(Value which) const
{
    // Tries three sources in turn: the device's own status, the value stored at the last
    // confirmation, and the program's registered default. The result is not yet limited; reload
    // passes it through inRange.
    const ValueFacts &f = kValues[which];
    if (const auto status = Utils::shareInstance()->deviceStatus())
        return (*status).*f.statusField;
    // toLongLong gives 0 for text it cannot read, which is also a valid setting, so ok has to tell
    // the two apart.
    bool ok = false;
    const qint64 stored = UserDefaults::standard().stringForKey(QString::fromLatin1(f.key)).toLongLong(&ok);
    if (ok)
        return stored;
    // A stored text that is no number: what the program registers for the key.
    return UserDefaults::applicationDefaults().value(QString::fromLatin1(f.key)).toString().toLongLong();
}

void DeviceSettings::reload()
{
    // May be empty. The numbers then fall back to stored settings, while the switches load as off
    // and the timer as closed, since those have no stored copy here.
    const auto status = Utils::shareInstance()->deviceStatus();
    for (int k = Light; k <= Angle; ++k) {
        const auto which = Value(k);
        m_values[k].state.reset(inRange(which, loadValue(which)));
        emit valueChanged(which, Change::Loaded);
    }
    for (int k = BlueTooth; k <= BreathLamp; ++k) {
        m_switches[k].state.reset(status && (*status).*kSwitches[k].statusField);
        emit switchChanged(Switch(k), Change::Loaded);
    }
    m_timer.reset(
        status ? TimerSetting{status->isTimerOpen, status->openTime.getTimeString(), status->closeTime.getTimeString()}
               : closedTimer());
    emit timerChanged(Change::Loaded);
}

// ---------------------------------------------------------------------------------------------
// Sending

template <typename T, typename Send>
DeviceSettings::Answer DeviceSettings::sendWith(PendingValue<T> &pending, const T &value, Send send)
{
    // begin comes before the send because SendFailed can be reported from inside trySend, and that
    // report must find the change pending. The copy undoes begin when the client refuses. It also
    // protects an earlier change: a second flip of a switch that meets Busy puts back the first
    // one, whose confirmation is still to come.
    const PendingValue<T> before = pending;
    pending.begin(value);
    const SendResult r = m_client->trySend(send);
    if (r == SendResult::Sent)
        return Answer::Sent;
    pending = before;
    return refusal(r);
}

DeviceSettings::Answer DeviceSettings::setValue(Value which, qint64 v)
{
    // Logs the number as it was asked for, before inRange: 150 is logged although 100 is sent.
    Log::line(QString::asprintf(kValues[which].logLine, double(v)));
    // Checked before the pending test, so a move on a lost connection is not answered with
    // GoesNext.
    if (m_client->isDisconnected())
        return Answer::Disconnected;
    ValueSlot &slot = m_values[which];
    const qint64 value = inRange(which, v);
    // While a command waits for its reply, a drag only records the newer value. With 40 on its way
    // and the slider moved to 70, confirmValue first takes 40 as confirmed and then sends 70.
    if (slot.state.sending()) {
        slot.state.moveTo(value);
        return Answer::GoesNext;
    }
    return sendWith(slot.state, value,
                    [this, &slot, value] { m_client->sendControlWithType(slot.command, qint16(value)); });
}

DeviceSettings::Answer DeviceSettings::stepAngle(int delta)
{
    // Steps wrap at the ends: 355 and a delta of 10 give 5, 0 and a delta of -1 give 359.
    PendingValue<qint64> &angle = m_values[Angle].state;
    Log::line(QStringLiteral("angle=%1 %2 %3")
                  .arg(angle.confirmed())
                  .arg(delta < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                  .arg(qAbs(delta)));
    // From the confirmed angle, not from what a slider shows: a second press before the
    // confirmation meets the command on its way and sends nothing more.
    const qint64 to = DeviceLimits::wrapAngle(angle.confirmed() + delta);
    if (m_client->isDisconnected())
        return Answer::Disconnected;
    // Unlike setValue, a step made meanwhile is dropped, not kept as the next value.
    if (angle.sending())
        return Answer::AlreadyOnItsWay;
    return sendWith(angle, to, [this, to] { m_client->sendControlWithType(SetAngle, qint16(to)); });
}

DeviceSettings::Answer DeviceSettings::setSwitch(Switch which, bool on)
{
    // A switch has no newer value to send next: a second flip while its command is on its way
    // meets a busy client, like any other command.
    const SwitchFacts &f = kSwitches[which];
    return sendWith(m_switches[which].state, on,
                    [this, &f, on] { m_client->sendControlWithType(f.command, f.data(on)); });
}

DeviceSettings::Answer DeviceSettings::setTimer(const TimerSetting &timer, const QDateTime &now)
{
    if (m_client->isDisconnected())
        return Answer::Disconnected;
    // Switching off ignores the times in `timer`: the pending value is closedTimer(), so the
    // confirmation also resets the times.
    if (!timer.open)
        return sendWith(m_timer, closedTimer(), [this] { m_client->sendControlWithType(CloseTimer, 0); });
    // Checks more than the length that sendTimer insists on: "24:00:00" has 8 characters but is
    // refused here for its hour.
    if (!DeviceLimits::isTimeOfDayText(timer.openTime) || !DeviceLimits::isTimeOfDayText(timer.closeTime))
        return Answer::Invalid;
    const QString clock = DeviceLimits::timerDateTimeText(now);
    // Capturing by reference is enough, since trySend runs the function before it returns.
    return sendWith(m_timer, timer,
                    [this, &timer, &clock] { m_client->sendTimer(clock, timer.openTime, timer.closeTime); });
}

DeviceSettings::Answer DeviceSettings::joinNetwork(const QString &name, const QString &password,
                                                   DeviceLimits::WifiProblem *problem)
{
    // 1 means the device is already on a shared network. `problem` is left untouched on this path,
    // so a caller reads it only after Invalid.
    if (Utils::shareInstance()->ModeType == 1)
        return Answer::Unchanged;
    Log::line(QStringLiteral("下位机连接网络"));
    // The input is judged before the connection, so bad input is reported as Invalid even while
    // disconnected. What passes has at most 32 + 63 = 95 bytes, well under the 249 that sendAp2Sta
    // accepts.
    const DeviceLimits::WifiProblem why = DeviceLimits::wifiCredentialsProblem(name, password);
    if (problem)
        *problem = why;
    if (why != DeviceLimits::WifiProblem::None)
        return Answer::Invalid;
    if (m_client->isDisconnected())
        return Answer::Disconnected;
    // trySend makes this check too; made here, it keeps the network name out of the log when the
    // command would be refused.
    if (!m_client->isIdle())
        return Answer::Busy;
    Log::line(QStringLiteral("网络名称：%1").arg(name));
    const SendResult r = m_client->trySend([this, &name, &password] { m_client->sendAp2Sta(name, password); });
    return r == SendResult::Sent ? Answer::Sent : refusal(r);
}

DeviceSettings::Answer DeviceSettings::leaveNetwork()
{
    // Only a device on a shared network has an access point of its own to go back to.
    if (Utils::shareInstance()->ModeType != 1)
        return Answer::Unchanged;
    Log::line(QStringLiteral("准备切换到一般模式"));
    const SendResult r = m_client->trySend([this] { m_client->setSta2Ap(); });
    return r == SendResult::Sent ? Answer::Sent : refusal(r);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

bool DeviceSettings::ownsCommand(qint64 type) const
{
    // Must name each command that this class sends: commandFailed ignores a type missing here, and
    // its pending change would never be put back.
    switch (type) {
    case SetLight:
    case SetVolume:
    case SetAngle:
    case SetBlueTooth:
    case SetAutoStart:
    case SetBreathLamp:
    case OpenTimer:
    case CloseTimer:
    case Ap2Sta:
    case Sta2Ap:
        return true;
    default:
        return false;
    }
}

void DeviceSettings::commandConfirmed(qint64 type, qint64 event)
{
    Q_UNUSED(event);
    // The slots carry their own command, so a number or a switch is found by search; the commands
    // without such a slot are handled in the switch below.
    for (int k = Light; k <= Angle; ++k) {
        if (m_values[k].command == type)
            return confirmValue(Value(k));
    }
    for (int k = BlueTooth; k <= BreathLamp; ++k) {
        if (m_switches[k].command == type)
            return confirmSwitch(Switch(k));
    }
    switch (type) {
    case OpenTimer:
    case CloseTimer:
        confirmTimer(type == OpenTimer);
        break;
    case Ap2Sta:
        Log::line(QStringLiteral("切换到STA模式"));
        confirmNetworkMode(1);
        break;
    case Sta2Ap:
        Log::line(QStringLiteral("切换到AP模式"));
        confirmNetworkMode(0);
        break;
    default:
        break;
    }
}

void DeviceSettings::confirmValue(Value which)
{
    PendingValue<qint64> &state = m_values[which].state;
    // A confirmation that no pending change waits for must not overwrite the status or the stored
    // setting.
    if (!state.sending())
        return;
    // confirm() settles the sent value and hands back a newer one if the slider moved meanwhile.
    const std::optional<qint64> next = state.confirm();
    // The device holds what was sent, whatever a slider shows by now.
    const qint64 value = state.confirmed();
    const auto field = kValues[which].statusField;
    Utils::shareInstance()->changeDeviceStatus([field, value](DeviceStatus &s) { s.*field = value; });
    UserDefaults &defaults = UserDefaults::standard();
    // Stored as decimal text, the form loadValue parses when there is no device status.
    defaults.setObject(QString::number(value), QString::fromLatin1(kValues[which].key));
    defaults.synchronize();
    // Moved again while waiting: the newer value goes now if it can; otherwise it stays asked
    // for, shown and unconfirmed, as any value that could not be sent.
    if (next && !m_client->isDisconnected() && m_client->isIdle()) {
        const qint64 command = m_values[which].command;
        const qint64 v = *next;
        sendWith(state, v, [this, command, v] { m_client->sendControlWithType(command, qint16(v)); });
    }
    // Comes after the follow-up send, so a listener that reads the state sees a newer value
    // already on its way.
    emit valueChanged(which, Change::Confirmed);
}

void DeviceSettings::confirmSwitch(Switch which)
{
    Log::line(QString::fromUtf8(kSwitches[which].logLine));
    PendingValue<bool> &state = m_switches[which].state;
    // Without a command of ours on its way there is nothing to take.
    if (!state.sending())
        return;
    // The state holds the meaning, not the wire word: a breath lamp switched on is stored as true
    // although 0 was sent.
    state.confirm();
    const bool on = state.confirmed();
    const auto field = kSwitches[which].statusField;
    Utils::shareInstance()->changeDeviceStatus([field, on](DeviceStatus &d) { d.*field = on; });
    emit switchChanged(which, Change::Confirmed);
}

void DeviceSettings::confirmTimer(bool open)
{
    Log::line(QString::fromUtf8(open ? "定时开启成功" : "定时关闭成功"));
    // The reply must match the change that waits: a CloseTimer confirmation does not settle a
    // pending change that opens the timer.
    if (!m_timer.sent() || m_timer.sent()->open != open)
        return;
    m_timer.confirm();
    const TimerSetting t = m_timer.confirmed();
    Utils::shareInstance()->changeDeviceStatus([&t](DeviceStatus &d) {
        d.isTimerOpen = t.open;
        d.openTime = t.open ? Time::initWithString(t.openTime) : Time();
        d.closeTime = t.open ? Time::initWithString(t.closeTime) : Time();
    });
    emit timerChanged(Change::Confirmed);
}

void DeviceSettings::confirmNetworkMode(qint64 mode)
{
    // Set before the connection is closed, so that whatever the closing sets off already finds the
    // new mode.
    Utils::shareInstance()->ModeType = mode;
    // The device moves to the other network: this connection is over.
    m_client->disconnectFromServer();
    UserDefaults &defaults = UserDefaults::standard();
    // The stored flag is the reverse of the mode: mode 1, the shared network, is kept as "0", and
    // mode 0 as "1".
    defaults.setObject(mode == 1 ? QStringLiteral("0") : QStringLiteral("1"),
                       QString::fromLatin1(SettingKeys::IsApMode));
    defaults.synchronize();
    emit networkModeChanged(mode);
}

void DeviceSettings::commandFailed(qint64 type, CommandFailure why)
{
    // Also drops -1, the client's idle value, which a lost connection without a command in flight
    // would bring.
    if (!ownsCommand(type))
        return;
    Log::line(QStringLiteral("设置失败"));
    // A command belongs to one slot at most, so the first match ends both loops.
    bool putBack = false;
    for (int k = Light; k <= Angle && !putBack; ++k) {
        if (m_values[k].command == type) {
            // The state is settled before the signal, so a listener that reads it back does not
            // find the failed change still pending.
            m_values[k].state.fail();
            emit valueChanged(Value(k), Change::PutBack);
            putBack = true;
        }
    }
    for (int k = BlueTooth; k <= BreathLamp && !putBack; ++k) {
        if (m_switches[k].command == type) {
            m_switches[k].state.fail();
            emit switchChanged(Switch(k), Change::PutBack);
            putBack = true;
        }
    }
    if (type == OpenTimer || type == CloseTimer) {
        // A failed save leaves the timer on, as it was.
        m_timer.fail();
        emit timerChanged(Change::PutBack);
    }
    // Sent for the network commands too, which have nothing to put back; for the others it follows
    // the PutBack signal.
    emit failed(type, why, failureMessage(why));
}

QString DeviceSettings::failureMessage(CommandFailure why)
{
    switch (why) {
    case CommandFailure::Disconnected:
        return Localize::text("tip_NetworkDisconnect");
    case CommandFailure::Refused:
        return Localize::text("tip_CommandRefused");
    case CommandFailure::NotSent:
        // Shares the closing return, which also serves a value outside the enum.
        break;
    }
    return Localize::text("tip_SendFailed");
}

// Gives the key of a text, not the text itself, and null when nothing is wrong, so the caller
// tests for null before looking it up. An empty name and an empty password share one message.
const char *DeviceSettings::wifiProblemKey(DeviceLimits::WifiProblem problem)
{
    switch (problem) {
    case DeviceLimits::WifiProblem::None:
        return nullptr;
    case DeviceLimits::WifiProblem::EmptyName:
    case DeviceLimits::WifiProblem::EmptyPassword:
        return "tip_NameAndPwdEmpty";
    case DeviceLimits::WifiProblem::NameTooLong:
        return "tip_WifiNameTooLong";
    case DeviceLimits::WifiProblem::PasswordTooLong:
        return "tip_WifiPwdTooLong";
    }
    return nullptr;
}
