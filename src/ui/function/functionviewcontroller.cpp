/*
 * Links the controls of the function screen with DeviceSettings in both directions. A click hands
 * the wanted change to the settings, which answer at once whether it was sent; the outcome comes
 * back later through switchChanged, timerChanged and failed. The settings hold a shown and a
 * confirmed value for each switch and for the timer, and the screen draws from these. initData has
 * to run before the Wi-Fi view and the time fields can reach this class, and each showing reloads
 * the settings.
 */
#include "ui/function/functionviewcontroller.h"

#include "ui_FunctionViewController.h"

#include "control/controltype.h"
#include "control/devicelimits.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "ui/function/wifiview.h"
#include "ui/widgets/toggleswitch.h"

#include <QLineEdit>

FunctionViewController::FunctionViewController(DeviceSettings *settings, QWidget *parent)
    : BaseViewController(parent), m_settings(settings), m_ui(std::make_unique<Ui::FunctionViewController>())
{
    m_ui->setupUi(this);
    const std::pair<QLabel *, const char *> texts[] = {
        {m_ui->labelTimerTitle, "txt_TimerTitle"},
        {m_ui->labelOpenTime, "txt_OpenTime"},
        {m_ui->labelCloseTime, "txt_CloseTime"},
        {m_ui->labelTimerSwitch, "txt_TimerSwitch"},
        {m_ui->labelSwitchTitle, "txt_SwitchTitle"},
        {m_ui->labelBlueTooth, "txt_BlueTooth"},
        {m_ui->labelAutoStart, "txt_AutoStart"},
        {m_ui->labelBreathLamp, "txt_BreathLamp"},
        {m_ui->labelNetworkTitle, "txt_NetworkTitle"},
        {m_ui->labelNetworkHint, "txt_NetworkHint"},
        {m_ui->labelApHint, "txt_ApHint"},
    };
    for (const auto &[label, key] : texts)
        label->setText(Localize::text(key));
    m_ui->timerSaveBtn->setText(Localize::text("btn_SaveTimer"));
    m_ui->disconnectInternetBtn->setText(Localize::text("btn_BackToAccessPoint"));

    m_ui->timerSwitch->setAccessibleName(Localize::text("acc_Timer"));
    m_ui->blueToothSwitch->setAccessibleName(Localize::text("acc_BlueTooth"));
    m_ui->autoStartSwitch->setAccessibleName(Localize::text("acc_AutoStart"));
    m_ui->breathLightSwitch->setAccessibleName(Localize::text("acc_BreathLamp"));
    m_ui->timerSaveBtn->setAccessibleName(Localize::text("acc_SaveTimer"));
    m_ui->disconnectInternetBtn->setAccessibleName(Localize::text("acc_BackToAccessPoint"));
    m_ui->openTimerView->setTimeName(Localize::text("acc_OpenTime"));
    m_ui->closeTimerView->setTimeName(Localize::text("acc_CloseTime"));
    m_ui->labelTimerSwitch->setBuddy(m_ui->timerSwitch);
    m_ui->labelBlueTooth->setBuddy(m_ui->blueToothSwitch);
    m_ui->labelAutoStart->setBuddy(m_ui->autoStartSwitch);
    m_ui->labelBreathLamp->setBuddy(m_ui->breathLightSwitch);
    // The label's buddy is the first digit field, the hour's tens, so that focus sent through the
    // label lands where typing a time begins.
    m_ui->labelOpenTime->setBuddy(m_ui->openTimerView->field(1));
    m_ui->labelCloseTime->setBuddy(m_ui->closeTimerView->field(1));
    m_ui->timerSaveBtn->hide();

    connect(m_ui->timerSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::clickToSwitchTimer);
    connect(m_ui->blueToothSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBlueTooth);
    connect(m_ui->autoStartSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchAutoStart);
    connect(m_ui->breathLightSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBreathLamp);
    connect(m_ui->timerSaveBtn, &QPushButton::clicked, this, &FunctionViewController::clickToSaveTimer);
    connect(m_ui->disconnectInternetBtn, &QPushButton::clicked, this,
            &FunctionViewController::clickToDisconnectInternet);
    connect(m_ui->wifiView, &WifiView::wifiUnavailable, this, &FunctionViewController::wifiUnavailable);
    // Draws the shown value, whereas flipSwitch works out its request from the confirmed one; the
    // two can differ while a command is on its way.
    connect(m_settings, &DeviceSettings::switchChanged, this,
            [this](Switch which) { toggle(which)->setState(m_settings->switchState(which).shown()); });
    connect(m_settings, &DeviceSettings::timerChanged, this, &FunctionViewController::drawTimer);
    connect(m_settings, &DeviceSettings::failed, this, &FunctionViewController::failed);
}

FunctionViewController::~FunctionViewController() = default;

ToggleSwitch *FunctionViewController::toggle(Switch which) const
{
    // There is no default case, so a compiler can warn when a new switch is added to the enum.
    // BreathLamp leaves through the last return, which gives every path a result.
    switch (which) {
    case DeviceSettings::BlueTooth:
        return m_ui->blueToothSwitch;
    case DeviceSettings::AutoStart:
        return m_ui->autoStartSwitch;
    case DeviceSettings::BreathLamp:
        break;
    }
    return m_ui->breathLightSwitch;
}

// ---------------------------------------------------------------------------------------------
// Set-up and loading

void FunctionViewController::initData()
{
    BaseViewController::initData();
    m_ui->wifiView->setTarget([this] { clickToConnectInternet(); });
    // No default times yet: until the timer is switched on from here, every edit counts as a change.
    m_ui->openTimerView->delegate = this;
    m_ui->closeTimerView->delegate = this;
    // getTimerString puts two colons in its result, so it can't equal this empty default.
    m_ui->openTimerView->setDefaultTime(QString());
    m_ui->closeTimerView->setDefaultTime(QString());
    // The tags tell the two views apart in textChanged, but this screen ignores them there and
    // compares both views each time.
    m_ui->openTimerView->setTimeTag(1);
    m_ui->closeTimerView->setTimeTag(2);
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
    // The switches and the timer are drawn again from what the settings read.
    m_settings->reload();
    // Cleared before the refresh, so that a reason reported during refreshNetworks is said again
    // in this showing even if the last showing said the same.
    m_wifiReasonSaid.clear();
    m_ui->wifiView->refreshNetworks();
}

QString FunctionViewController::getCurrentTimes() const
{
    // One reading of the clock serves both the log line and the result, so the two can't differ by
    // a second.
    const QDateTime now = clock();
    logClock(now);
    return DeviceLimits::timerDateTimeText(now);
}

// ---------------------------------------------------------------------------------------------
// The three switches

void FunctionViewController::switchBlueTooth()
{
    flipSwitch(DeviceSettings::BlueTooth);
}

void FunctionViewController::switchAutoStart()
{
    flipSwitch(DeviceSettings::AutoStart);
}

void FunctionViewController::switchBreathLamp()
{
    flipSwitch(DeviceSettings::BreathLamp);
}

void FunctionViewController::flipSwitch(Switch which)
{
    // From the confirmed state, not from the switch: it has flipped already.
    const bool confirmed = m_settings->switchState(which).confirmed();
    // The request is the opposite of what the device has confirmed: with bluetooth confirmed off,
    // a click asks for on, whatever the control displays by now.
    const DeviceSettings::Answer answer = m_settings->setSwitch(which, !confirmed);
    if (answer == DeviceSettings::Answer::Sent)
        return;
    // Reached only when nothing was sent. The control has flipped by itself, so it is set back
    // before the answer is passed to refused().
    toggle(which)->setState(confirmed);
    refused(answer);
}

// ---------------------------------------------------------------------------------------------
// The timer

void FunctionViewController::clickToSwitchTimer()
{
    // The control has flipped before this runs, so state() is the state the user wants and !on is
    // the one to go back to.
    const bool on = m_ui->timerSwitch->state();
    // The same reading goes into the command and into the log, so the log shows the time that was
    // passed on.
    const QDateTime now = clock();
    const DeviceSettings::Answer answer = m_settings->setTimer(timerAsShown(on), now);
    // Handled ahead of the other answers so that the save button stays as it was: edits not yet
    // saved keep their button while the channel is down.
    if (answer == DeviceSettings::Answer::Disconnected) {
        m_ui->timerSwitch->setState(!on);
        refused(answer);
        return;
    }
    m_ui->timerSaveBtn->hide();
    switch (answer) {
    case DeviceSettings::Answer::Sent:
        if (on)
            logClock(now);
        return;
    // The times were turned down, so the switch ends at off whichever way it was flipped, and the
    // save button stays hidden.
    case DeviceSettings::Answer::Invalid:
        utils->showDialogWithType(InfoDialog, Localize::text("tip_TimerTimeInvalid"));
        m_ui->timerSwitch->setState(false);
        return;
    default:
        // Put back like the other switches: the switch never shows what the device does not have.
        m_ui->timerSwitch->setState(!on);
        // The button was hidden above and depends on the switch, so this comes after the switch is
        // put back. If switching off is refused while edited times wait, the switch returns to on
        // and the button comes back.
        updateSaveButton();
        refused(answer);
        return;
    }
}

void FunctionViewController::clickToSaveTimer()
{
    const QDateTime now = clock();
    // Saving sends the whole timer with on set to true, since updateSaveButton offers the button
    // only while the timer is on. The button isn't hidden here; drawTimer decides about it when
    // the settings report the outcome.
    const DeviceSettings::Answer answer = m_settings->setTimer(timerAsShown(true), now);
    if (answer == DeviceSettings::Answer::Sent)
        logClock(now);
    else if (answer == DeviceSettings::Answer::Invalid)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_TimerTimeInvalid"));
    else
        refused(answer);
}

TimerSetting FunctionViewController::timerAsShown(bool on) const
{
    // The on state is passed in rather than read from the switch, so that saving can ask for on
    // directly. The times are the fields' raw text, and whether they are valid is left to setTimer
    // of the settings.
    return {on, m_ui->openTimerView->getTimerString(), m_ui->closeTimerView->getTimerString()};
}

void FunctionViewController::logClock(const QDateTime &now)
{
    Log::line(QStringLiteral("currentTimeString =  %1").arg(DeviceLimits::timerDateTimeText(now)));
}

// The arguments are ignored because each describes one view only. If the opening time was edited
// and the closing time is typed back to its default, the closing view reports no change, yet there
// is still something to save.
void FunctionViewController::textChanged(bool, qint64)
{
    updateSaveButton();
}

void FunctionViewController::updateSaveButton()
{
    // Changed times can be saved only while the timer is on; either view differing counts.
    const bool changed = m_ui->openTimerView->getTimerString() != m_ui->openTimerView->defaultTime ||
                         m_ui->closeTimerView->getTimerString() != m_ui->closeTimerView->defaultTime;
    // Needs a timer the device has confirmed as on, a switch that shows on and a changed time.
    // With a default of 08:00:00, typing 08:30:00 shows the button and typing 08:00:00 again hides
    // it.
    m_ui->timerSaveBtn->setVisible(m_settings->timer().confirmed().open && m_ui->timerSwitch->state() && changed);
}

void FunctionViewController::drawTimer(DeviceSettings::Change how)
{
    // The switch follows the shown value for every kind of change; only the handling of the times
    // and the save button depends on how the change came about.
    const TimerSetting &shown = m_settings->timer().shown();
    m_ui->timerSwitch->setState(shown.open);
    switch (how) {
    case DeviceSettings::Change::Loaded: {
        const TimerSetting &confirmed = m_settings->timer().confirmed();
        m_ui->openTimerView->setTimer(Time::initWithString(confirmed.openTime));
        m_ui->closeTimerView->setTimer(Time::initWithString(confirmed.closeTime));
        // Hidden directly rather than through updateSaveButton: loading sets no default times, so
        // with the defaults still empty a loaded timer that is on would count as changed before
        // anyone touched it.
        m_ui->timerSaveBtn->hide();
        return;
    }
    // Suppose 08:00:00 was sent and the user typed 08:30:00 before the confirmation. The default
    // becomes 08:00:00, the view keeps 08:30:00, and the save button shows for the newer edit.
    case DeviceSettings::Change::Confirmed:
        // The times the device took are the ones a change is measured against; the views keep
        // what they show.
        if (shown.open) {
            m_ui->openTimerView->setDefaultTime(shown.openTime);
            m_ui->closeTimerView->setDefaultTime(shown.closeTime);
        }
        break;
    // Only the switch goes back. The typed times stay in the fields, so the user can try again
    // without entering them anew.
    case DeviceSettings::Change::PutBack:
        break;
    }
    updateSaveButton();
}

// ---------------------------------------------------------------------------------------------
// The network mode

void FunctionViewController::clickToConnectInternet()
{
    DeviceLimits::WifiProblem problem = DeviceLimits::WifiProblem::None;
    // The problem is filled in through the pointer and read only when the answer is Invalid, where
    // it selects the text to show.
    const DeviceSettings::Answer answer =
        m_settings->joinNetwork(m_ui->wifiView->getName(), m_ui->wifiView->getPwd(), &problem);
    if (answer == DeviceSettings::Answer::Unchanged)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNetworkMode"));
    else if (answer == DeviceSettings::Answer::Invalid)
        utils->showDialogWithType(InfoDialog, Localize::text(DeviceSettings::wifiProblemKey(problem)));
    else
        refused(answer);
}

void FunctionViewController::clickToDisconnectInternet()
{
    // Sent isn't singled out here or in clickToConnectInternet, so refused() receives that answer
    // too and has to cope with it.
    const DeviceSettings::Answer answer = m_settings->leaveNetwork();
    if (answer == DeviceSettings::Answer::Unchanged)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNormalMode"));
    else
        refused(answer);
}

void FunctionViewController::wifiUnavailable(const QString &why)
{
    // Only the latest reason is remembered. A repeated reason is dropped, but reasons A, B, A are
    // said three times.
    if (why == m_wifiReasonSaid)
        return;
    m_wifiReasonSaid = why;
    dealInfo(why);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

void FunctionViewController::dealInsSocketEvent(qint64 event)
{
    // The settings work with command types, so the event is mapped to its type first; the event
    // itself goes along as well.
    m_settings->commandConfirmed(controlTypeOfEvent(event), event);
}

void FunctionViewController::dealInsSocketDisconnectEvent(qint64 type)
{
    m_settings->commandFailed(type, CommandFailure::Disconnected);
}

void FunctionViewController::failed(qint64 type, CommandFailure why, const QString &message)
{
    // What was put back has been drawn already. A dropped channel is said by the window itself.
    switch (type) {
    case SetBlueTooth:
    case SetAutoStart:
    case SetBreathLamp:
    case OpenTimer:
    case CloseTimer:
    case Ap2Sta:
    case Sta2Ap:
        // Types outside this list produce no message here, so a new command of this screen has to
        // be added to it for its failures to be told.
        if (why != CommandFailure::Disconnected)
            dealInfo(message);
        break;
    default:
        break;
    }
}
