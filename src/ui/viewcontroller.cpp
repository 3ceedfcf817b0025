#include "ui/viewcontroller.h"

#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/configviewcontroller.h"
#include "ui/connectviewcontroller.h"
#include "ui/functionviewcontroller.h"
#include "ui/images.h"
#include "ui/showplaylistviewcontroller.h"

#include <QPushButton>

#include <algorithm>
#include <QStyle>
#include <QStackedLayout>

ViewController::ViewController(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    viewDidLoad();
}

ViewController::~ViewController()
{
    // The clients outlive the window: they must not report to it once it is gone.
    if (insSocket && insSocket->delegate == this)
        insSocket->delegate = nullptr;
    if (fileSocket && fileSocket->delegate == this)
        fileSocket->delegate = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ViewController::viewDidLoad()
{
    initData();
    initViewController();
    connectViewController->delegate = this;
    showPlaylistViewController->delegate = this;
    configViewController->delegate = this;
    functionViewController->delegate = this;
    initUI();
    switchToViewController(ContentConnect);
}

void ViewController::initData()
{
    utils = Utils::shareInstance();
    utils->InitDefault();
    initSocket();
    ui.textOperationInfo->clear();
}

void ViewController::initSocket()
{
    insSocket = controlSocket::shareInstance();
    insSocket->delegate = this;
    insSocket->initSocket();
    fileSocket = FileSocket::shareInstance();
    fileSocket->delegate = this;
    fileSocket->initSocket();
}

void ViewController::initViewController()
{
    m_contentStack = new QStackedLayout(ui.ContentView);
    m_contentStack->setContentsMargins(0, 0, 0, 0);
    connectViewController = new ConnectViewController(ui.ContentView);
    showPlaylistViewController = new ShowPlaylistViewController(ui.ContentView);
    configViewController = new ConfigViewController(ui.ContentView);
    functionViewController = new FunctionViewController(ui.ContentView);
    for (QWidget *screen : {static_cast<QWidget *>(connectViewController), static_cast<QWidget *>(showPlaylistViewController),
                            static_cast<QWidget *>(configViewController), static_cast<QWidget *>(functionViewController)})
        m_contentStack->addWidget(screen);
}

void ViewController::initUI()
{
    // The menu: a title, an icon and a name a screen reader says (the title alone names the
    // screen, not what pressing it does).
    struct MenuButton
    {
        QPushButton *button;
        const char *title;
        const char *accessible;
        const char *image;
        qint64 screen;
        const char *log;
    };
    const MenuButton menu[] = {
        {ui.btnConnect, "btn_Connect", "acc_ConnectScreen", "menu_Connect", ContentConnect, "点击了Connect"},
        {ui.btnPlayList, "btn_PlayList", "acc_PlayListScreen", "menu_PlayList", ContentPlayList, "点击了PlayList"},
        {ui.btnFunction, "btn_Function", "acc_FunctionScreen", "menu_Function", ContentFunction, "点击了Function"},
        {ui.btnConfiguration, "btn_Configuration", "acc_ConfigurationScreen", "menu_Configuration",
         ContentConfiguration, "点击了Configuration"},
    };
    for (const MenuButton &m : menu) {
        m.button->setText(Localize::text(m.title));
        m.button->setAccessibleName(Localize::text(m.accessible));
        m.button->setIcon(Images::icon(QString::fromLatin1(m.image)));
        const qint64 screen = m.screen;
        const QString log = QString::fromUtf8(m.log);
        connect(m.button, &QPushButton::clicked, this, [this, screen, log] {
            Log::line(log);
            switchToViewController(screen);
        });
    }
    const std::pair<QPushButton *, const char *> unsupported[] = {
        {ui.btnLive, "点击了Live"}, {ui.btnVideoStore, "点击了VideoStore"}, {ui.btnTools, "点击了Tools"}};
    for (const auto &[button, log] : unsupported) {
        const QString line = QString::fromUtf8(log);
        connect(button, &QPushButton::clicked, this, [line] { Log::line(line); });
    }
    ui.btnLive->setText(Localize::text("btn_Live"));
    ui.btnVideoStore->setText(Localize::text("btn_VideoStore"));
    ui.btnTools->setText(Localize::text("btn_Tools"));

    // The playback bar: images only, so each button carries its name for a screen reader.
    ui.btnPower->setAccessibleName(Localize::text("acc_Power"));
    ui.btnPlayVideo->setAccessibleName(Localize::text("acc_PlayPause"));
    ui.btnLastVideo->setAccessibleName(Localize::text("acc_Previous"));
    ui.btnNextVideo->setAccessibleName(Localize::text("acc_Next"));
    for (QPushButton *b : {ui.btnPower, ui.btnPlayVideo, ui.btnLastVideo, ui.btnNextVideo})
        b->setToolTip(b->accessibleName());
    setPowerImage(false);
    setPlayImage(false);
    ui.btnLastVideo->setIcon(Images::icon(QStringLiteral("mainView_LastVideo")));
    ui.btnNextVideo->setIcon(Images::icon(QStringLiteral("mainView_NextVideo")));
    connect(ui.btnPower, &QPushButton::clicked, this, &ViewController::clickPowerBtn);
    connect(ui.btnPlayVideo, &QPushButton::clicked, this, &ViewController::clickPlayVideoBtn);
    connect(ui.btnLastVideo, &QPushButton::clicked, this, &ViewController::clickLastVideoBtn);
    connect(ui.btnNextVideo, &QPushButton::clicked, this, &ViewController::clickNextVideoBtn);

    // The indicator shows "not connected" until the first connection event.
    ui.imageConnectStatus->setAccessibleName(Localize::text("acc_Connection"));
    ui.imageConnectStatus->setPixmap(Images::pixmap(QStringLiteral("mainView_ConnectFailed"), QSize(22, 22), devicePixelRatioF()));
    ui.imageConnectStatus->setAccessibleDescription(Localize::text("txt_ConnectStatus_NO"));
    ui.textConnectStatus->setText(Localize::text("txt_ConnectStatus_NO"));
    ui.textStorageInfo->clear();
    hideUnsupportViews();
}

void ViewController::hideUnsupportViews()
{
    ui.btnLive->hide();
    ui.btnTools->hide();
    ui.btnVideoStore->hide();
}

// ---------------------------------------------------------------------------------------------
// Screens

void ViewController::switchToViewController(qint64 type)
{
    ui.textOperationInfo->clear();
    if (type == currentContentViewType)
        return;
    BaseViewController *screen = nullptr;
    switch (type) {
    case ContentConnect:
        screen = connectViewController;
        break;
    case ContentPlayList:
        screen = showPlaylistViewController;
        break;
    case ContentFunction:
        screen = functionViewController;
        break;
    case ContentConfiguration:
        screen = configViewController;
        break;
    default:
        return;
    }
    currentContentViewType = type;
    if (auto *shown = qobject_cast<BaseViewController *>(m_contentStack->currentWidget()))
        shown->disappear();
    m_contentStack->setCurrentWidget(screen);
    updateMenuChecks();
    screen->appear();
}

void ViewController::updateMenuChecks()
{
    // Marked for the eye (the style sheet) and for a screen reader (the description), not as a
    // checked state: the buttons switch screens, they do not toggle anything.
    const std::pair<QPushButton *, qint64> menu[] = {{ui.btnConnect, ContentConnect},
                                                     {ui.btnPlayList, ContentPlayList},
                                                     {ui.btnFunction, ContentFunction},
                                                     {ui.btnConfiguration, ContentConfiguration}};
    for (const auto &[button, screen] : menu) {
        const bool current = screen == currentContentViewType;
        if (button->property("current").toBool() == current && !button->accessibleDescription().isNull())
            continue;
        button->setProperty("current", current);
        button->setAccessibleDescription(current ? Localize::text("acc_CurrentScreen") : QString(""));
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void ViewController::setViewWithConnectStatus(bool connected)
{
    const QString image = connected ? QStringLiteral("mainView_ConnectOK") : QStringLiteral("mainView_ConnectFailed");
    const QString text = Localize::text(connected ? "txt_ConnectStatus_YES" : "txt_ConnectStatus_NO");
    ui.imageConnectStatus->setPixmap(Images::pixmap(image, QSize(22, 22), devicePixelRatioF()));
    ui.imageConnectStatus->setAccessibleDescription(text);
    ui.textConnectStatus->setText(text);
}

void ViewController::setMessage(const QString &key)
{
    ui.textOperationInfo->setText(key.isEmpty() ? QString() : Localize::text(key));
}

void ViewController::setPowerImage(bool on)
{
    ui.btnPower->setIcon(Images::icon(on ? QStringLiteral("mainView_PowerBtn_On") : QStringLiteral("mainView_PowerBtn_Off")));
}

void ViewController::setPlayImage(bool playing)
{
    // While it plays the button offers to pause, and the other way round.
    ui.btnPlayVideo->setIcon(Images::icon(playing ? QStringLiteral("mainView_StopVideo") : QStringLiteral("mainView_PlayVideo")));
}

void ViewController::selectPlayingRow()
{
    showPlaylistViewController->selectRow(utils->playingIndex);
}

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
        const QString key = event == Ap2StaDone ? QStringLiteral("tip_SetAP2StaSuccess") : QStringLiteral("tip_SetSta2ApSuccess");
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

// ---------------------------------------------------------------------------------------------
// Messages from the screens

void ViewController::delegateOfInfo(const QString &info)
{
    MainQueue::post(
        [this, info] {
            Log::line(QStringLiteral("提示信息"));
            ui.textOperationInfo->setText(info);
        },
        this);
}

// ---------------------------------------------------------------------------------------------
// Playback and power

void ViewController::clickPowerBtn()
{
    Log::line(QStringLiteral("发送指令：点击开关"));
    if (insSocket->currentIns != -1) {
        Log::line(QStringLiteral("指令过快"));
        return;
    }
    insSocket->sendControlWithType(utils->IsDeviceRunning ? CloseDevice : OpenDevice, 0);
}

void ViewController::clickPlayVideoBtn()
{
    Log::line(QStringLiteral("点击了PlayVideo"));
    if (insSocket->currentIns != -1) {
        Log::line(QStringLiteral("指令过快"));
        return;
    }
    if (utils->IsPause) {
        Log::line(QStringLiteral("点击继续播放"));
        insSocket->sendControlWithType(ContinuePlay, 0);
    } else {
        Log::line(QStringLiteral("点击暂停播放"));
        insSocket->sendControlWithType(PausePlay, 0);
    }
}

void ViewController::clickLastVideoBtn()
{
    Log::line(QStringLiteral("点击了LastVideo"));
    const qint64 count = showPlaylistViewController->itemCount();
    if (count == 0) {
        Log::line(QStringLiteral("列表为空"));
        return;
    }
    // Sending while another command waits for its reply would replace that command.
    if (insSocket->currentIns != -1) {
        Log::line(QStringLiteral("指令过快"));
        return;
    }
    qint64 i = utils->playingIndex;
    if (i == -1)
        return;
    // A row that is no longer on the list (it got shorter) counts as the last row.
    if (i >= count)
        i = count - 1;
    if (i == 0)
        i = count;
    insSocket->sendControlWithType(PlayIndex, qint16(i - 1));
    utils->playingIndex = i - 1;
}

void ViewController::clickNextVideoBtn()
{
    Log::line(QStringLiteral("点击了NextVideo"));
    const qint64 count = showPlaylistViewController->itemCount();
    if (count == 0) {
        Log::line(QStringLiteral("列表为空"));
        return;
    }
    if (insSocket->currentIns != -1) {
        Log::line(QStringLiteral("指令过快"));
        return;
    }
    qint64 i = utils->playingIndex;
    if (i == -1)
        return;
    if (i >= count)
        i = count - 1;
    const qint64 next = i == count - 1 ? 0 : i + 1;
    insSocket->sendControlWithType(PlayIndex, qint16(next));
    utils->playingIndex = next;
}

void ViewController::ensurePwdDialog()
{
    utils->showDialogWithType(
        InputDialog, Localize::text("tip_EnsurePwd"), [this] { okAction(); }, [this] { clickToCancel(); },
        DialogInput{Localize::text("acc_DevicePassword"), true});
}

void ViewController::okAction()
{
    // The input of this dialog: nothing else can have opened one meanwhile (the main queue is held
    // while a dialog is answered).
    const QString text = utils->dialogWC ? utils->dialogWC->getInput() : QString();
    if (text.size() != 8) {
        insSocket->disconnectFromServer();
        connectViewController->endConnectView();
        utils->showDialogWithType(InfoDialog, Localize::text("tip_PwdError"));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    if (insSocket->isDisconnected()) {
        // The connection went while the person was typing: say so, not that the password was wrong.
        insSocket->disconnectFromServer();
        connectViewController->endConnectView();
        utils->showDialogWithType(InfoDialog, Localize::text("tip_NetworkDisconnect"));
        return;
    }
    insSocket->changeToNetWork(bytes);
}

void ViewController::clickToCancel()
{
    insSocket->disconnectFromServer();
    connectViewController->endConnectView();
    utils->dialogWC.reset();
}

// ---------------------------------------------------------------------------------------------
// File events (shown by the play-list screen)

void ViewController::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    QString listMessage;
    switch (type) {
    case FileUploaded:
    case FileWritten:
    case UploadFailed:
    case FileChannelLost:
    case AckTimedOut:
    case TranscodeStarted:
    case TranscodeFinished:
        break;
    case ListSent:
        // The client still names the list it wrote, and forgets it right after this report.
        if (fileSocket->currentIns == SendSortedList) {
            Log::line(QStringLiteral("列表排序成功"));
            listMessage = Localize::text("tip_SortList");
        } else if (fileSocket->currentIns == SendTimesList) {
            Log::line(QStringLiteral("次数设置成功"));
            listMessage = Localize::text("tip_SetTimes");
        }
        break;
    default:
        Log::line(QStringLiteral("未处理的fileSokcet回调"));
        return;
    }
    const QString reason = fileSocket->failureReason;
    MainQueue::post([this, data, type, listMessage, reason] { reactToFileEvent(data, type, listMessage, reason); }, this);
}

void ViewController::reactToFileEvent(const std::optional<fileInfo> &data, qint64 type, const QString &listMessage,
                                      const QString &reason)
{
    ShowPlaylistViewController *screen = showPlaylistViewController;
    switch (type) {
    case FileUploaded:
        Log::line(QStringLiteral("文件上传成功"));
        setMessage(QStringLiteral("tip_UploadSuccess"));
        screen->setProgressShown(false);
        if (data)
            screen->dealSendFileEvent(*data);
        break;
    case FileWritten:
        Log::line(QStringLiteral("上传完毕，等待返回数据验证"));
        break;
    case UploadFailed:
    case AckTimedOut:
        Log::line(QStringLiteral("上传失败"));
        setMessageWithReason(QStringLiteral("tip_UploadFailed"), reason);
        screen->setProgressShown(false);
        screen->fileOperationFailed();
        break;
    case FileChannelLost:
        Log::line(QStringLiteral("fileSocket断开"));
        setMessageWithReason(QStringLiteral("tip_FileSocketDiconnect"), reason);
        screen->setProgressShown(false);
        screen->fileOperationFailed();
        break;
    case ListSent:
        ui.textOperationInfo->setText(listMessage);
        screen->listSent();
        screen->dealWithEvents(SendSortedList);
        break;
    case TranscodeStarted:
        Log::line(QStringLiteral("正在转码文件"));
        setMessage(QStringLiteral("tip_TranslatingFile"));
        break;
    case TranscodeFinished:
        Log::line(QStringLiteral("正在上传文件"));
        if (m_jobFiles > 1)
            ui.textOperationInfo->setText(
                Localize::text("txt_UploadingFileOfJob").arg(m_jobName).arg(m_jobIndex + 1).arg(m_jobFiles));
        else
            setMessage(QStringLiteral("tip_UploadingFile"));
        screen->dealProgressEvent(0.0);
        screen->setProgressShown(true);
        break;
    default:
        break;
    }
    // Whenever a file event leaves the client idle, no bar is left behind.
    if (fileSocket->currentIns == -1)
        screen->setProgressShown(false);
    screen->clientsMayBeIdle();
}

void ViewController::setMessageWithReason(const QString &key, const QString &reason)
{
    const QString text = Localize::text(key);
    ui.textOperationInfo->setText(reason.isEmpty() ? text : Localize::text("txt_MessageWithReason").arg(text, reason));
}

void ViewController::getProgressOfFile(float progress)
{
    // Called for every 4096-byte slice, up to a hundred thousand times a second: keep the latest
    // value, and let the bar take it at most once per displayed frame.
    m_progress.store(progress, std::memory_order_relaxed);
    if (progress >= 1.0f) {
        // The last step is always shown, before the acknowledgement hides the bar.
        MainQueue::post([this] { flushProgress(); }, this);
        return;
    }
    if (m_progressPosted.exchange(true))
        return;
    MainQueue::postAfter(16, [this] { flushProgress(); }, this);
}

void ViewController::flushProgress()
{
    m_progressPosted = false;
    // A value that comes after the file has ended belongs to no bar.
    if (!showPlaylistViewController->ui.fileProgress->isHidden())
        showPlaylistViewController->dealProgressEvent(double(m_progress.load(std::memory_order_relaxed)));
}

void ViewController::fileJobStarted(qint64 fileCount)
{
    MainQueue::post(
        [this, fileCount] {
            m_jobFiles = fileCount;
            m_jobIndex = 0;
            m_jobName.clear();
            showPlaylistViewController->jobStarted();
        },
        this);
}

void ViewController::fileStarted(qint64 index, qint64 count, const QString &name)
{
    MainQueue::post(
        [this, index, count, name] {
            m_jobIndex = index;
            m_jobFiles = count;
            m_jobName = name;
        },
        this);
}

void ViewController::transcodeProgress(qint64 index, double fraction)
{
    // ffmpeg tells how far it is about twice a second: each report may reach the window.
    MainQueue::post(
        [this, index, fraction] {
            if (index != m_jobIndex || m_jobName.isEmpty())
                return;
            const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100.0);
            if (m_jobFiles > 1)
                ui.textOperationInfo->setText(Localize::text("txt_TranscodingFileOfJob")
                                                  .arg(m_jobName)
                                                  .arg(percent)
                                                  .arg(m_jobIndex + 1)
                                                  .arg(m_jobFiles));
            else
                ui.textOperationInfo->setText(Localize::text("txt_TranscodingFile").arg(m_jobName).arg(percent));
        },
        this);
}

void ViewController::fileJobEnded(const FileJobSummary &summary)
{
    MainQueue::post(
        [this, summary] {
            showPlaylistViewController->jobEnded();
            if (summary.cancelled)
                ui.textOperationInfo->setText(
                    Localize::text("txt_JobCancelled").arg(summary.acknowledged).arg(summary.files));
            // A job of one file has said how it ended already, with the reason of a failure.
            else if (summary.files > 1 && summary.acknowledged < summary.files)
                ui.textOperationInfo->setText(Localize::text("txt_JobDoneWithFailures")
                                                  .arg(summary.acknowledged)
                                                  .arg(summary.files)
                                                  .arg(summary.files - summary.acknowledged));
            else if (summary.files > 1)
                ui.textOperationInfo->setText(Localize::text("txt_JobDone").arg(summary.acknowledged).arg(summary.files));
            m_jobFiles = 0;
            m_jobName.clear();
            showPlaylistViewController->clientsMayBeIdle();
        },
        this);
}
