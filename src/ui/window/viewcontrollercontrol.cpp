// ViewController: the control client's reports and the window's reaction to each.
#include "ui/window/viewcontroller.h"

#include "ui_ViewController.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/playlist/showplaylistviewcontroller.h"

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

// The settings' confirmations: the window's log line (null where the settings log it) and its
// message, said before the settings take the confirmation.
struct Confirmation
{
    qint64 event;
    const char *log;
    const char *message;
};
constexpr Confirmation kConfirmations[] = {
    {VolumeSet, "设置音量", "tip_SetVolumeSuccess"},    {LightSet, "设置亮度", "tip_SetLightSuccess"},
    {AngleSet, "设置角度", "tip_SetAngleSuccess"},      {AutoStartSet, nullptr, "tip_SetAutoStartSuccess"},
    {BlueToothSet, nullptr, "tip_SetBlueToothSuccess"}, {BreathLampSet, nullptr, "tip_SetBreathLightSuccess"},
    {TimerOpened, nullptr, "tip_OpenTimerSuccess"},     {TimerClosed, nullptr, "tip_CloseTimerSuccess"},
    {Ap2StaDone, nullptr, "tip_SetAP2StaSuccess"},      {Sta2ApDone, nullptr, "tip_SetSta2ApSuccess"},
};

const Confirmation *confirmationOf(qint64 event)
{
    for (const Confirmation &c : kConfirmations) {
        if (c.event == event)
            return &c;
    }
    return nullptr;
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
        // The client forgets the failed command right after this report.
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
    const qint64 command = event == Disconnected ? insSocket->commandInFlight() : -1;
    const bool trying = m_attempt->isTrying();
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
    case PasswordAccepted:
    case PasswordRejected:
        // The attempt takes it; how it ended comes back as attemptEnded, the password dialog as
        // ensurePwdDialog.
        if (event == Connected)
            Log::line(QStringLiteral("连接成功"));
        m_attempt->handleEvent(event);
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
        m_router.route(event, -1);
        // A list that came whole but cannot be read is no up-to-date list.
        if (!insSocket->listIsRead())
            m_ui->textOperationInfo->setText(showPlaylistViewController->listNotReadText());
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
        m_router.route(event, -1);
        break;
    case ListCleared:
        Log::line(QStringLiteral("下位机已经清空列表"));
        setMessage(QStringLiteral("tip_ClearList"));
        m_router.route(event, -1);
        break;
    default:
        // The settings' confirmations: the message, then the settings.
        if (const Confirmation *c = confirmationOf(event)) {
            if (c->log)
                Log::line(QString::fromUtf8(c->log));
            setMessage(QString::fromLatin1(c->message));
            // A change of network mode closes the channel next; the message stays the one worth
            // reading after it.
            if (event == Ap2StaDone || event == Sta2ApDone)
                m_modeChangeMessage = QString::fromLatin1(c->message);
            m_router.route(event, -1);
        }
        break;
    }
    showPlaylistViewController->clientsMayBeIdle();
    readStatusIfPending();
}

void ViewController::commandNotConfirmed(qint64 type)
{
    if (type == GetList) {
        m_ui->textOperationInfo->setText(showPlaylistViewController->listNotReadText());
        return;
    }
    const char *words = commandWords(type);
    if (!words)
        return;
    Log::line(QStringLiteral("The device did not confirm %1").arg(QString::fromLatin1(controlTypeName(type))));
    m_ui->textOperationInfo->setText(Localize::text("txt_CommandNotConfirmed").arg(Localize::text(words)));
    // The device may or may not have done it (a display switched on with its power indicator
    // off): its status record tells. A status that could not be read is not asked for again, or a
    // device that always answers it wrongly would be asked for ever.
    if (type != GetStatus)
        m_statusPending = true;
}

void ViewController::readStatusIfPending()
{
    if (!m_statusPending || insSocket->isDisconnected() || !insSocket->isIdle())
        return;
    m_statusPending = false;
    Log::line(QStringLiteral("The status is read again"));
    insSocket->trySend(GetStatus, 0);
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
    // Handed to the attempt before the connect screen is shown again: showing it starts afresh and
    // forgets the attempt.
    m_attempt->handleEvent(Disconnected, tryingAtReport);
    // The switch empties the message line, so it comes first and the message stays to be read.
    switchToViewController(ContentConnect);
    setMessage(QStringLiteral("tip_InsSocketDisconnect"));
    setViewWithConnectStatus(false);
    utils->playingIndex = -1;
    selectPlayingRow();
    // Whatever stage the attempt was in (also the password step after Connected), it is over.
    connectViewController->endConnectView();
    // Whose command was lost with the channel puts back what it showed.
    m_router.route(Disconnected, commandInFlight);
    // A channel closed after a confirmed change of network mode: what the person needs to read is
    // where the device went, not that the connection closed.
    if (!m_modeChangeMessage.isEmpty()) {
        setMessage(m_modeChangeMessage);
        m_modeChangeMessage.clear();
    }
}

void ViewController::dealCommandFailedWithType(qint64 type, qint64 event)
{
    // The owner of the command puts back what it showed, as it does when the channel drops: a
    // refused or unsent command must not leave a slider or switch in a state the device does not
    // have.
    m_router.route(event, type);
    if (event == ReplyError)
        commandNotConfirmed(type);
    showPlaylistViewController->clientsMayBeIdle();
    readStatusIfPending();
}

void ViewController::attemptEnded(ConnectAttempt::Ending how)
{
    switch (how) {
    case ConnectAttempt::Ending::Connected:
        if (m_attempt->way() == ConnectAttempt::Way::AccessPoint) {
            showPlayListAfterConnecting();
            setMessage(QStringLiteral("tip_InsSocketConnect"));
            connectViewController->endConnectView();
            setViewWithConnectStatus(true);
            return;
        }
        // The device took its password.
        connectViewController->endConnectView();
        setViewWithConnectStatus(true);
        showPlayListAfterConnecting();
        return;
    case ConnectAttempt::Ending::Dropped:
        connectViewController->endConnectView();
        // Said once the window shows the drop: the reaction to it goes on first.
        MainQueue::post([this] { utils->showDialogWithType(InfoDialog, Localize::text("tip_NetworkDisconnect")); },
                        this);
        return;
    case ConnectAttempt::Ending::PasswordRejected:
    case ConnectAttempt::Ending::PasswordInvalid:
        connectViewController->endConnectView();
        utils->showDialogWithType(InfoDialog, Localize::text("tip_PwdError"));
        return;
    case ConnectAttempt::Ending::AlreadyConnected:
        connectViewController->endConnectView();
        utils->showDialogWithType(InfoDialog, Localize::text("tip_DeviceIsConnected"));
        return;
    case ConnectAttempt::Ending::Cancelled:
    case ConnectAttempt::Ending::ClosedDuringPassword:
        connectViewController->endConnectView();
        return;
    }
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
    m_ui->textStorageInfo->setText(Localize::text("txt_StorageInfo") + utils->deviceStorage());
    setPowerImage(utils->IsDeviceRunning);
}
