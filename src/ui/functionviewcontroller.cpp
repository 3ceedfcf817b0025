#include "ui/functionviewcontroller.h"

#include "control/controlsocket.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "ui/toggleswitch.h"
#include "ui/wifiview.h"

namespace {
// The limits of Wi-Fi itself: a network name of at most 32 bytes, a passphrase of at most 63.
constexpr qsizetype kMaxSsidBytes = 32;
constexpr qsizetype kMaxPassphraseBytes = 63;
} // namespace

FunctionViewController::FunctionViewController(QWidget *parent) : BaseViewController(parent)
{
    ui.setupUi(this);
    m_switches = {{
        {ui.blueToothSwitch, &isBlueTooth, SetBlueTooth, &DeviceLimits::switchData, &DeviceStatus::isBlueTooth,
         "蓝牙设置成功", std::nullopt},
        {ui.autoStartSwitch, &isAutoStart, SetAutoStart, &DeviceLimits::switchData, &DeviceStatus::isAutoStart,
         "上电启动设置成功", std::nullopt},
        {ui.breathLightSwitch, &isBreathLight, SetBreathLamp, &DeviceLimits::breathLampData,
         &DeviceStatus::isBreathLight, "呼吸灯设置成功", std::nullopt},
    }};

    const std::pair<QLabel *, const char *> texts[] = {
        {ui.labelTimerTitle, "txt_TimerTitle"},
        {ui.labelOpenTime, "txt_OpenTime"},
        {ui.labelCloseTime, "txt_CloseTime"},
        {ui.labelTimerSwitch, "txt_TimerSwitch"},
        {ui.labelSwitchTitle, "txt_SwitchTitle"},
        {ui.labelBlueTooth, "txt_BlueTooth"},
        {ui.labelAutoStart, "txt_AutoStart"},
        {ui.labelBreathLamp, "txt_BreathLamp"},
        {ui.labelNetworkTitle, "txt_NetworkTitle"},
        {ui.labelNetworkHint, "txt_NetworkHint"},
        {ui.labelApHint, "txt_ApHint"},
    };
    for (const auto &[label, key] : texts)
        label->setText(Localize::text(key));
    ui.timerSaveBtn->setText(Localize::text("btn_SaveTimer"));
    ui.disconnectInternetBtn->setText(Localize::text("btn_BackToAccessPoint"));

    ui.timerSwitch->setAccessibleName(Localize::text("acc_Timer"));
    ui.blueToothSwitch->setAccessibleName(Localize::text("acc_BlueTooth"));
    ui.autoStartSwitch->setAccessibleName(Localize::text("acc_AutoStart"));
    ui.breathLightSwitch->setAccessibleName(Localize::text("acc_BreathLamp"));
    ui.timerSaveBtn->setAccessibleName(Localize::text("acc_SaveTimer"));
    ui.disconnectInternetBtn->setAccessibleName(Localize::text("acc_BackToAccessPoint"));
    ui.openTimerView->setTimeName(Localize::text("acc_OpenTime"));
    ui.closeTimerView->setTimeName(Localize::text("acc_CloseTime"));
    ui.labelTimerSwitch->setBuddy(ui.timerSwitch);
    ui.labelBlueTooth->setBuddy(ui.blueToothSwitch);
    ui.labelAutoStart->setBuddy(ui.autoStartSwitch);
    ui.labelBreathLamp->setBuddy(ui.breathLightSwitch);
    ui.labelOpenTime->setBuddy(ui.openTimerView->ui.TextH1);
    ui.labelCloseTime->setBuddy(ui.closeTimerView->ui.TextH1);
    ui.timerSaveBtn->hide();

    connect(ui.timerSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::clickToSwitchTimer);
    connect(ui.blueToothSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBlueTooth);
    connect(ui.autoStartSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchAutoStart);
    connect(ui.breathLightSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBreathLamp);
    connect(ui.timerSaveBtn, &QPushButton::clicked, this, &FunctionViewController::clickToSaveTimer);
    connect(ui.disconnectInternetBtn, &QPushButton::clicked, this, &FunctionViewController::clickToDisconnectInternet);
    connect(ui.wifiView, &WifiView::wifiUnavailable, this, &FunctionViewController::wifiUnavailable);
}

// ---------------------------------------------------------------------------------------------
// Set-up and loading

void FunctionViewController::initData()
{
    BaseViewController::initData();
    ui.wifiView->setTarget([this] { clickToConnectInternet(); });
    // No default times yet: until the timer is switched on from here, every edit counts as a change.
    ui.openTimerView->delegate = this;
    ui.closeTimerView->delegate = this;
    ui.openTimerView->setDefaultTime(QString());
    ui.closeTimerView->setDefaultTime(QString());
    ui.openTimerView->setTimeTag(1);
    ui.closeTimerView->setTimeTag(2);
}

void FunctionViewController::initUI()
{
    // The dividers' colour and the buttons' white centred titles come from the window's style sheet.
}

void FunctionViewController::viewWillAppear()
{
    BaseViewController::viewWillAppear();
    initWidget();
}

void FunctionViewController::initWidget()
{
    const auto status = utils->deviceStatus();
    for (SwitchFamily &s : m_switches) {
        *s.confirmed = status && (*status).*s.statusField;
        s.toggle->setState(*s.confirmed);
    }
    isTimerOpen = status && status->isTimerOpen;
    ui.timerSwitch->setState(isTimerOpen);
    ui.openTimerView->setTimer(status ? status->openTime : Time());
    ui.closeTimerView->setTimer(status ? status->closeTime : Time());
    ui.timerSaveBtn->hide();
    m_wifiReasonSaid.clear();
    ui.wifiView->refreshNetworks();
}

QString FunctionViewController::getCurrentTimes() const
{
    const QString now = DeviceLimits::timerDateTimeText(clock());
    Log::line(QStringLiteral("currentTimeString =  %1").arg(now));
    return now;
}

// ---------------------------------------------------------------------------------------------
// The three switches

void FunctionViewController::switchBlueTooth()
{
    flipSwitch(BlueTooth);
}

void FunctionViewController::switchAutoStart()
{
    flipSwitch(AutoStart);
}

void FunctionViewController::switchBreathLamp()
{
    flipSwitch(BreathLamp);
}

void FunctionViewController::flipSwitch(Switch which)
{
    SwitchFamily &s = m_switches[which];
    // From the confirmed state, not from the switch: it has flipped already.
    const bool wanted = !*s.confirmed;
    if (insSocket->isDisconnected()) {
        s.toggle->setState(*s.confirmed);
        refusedDisconnected();
        return;
    }
    if (insSocket->currentIns != -1) {
        s.toggle->setState(*s.confirmed);
        refusedBusy();
        return;
    }
    s.sent = wanted;
    insSocket->sendControlWithType(s.command, s.data(wanted));
}

void FunctionViewController::confirmSwitch(Switch which)
{
    SwitchFamily &s = m_switches[which];
    Log::line(QString::fromUtf8(s.logLine));
    // The device took what was sent; without a command of ours on its way there is nothing to take.
    if (!s.sent)
        return;
    const bool on = *s.sent;
    s.sent.reset();
    *s.confirmed = on;
    const auto field = s.statusField;
    utils->changeDeviceStatus([field, on](DeviceStatus &d) { d.*field = on; });
    s.toggle->setState(on);
}

// ---------------------------------------------------------------------------------------------
// The timer

bool FunctionViewController::timesAreTimesOfDay()
{
    if (TimerView::isTimeOfDay(openTime) && TimerView::isTimeOfDay(closeTime))
        return true;
    utils->showDialogWithType(InfoDialog, Localize::text("tip_TimerTimeInvalid"));
    return false;
}

void FunctionViewController::clickToSwitchTimer()
{
    const bool on = ui.timerSwitch->state();
    if (insSocket->isDisconnected()) {
        ui.timerSwitch->setState(!on);
        refusedDisconnected();
        return;
    }
    ui.timerSaveBtn->hide();
    if (on) {
        openTime = ui.openTimerView->getTimerString();
        closeTime = ui.closeTimerView->getTimerString();
        if (!timesAreTimesOfDay()) {
            ui.timerSwitch->setState(false);
            return;
        }
    }
    if (insSocket->currentIns != -1) {
        // Put back like the other switches: the switch never shows what the device does not have.
        ui.timerSwitch->setState(!on);
        updateSaveButton();
        refusedBusy();
        return;
    }
    if (on) {
        sendOpenTimer();
    } else {
        m_timerSent = TimerRequest{false, QString(), QString()};
        insSocket->sendControlWithType(CloseTimer, 0);
    }
}

void FunctionViewController::clickToSaveTimer()
{
    openTime = ui.openTimerView->getTimerString();
    closeTime = ui.closeTimerView->getTimerString();
    if (refusedDisconnected() || !timesAreTimesOfDay() || refusedBusy())
        return;
    sendOpenTimer();
}

void FunctionViewController::sendOpenTimer()
{
    const QString now = getCurrentTimes();
    m_timerSent = TimerRequest{true, openTime, closeTime};
    insSocket->sendTimer(now, openTime, closeTime);
}

void FunctionViewController::textChanged(bool, qint64)
{
    updateSaveButton();
}

void FunctionViewController::updateSaveButton()
{
    // Changed times can be saved only while the timer is on; either view differing counts.
    const bool changed = ui.openTimerView->getTimerString() != ui.openTimerView->defaultTime ||
                         ui.closeTimerView->getTimerString() != ui.closeTimerView->defaultTime;
    ui.timerSaveBtn->setVisible(isTimerOpen && ui.timerSwitch->state() && changed);
}

void FunctionViewController::confirmTimer(bool open)
{
    Log::line(QString::fromUtf8(open ? "定时开启成功" : "定时关闭成功"));
    if (!m_timerSent || m_timerSent->open != open)
        return;
    const TimerRequest sent = *m_timerSent;
    m_timerSent.reset();
    isTimerOpen = open;
    if (open) {
        utils->changeDeviceStatus([&sent](DeviceStatus &d) {
            d.isTimerOpen = true;
            d.openTime = Time::initWithString(sent.openTime);
            d.closeTime = Time::initWithString(sent.closeTime);
        });
        ui.openTimerView->setDefaultTime(sent.openTime);
        ui.closeTimerView->setDefaultTime(sent.closeTime);
    } else {
        utils->changeDeviceStatus([](DeviceStatus &d) {
            d.isTimerOpen = false;
            d.openTime = Time();
            d.closeTime = Time();
        });
    }
    ui.timerSwitch->setState(open);
    updateSaveButton();
}

// ---------------------------------------------------------------------------------------------
// The network mode

void FunctionViewController::clickToConnectInternet()
{
    if (utils->ModeType == 1) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNetworkMode"));
        return;
    }
    Log::line(QStringLiteral("下位机连接网络"));
    const QString pwd = ui.wifiView->getPwd();
    const QString name = ui.wifiView->getName();
    if (name.isEmpty() || pwd.isEmpty()) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_NameAndPwdEmpty"));
        return;
    }
    if (name.toUtf8().size() > kMaxSsidBytes) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_WifiNameTooLong"));
        return;
    }
    if (pwd.toUtf8().size() > kMaxPassphraseBytes) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_WifiPwdTooLong"));
        return;
    }
    if (refusedDisconnected() || refusedBusy())
        return;
    Log::line(QStringLiteral("网络名称：%1").arg(name));
    insSocket->sendAp2Sta(name, pwd);
}

void FunctionViewController::clickToDisconnectInternet()
{
    if (utils->ModeType == 0) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNormalMode"));
        return;
    }
    if (utils->ModeType != 1)
        return;
    Log::line(QStringLiteral("准备切换到一般模式"));
    if (refusedDisconnected() || refusedBusy())
        return;
    insSocket->setSta2Ap();
}

void FunctionViewController::networkModeChanged(qint64 mode, const char *isApMode)
{
    utils->ModeType = mode;
    // The device moves to the other network: this connection is over, and closing it takes the
    // window back to the connect screen.
    insSocket->disconnectFromServer();
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(QString::fromLatin1(isApMode), QString::fromLatin1(SettingKeys::IsApMode));
    defaults.synchronize();
}

void FunctionViewController::wifiUnavailable(const QString &why)
{
    if (why == m_wifiReasonSaid)
        return;
    m_wifiReasonSaid = why;
    dealInfo(why);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

void FunctionViewController::dealInsSocketEvent(qint64 event)
{
    switch (event) {
    case Ap2StaDone:
        Log::line(QStringLiteral("切换到STA模式"));
        networkModeChanged(1, "0");
        break;
    case Sta2ApDone:
        Log::line(QStringLiteral("切换到AP模式"));
        networkModeChanged(0, "1");
        break;
    case AutoStartSet:
        confirmSwitch(AutoStart);
        break;
    case BlueToothSet:
        confirmSwitch(BlueTooth);
        break;
    case BreathLampSet:
        confirmSwitch(BreathLamp);
        break;
    case TimerOpened:
        confirmTimer(true);
        break;
    case TimerClosed:
        confirmTimer(false);
        break;
    default:
        break;
    }
}

void FunctionViewController::dealInsSocketDisconnectEvent(qint64 type)
{
    failed(type);
}

void FunctionViewController::dealCommandFailed(qint64 type, qint64 event)
{
    if (failed(type))
        dealInfo(Localize::text(event == ReplyError ? "tip_CommandRefused" : "tip_SendFailed"));
}

bool FunctionViewController::failed(qint64 type)
{
    for (SwitchFamily &s : m_switches) {
        if (s.command == type) {
            Log::line(QStringLiteral("设置失败"));
            s.sent.reset();
            s.toggle->setState(*s.confirmed);
            return true;
        }
    }
    switch (type) {
    case OpenTimer:
    case CloseTimer:
        Log::line(QStringLiteral("设置失败"));
        // Put back like the other switches (a failed save leaves it on, as it was).
        m_timerSent.reset();
        ui.timerSwitch->setState(isTimerOpen);
        updateSaveButton();
        return true;
    case Ap2Sta:
    case Sta2Ap:
        Log::line(QStringLiteral("设置失败"));
        return true;
    default:
        return false;
    }
}
