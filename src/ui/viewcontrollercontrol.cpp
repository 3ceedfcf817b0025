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
    case Disconnected:
    case DeviceOpened:
    case DeviceClosed:
    case PlayContinued:
    case ListUpdated:
    case StatusReceived:
    case ItemDeleted:
    case PlayPaused:
    case PlayStarted:
    case ListCleared:
    case PasswordAccepted:
    case PasswordRejected:
    case Ap2StaDone:
    case Sta2ApDone:
    case AutoStartSet:
    case BlueToothSet:
    case BreathLampSet:
    case VolumeSet:
    case LightSet:
    case AngleSet:
    case TimerOpened:
    case TimerClosed:
    case Connected:
        break;
    default:
        Log::line(QStringLiteral("其他回调"));
        return;
    }
    // What the client clears right after this report has to be read now: the command that was in
    // flight when the connection dropped, and whether a connection attempt was under way then (the
    // connect screen closes an old connection itself before it starts a new attempt).
    const qint64 command = event == Disconnected ? qint64(insSocket->currentIns) : -1;
    const bool trying = utils->IsTryToConnect;
    MainQueue::post([this, event, command, trying] { reactToControlEvent(event, command, trying); }, this);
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
        Log::line(QStringLiteral("开启设备"));
        setMessage(QStringLiteral("tip_OpenDevice"));
        setPowerImage(true);
        // Set, not inverted: a doubled or late confirmation can never make image, flag and
        // device disagree.
        utils->IsDeviceRunning = true;
        break;
    case DeviceClosed:
        Log::line(QStringLiteral("关闭设备"));
        setMessage(QStringLiteral("tip_CloseDevice"));
        setPowerImage(false);
        utils->IsDeviceRunning = false;
        break;
    case PlayContinued:
        Log::line(QStringLiteral("继续播放"));
        setMessage(QStringLiteral("tip_ContinuePlay"));
        setPlayImage(true);
        utils->IsPause = false;
        break;
    case PlayPaused:
        Log::line(QStringLiteral("暂停播放"));
        setMessage(QStringLiteral("tip_StopPlay"));
        setPlayImage(false);
        utils->IsPause = true;
        break;
    case PlayStarted:
        Log::line(QStringLiteral("开始播放"));
        setMessage(QStringLiteral("tip_StartPlay"));
        utils->IsPause = false;
        setPlayImage(true);
        selectPlayingRow();
        break;
    case ListUpdated:
        showPlaylistViewController->dealWithEvents(GetList);
        setMessage(QStringLiteral("tip_UpdateList"));
        break;
    case StatusReceived:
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
    case AutoStartSet:
        setMessage(QStringLiteral("tip_SetAutoStartSuccess"));
        functionViewController->dealInsSocketEvent(event);
        break;
    case BlueToothSet:
        setMessage(QStringLiteral("tip_SetBlueToothSuccess"));
        functionViewController->dealInsSocketEvent(event);
        break;
    case BreathLampSet:
        setMessage(QStringLiteral("tip_SetBreathLightSuccess"));
        functionViewController->dealInsSocketEvent(event);
        break;
    case TimerOpened:
        setMessage(QStringLiteral("tip_OpenTimerSuccess"));
        functionViewController->dealInsSocketEvent(event);
        break;
    case TimerClosed:
        setMessage(QStringLiteral("tip_CloseTimerSuccess"));
        functionViewController->dealInsSocketEvent(event);
        break;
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
        break;
    }
    showPlaylistViewController->clientsMayBeIdle();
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
    showPlaylistViewController->clientsMayBeIdle();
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
