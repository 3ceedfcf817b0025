// ViewController: the control client's reports and the window's reaction to each.
#include "ui/viewcontroller.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/configviewcontroller.h"
#include "ui/connectviewcontroller.h"
#include "ui/functionviewcontroller.h"
#include "ui/showplaylistviewcontroller.h"

#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

// The reports the window reacts to; every other code is only logged.
constexpr qint64 kReacted[] = {Disconnected,     DeviceOpened,     DeviceClosed, PlayContinued, ListUpdated,
                               StatusReceived,   ItemDeleted,      PlayPaused,   PlayStarted,   ListCleared,
                               PasswordAccepted, PasswordRejected, Ap2StaDone,   Sta2ApDone,    AutoStartSet,
                               BlueToothSet,     BreathLampSet,    VolumeSet,    LightSet,      AngleSet,
                               TimerOpened,      TimerClosed,      Connected};

bool hasReaction(qint64 event)
{
    return std::find(std::begin(kReacted), std::end(kReacted), event) != std::end(kReacted);
}

// The function screen's confirmations and the message each shows before the screen takes it.
const char *functionConfirmation(qint64 event)
{
    switch (event) {
    case AutoStartSet:
        return "tip_SetAutoStartSuccess";
    case BlueToothSet:
        return "tip_SetBlueToothSuccess";
    case BreathLampSet:
        return "tip_SetBreathLightSuccess";
    case TimerOpened:
        return "tip_OpenTimerSuccess";
    case TimerClosed:
        return "tip_CloseTimerSuccess";
    default:
        return nullptr;
    }
}

// The command in a person's words, for "The display did not confirm %1."; null for GetList,
// whose failure says why the list could not be read, and for what is no command.
const char *commandWords(qint64 type)
{
    switch (type) {
    case OpenDevice:
        return "cmd_OpenDevice";
    case CloseDevice:
        return "cmd_CloseDevice";
    case ContinuePlay:
        return "cmd_ContinuePlay";
    case PausePlay:
        return "cmd_PausePlay";
    case PlayIndex:
        return "cmd_PlayIndex";
    case DeleteItem:
        return "cmd_DeleteItem";
    case ClearList:
        return "cmd_ClearList";
    case SetLight:
        return "cmd_SetLight";
    case SetVolume:
        return "cmd_SetVolume";
    case SetAngle:
        return "cmd_SetAngle";
    case SetBlueTooth:
        return "cmd_SetBlueTooth";
    case SetAutoStart:
        return "cmd_SetAutoStart";
    case SetBreathLamp:
        return "cmd_SetBreathLamp";
    case OpenTimer:
        return "cmd_OpenTimer";
    case CloseTimer:
        return "cmd_CloseTimer";
    case Ap2Sta:
        return "cmd_Ap2Sta";
    case Sta2Ap:
        return "cmd_Sta2Ap";
    case GetStatus:
        return "cmd_GetStatus";
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Control events

void ViewController::delegateOfControlSocket(qint64 event)
{
    switch (event) {
    case SendFailed:
    case ReplyError: {
        Log::line(event == SendFailed ? QStringLiteral("发送失败") : QStringLiteral("其他回调"));
        // Nothing else in the window changes, but the screen that sent the command puts back what
        // it showed, as it does when the channel drops: a refused or unsent command must not leave
        // a slider or switch in a state the device does not have.
        const qint64 failed = insSocket->failedIns;
        MainQueue::post([this, failed, event] { dealCommandFailedWithType(failed, event); }, this);
        return;
    }
    default:
        break;
    }
    if (!hasReaction(event)) {
        Log::line(QStringLiteral("其他回调"));
        return;
    }
    // What the client clears right after this report has to be read now: the command that was in
    // flight when the connection dropped, and whether a connection attempt was under way then (the
    // connect screen closes an old connection itself before it starts a new attempt).
    const qint64 command = event == Disconnected ? qint64(insSocket->currentIns) : -1;
    const bool trying = utils->IsTryToConnect;
    // A connection closed because the device streamed bytes at us says so, after the usual message.
    const bool unasked = event == Disconnected && insSocket->socket && insSocket->socket->endedByUnaskedData();
    MainQueue::post(
        [this, event, command, trying, unasked] {
            reactToControlEvent(event, command, trying);
            if (unasked)
                setMessageWithReason(QStringLiteral("tip_InsSocketDisconnect"),
                                     Localize::text("txt_DeviceSentUnasked"));
        },
        this);
}

void ViewController::reactToControlEvent(qint64 event, qint64 commandInFlight, bool tryingAtReport)
{
    switch (event) {
    case Disconnected:
        dealDisconnected(commandInFlight, tryingAtReport);
        break;
    case Connected:
        dealConnected();
        break;
    case DeviceOpened:
    case DeviceClosed: {
        const bool on = event == DeviceOpened;
        Log::line(on ? QStringLiteral("开启设备") : QStringLiteral("关闭设备"));
        setMessage(on ? QStringLiteral("tip_OpenDevice") : QStringLiteral("tip_CloseDevice"));
        setPowerImage(on);
        // Set, not inverted: a doubled or late confirmation can never make image, flag and
        // device disagree.
        utils->IsDeviceRunning = on;
        break;
    }
    case PlayContinued:
    case PlayPaused: {
        const bool playing = event == PlayContinued;
        Log::line(playing ? QStringLiteral("继续播放") : QStringLiteral("暂停播放"));
        setMessage(playing ? QStringLiteral("tip_ContinuePlay") : QStringLiteral("tip_StopPlay"));
        setPlayImage(playing);
        utils->IsPause = !playing;
        break;
    }
    case PlayStarted:
        Log::line(QStringLiteral("开始播放"));
        setMessage(QStringLiteral("tip_StartPlay"));
        utils->IsPause = false;
        setPlayImage(true);
        selectPlayingRow();
        break;
    case ListUpdated:
        showPlaylistViewController->dealWithEvents(GetList);
        // A list that came whole but cannot be read is no up-to-date list.
        if (!insSocket->listIsRead())
            ui.textOperationInfo->setText(showPlaylistViewController->listNotReadText());
        else if (!showPlaylistViewController->downloadWasQuiet())
            setMessage(QStringLiteral("tip_UpdateList"));
        break;
    case StatusReceived:
        m_statusPending = false;
        dealStatusReceived();
        break;
    case ItemDeleted:
        Log::line(QStringLiteral("删除成功"));
        setMessage(QStringLiteral("tip_DeleteItem"));
        break;
    case ListCleared:
        Log::line(QStringLiteral("下位机已经清空列表"));
        setMessage(QStringLiteral("tip_ClearList"));
        showPlaylistViewController->dealWithEvents(ClearList);
        break;
    case PasswordAccepted:
        connectViewController->endConnectView();
        setViewWithConnectStatus(true);
        utils->ModeType = 1;
        showPlayListAfterConnecting();
        break;
    case PasswordRejected:
        connectViewController->endConnectView();
        // The device holds the connection for its password; closing it makes the indicator, the
        // channel and the next attempt agree.
        insSocket->disconnectFromServer();
        utils->showDialogWithType(InfoDialog, Localize::text("tip_PwdError"));
        break;
    case Ap2StaDone:
    case Sta2ApDone: {
        const QString key =
            event == Ap2StaDone ? QStringLiteral("tip_SetAP2StaSuccess") : QStringLiteral("tip_SetSta2ApSuccess");
        setMessage(key);
        // The screen closes the channel next; the message stays the one worth reading after it.
        m_modeChangeMessage = key;
        functionViewController->dealInsSocketEvent(event);
        break;
    }
    case VolumeSet:
        Log::line(QStringLiteral("设置音量"));
        setMessage(QStringLiteral("tip_SetVolumeSuccess"));
        configViewController->dealVolumeEvent();
        break;
    case LightSet:
        Log::line(QStringLiteral("设置亮度"));
        setMessage(QStringLiteral("tip_SetLightSuccess"));
        configViewController->dealLightEvent();
        break;
    case AngleSet:
        Log::line(QStringLiteral("设置角度"));
        setMessage(QStringLiteral("tip_SetAngleSuccess"));
        configViewController->dealAngleEvent();
        break;
    default:
        // The function screen's switch and timer confirmations: the message, then the screen.
        if (const char *message = functionConfirmation(event)) {
            setMessage(QString::fromLatin1(message));
            functionViewController->dealInsSocketEvent(event);
        }
        break;
    }
    showPlaylistViewController->clientsMayBeIdle();
    readStatusIfPending();
}

void ViewController::commandNotConfirmed(qint64 type)
{
    if (type == GetList) {
        ui.textOperationInfo->setText(showPlaylistViewController->listNotReadText());
        return;
    }
    const char *words = commandWords(type);
    if (!words)
        return;
    Log::line(QStringLiteral("The device did not confirm %1").arg(QString::fromLatin1(controlTypeName(type))));
    ui.textOperationInfo->setText(Localize::text("txt_CommandNotConfirmed").arg(Localize::text(words)));
    // The device may or may not have done it (a display switched on with its power indicator
    // off): its status record tells. A status that could not be read is not asked for again, or a
    // device that always answers it wrongly would be asked for ever.
    if (type != GetStatus)
        m_statusPending = true;
}

void ViewController::readStatusIfPending()
{
    if (!m_statusPending || insSocket->isDisconnected() || insSocket->currentIns != -1)
        return;
    m_statusPending = false;
    Log::line(QStringLiteral("The status is read again"));
    insSocket->sendControlWithType(GetStatus, 0);
}

void ViewController::showPlayListAfterConnecting()
{
    // Showing the play-list screen asks for the list; a screen that shows already is asked here.
    const bool showing = currentContentViewType == ContentPlayList;
    switchToViewController(ContentPlayList);
    if (showing)
        showPlaylistViewController->connectionEstablished();
}

void ViewController::dealDisconnected(qint64 commandInFlight, bool tryingAtReport)
{
    Log::line(QStringLiteral("连接失败"));
    // The next connection reads the list and the status anyway.
    m_statusPending = false;
    // Whether this drop ended an attempt has to be known before the connect screen is shown again:
    // showing it starts afresh and forgets the attempt.
    const bool endedAttempt = tryingAtReport && utils->IsTryToConnect;
    // The switch empties the message line, so it comes first and the message stays to be read.
    switchToViewController(ContentConnect);
    setMessage(QStringLiteral("tip_InsSocketDisconnect"));
    setViewWithConnectStatus(false);
    utils->playingIndex = -1;
    selectPlayingRow();
    // Whatever stage the attempt was in (also the password step after Connected), it is over.
    connectViewController->endConnectView();
    if (endedAttempt) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_NetworkDisconnect"));
        utils->IsTryToConnect = false;
    }
    dealDisConnectEventWithType(commandInFlight);
    // A channel closed after a confirmed change of network mode: what the person needs to read is
    // where the device went, not that the connection closed.
    if (!m_modeChangeMessage.isEmpty()) {
        setMessage(m_modeChangeMessage);
        m_modeChangeMessage.clear();
    }
}

void ViewController::dealDisConnectEventWithType(qint64 type)
{
    setMessage(QStringLiteral("tip_InsSocketDisconnect"));
    switch (type) {
    case Ap2Sta:
    case Sta2Ap:
    case SetAutoStart:
    case SetBlueTooth:
    case SetBreathLamp:
    case OpenTimer:
    case CloseTimer:
        functionViewController->dealInsSocketDisconnectEvent(type);
        break;
    case SetVolume:
        configViewController->dealVolumeErrorEvent();
        break;
    case SetLight:
        configViewController->dealLightErrorEvent();
        break;
    case SetAngle:
        configViewController->dealAngleErrorEvent();
        break;
    case DeleteItem:
        showPlaylistViewController->commandFailed(type);
        break;
    default:
        break;
    }
}

void ViewController::dealCommandFailedWithType(qint64 type, qint64 event)
{
    switch (type) {
    case Ap2Sta:
    case Sta2Ap:
    case SetAutoStart:
    case SetBlueTooth:
    case SetBreathLamp:
    case OpenTimer:
    case CloseTimer:
        functionViewController->dealCommandFailed(type, event);
        break;
    case SetVolume:
    case SetLight:
    case SetAngle:
        configViewController->dealCommandFailed(type, event);
        break;
    case DeleteItem:
        showPlaylistViewController->commandFailed(type);
        break;
    default:
        break;
    }
    if (event == ReplyError)
        commandNotConfirmed(type);
    showPlaylistViewController->clientsMayBeIdle();
    readStatusIfPending();
}

void ViewController::dealConnected()
{
    Log::line(QStringLiteral("连接成功"));
    if (connectViewController->attemptIsApMode()) {
        showPlayListAfterConnecting();
        setMessage(QStringLiteral("tip_InsSocketConnect"));
        connectViewController->endConnectView();
        utils->IsTryToConnect = false;
        setViewWithConnectStatus(true);
        // Reached through the device's own access point.
        utils->ModeType = 0;
        return;
    }
    utils->IsTryToConnect = false;
    ensurePwdDialog();
}

void ViewController::dealStatusReceived()
{
    Log::line(QStringLiteral("获取状态信息"));
    QString title = utils->appName + utils->version;
    if (utils->isHaveVersion)
        title = QStringLiteral("%1%2  B%3.%4  C%5.%6")
                    .arg(utils->appName, utils->version)
                    .arg(utils->BaseVersion0.load())
                    .arg(utils->BaseVersion1.load())
                    .arg(utils->CoreVersion0.load())
                    .arg(utils->CoreVersion1.load());
    window()->setWindowTitle(title);
    ui.textStorageInfo->setText(Localize::text("txt_StorageInfo") + utils->deviceStorage());
    setPowerImage(utils->IsDeviceRunning);
}
