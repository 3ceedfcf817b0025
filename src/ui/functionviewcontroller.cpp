/*
 * Connects the controls of the function screen with DeviceSettings. A click reads what the
 * controls show and asks the settings to send a command; the answer that comes back at once
 * decides whether a control is put back or a message appears. The later outcome arrives through
 * dealInsSocketEvent or dealInsSocketDisconnectEvent, is passed to the settings, and is drawn when
 * they emit switchChanged, timerChanged or failed. The settings keep the confirmed state apart
 * from the shown one, and the handlers below depend on using the right one of the two.
 */
#include "ui/functionviewcontroller.h"

#include "control/controltype.h"
#include "control/devicelimits.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "ui/toggleswitch.h"
#include "ui/wifiview.h"

// The settings object must exist already: its signals are connected here, and the handlers use the
// stored pointer without a check.
FunctionViewController::FunctionViewController(DeviceSettings *settings, QWidget *parent)
    : BaseViewController(parent), m_settings(settings)
{
    ui.setupUi(this);
    // Pairs each label with the key of its text, so a new fixed label needs one more row here and
    // no further code.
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
    // Hidden until updateSaveButton finds edited times that can be saved.
    ui.timerSaveBtn->hide();

    connect(ui.timerSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::clickToSwitchTimer);
    connect(ui.blueToothSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBlueTooth);
    connect(ui.autoStartSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchAutoStart);
    connect(ui.breathLightSwitch, &ToggleSwitch::flipped, this, &FunctionViewController::switchBreathLamp);
    connect(ui.timerSaveBtn, &QPushButton::clicked, this, &FunctionViewController::clickToSaveTimer);
    connect(ui.disconnectInternetBtn, &QPushButton::clicked, this, &FunctionViewController::clickToDisconnectInternet);
    connect(ui.wifiView, &WifiView::wifiUnavailable, this, &FunctionViewController::wifiUnavailable);
    // Redraws just the switch that changed, from its shown state; flipSwitch works from the
    // confirmed state instead.
    connect(m_settings, &DeviceSettings::switchChanged, this,
            [this](Switch which) { toggle(which)->setState(m_settings->switchState(which).shown()); });
    connect(m_settings, &DeviceSettings::timerChanged, this, &FunctionViewController::drawTimer);
    connect(m_settings, &DeviceSettings::failed, this, &FunctionViewController::failed);
}

// There is no default case, so a compiler can warn about an enumerator added later. The breath
// lamp leaves the switch by break, which gives the function a return value on every path.
ToggleSwitch *FunctionViewController::toggle(Switch which) const
{
    switch (which) {
    case DeviceSettings::BlueTooth:
        return ui.blueToothSwitch;
    case DeviceSettings::AutoStart:
        return ui.autoStartSwitch;
    case DeviceSettings::BreathLamp:
        break;
    }
    return ui.breathLightSwitch;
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
    // getTimerString is compared with this default in updateSaveButton, so an empty default
    // differs from any time text.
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
    // The switches and the timer are drawn again from what the settings read.
    m_settings->reload();
    // Forgets the reason at each appearance, so that the first drop-down opening afterwards can
    // say it again. The request on the next line never reports one itself.
    m_wifiReasonSaid.clear();
    ui.wifiView->refreshNetworks();
}

// Logs and returns the same reading of the clock, so the two texts cannot differ by a second.
QString FunctionViewController::getCurrentTimes() const
{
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

// Asks the settings for the opposite of the confirmed state. With the switch confirmed off, a
// click shows it on and setSwitch is asked for true. After Sent the switch is left as flipped, and
// a later switchChanged draws the outcome.
void FunctionViewController::flipSwitch(Switch which)
{
    // From the confirmed state, not from the switch: it has flipped already.
    const bool confirmed = m_settings->switchState(which).confirmed();
    const DeviceSettings::Answer answer = m_settings->setSwitch(which, !confirmed);
    if (answer == DeviceSettings::Answer::Sent)
        return;
    // Nothing was sent, so the switch returns to the confirmed state before the refusal is told.
    toggle(which)->setState(confirmed);
    refused(answer);
}

// ---------------------------------------------------------------------------------------------
// The timer

void FunctionViewController::clickToSwitchTimer()
{
    // The switch has flipped already, so its state is the one the person wants, and !on below is
    // the one before the click.
    const bool on = ui.timerSwitch->state();
    const QDateTime now = clock();
    const DeviceSettings::Answer answer = m_settings->setTimer(timerAsShown(on), now);
    // Handled ahead of the other answers because the save button must stay as it was: no command
    // went out, and edited times are still waiting to be saved.
    if (answer == DeviceSettings::Answer::Disconnected) {
        ui.timerSwitch->setState(!on);
        refused(answer);
        return;
    }
    ui.timerSaveBtn->hide();
    switch (answer) {
    case DeviceSettings::Answer::Sent:
        if (on)
            logClock(now);
        return;
    // Times that were not accepted leave the switch off whichever way it was flipped, unlike the
    // other refusals, which restore the state before the click.
    case DeviceSettings::Answer::Invalid:
        utils->showDialogWithType(InfoDialog, Localize::text("tip_TimerTimeInvalid"));
        ui.timerSwitch->setState(false);
        return;
    default:
        // Put back like the other switches: the switch never shows what the device does not have.
        ui.timerSwitch->setState(!on);
        // The save button was hidden above and may be needed again. This has to follow setState,
        // because updateSaveButton reads the switch.
        updateSaveButton();
        refused(answer);
        return;
    }
}

// Sends the times shown with the timer on, which fits the only state in which updateSaveButton
// shows the button. The button is not hidden here: after a refusal the edits can be tried again,
// and after a confirmation drawTimer decides.
void FunctionViewController::clickToSaveTimer()
{
    const QDateTime now = clock();
    const DeviceSettings::Answer answer = m_settings->setTimer(timerAsShown(true), now);
    if (answer == DeviceSettings::Answer::Sent)
        logClock(now);
    else if (answer == DeviceSettings::Answer::Invalid)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_TimerTimeInvalid"));
    else
        refused(answer);
}

// Takes the on state as a parameter instead of reading the switch, since saving asks for a running
// timer while a flip passes the new state.
TimerSetting FunctionViewController::timerAsShown(bool on) const
{
    return {on, ui.openTimerView->getTimerString(), ui.closeTimerView->getTimerString()};
}

void FunctionViewController::logClock(const QDateTime &now)
{
    Log::line(QStringLiteral("currentTimeString =  %1").arg(DeviceLimits::timerDateTimeText(now)));
}

// Ignores which view changed and how, because updateSaveButton compares both views anyway.
void FunctionViewController::textChanged(bool, qint64)
{
    updateSaveButton();
}

// Needs three things at once: the device has confirmed a running timer, the switch shows on, and a
// time differs from its default. With a default of 08:00:00 and 09:00:00 in the view the button
// appears; once 09:00:00 has been confirmed as the new default, it goes away.
void FunctionViewController::updateSaveButton()
{
    // Changed times can be saved only while the timer is on; either view differing counts.
    const bool changed = ui.openTimerView->getTimerString() != ui.openTimerView->defaultTime ||
                         ui.closeTimerView->getTimerString() != ui.closeTimerView->defaultTime;
    ui.timerSaveBtn->setVisible(m_settings->timer().confirmed().open && ui.timerSwitch->state() && changed);
}

// The switch follows the shown state in all cases; what happens to the times depends on the kind
// of change. Loaded overwrites the views, Confirmed moves only the defaults, and PutBack leaves
// both alone, so a failed command does not cost the person the edits.
void FunctionViewController::drawTimer(DeviceSettings::Change how)
{
    const TimerSetting &shown = m_settings->timer().shown();
    ui.timerSwitch->setState(shown.open);
    switch (how) {
    case DeviceSettings::Change::Loaded: {
        const TimerSetting &confirmed = m_settings->timer().confirmed();
        ui.openTimerView->setTimer(Time::initWithString(confirmed.openTime));
        ui.closeTimerView->setTimer(Time::initWithString(confirmed.closeTime));
        ui.timerSaveBtn->hide();
        return;
    }
    case DeviceSettings::Change::Confirmed:
        // The times the device took are the ones a change is measured against; the views keep
        // what they show.
        if (shown.open) {
            // Done only for a running timer: confirming that it is off leaves the earlier defaults
            // in place.
            ui.openTimerView->setDefaultTime(shown.openTime);
            ui.closeTimerView->setDefaultTime(shown.closeTime);
        }
        break;
    case DeviceSettings::Change::PutBack:
        break;
    }
    // Comes after the defaults have moved; compared with the old ones, times just saved would
    // still count as edited.
    updateSaveButton();
}

// ---------------------------------------------------------------------------------------------
// The network mode

void FunctionViewController::clickToConnectInternet()
{
    // Filled in by joinNetwork and read only for the Invalid answer, where it selects the text to
    // show.
    DeviceLimits::WifiProblem problem = DeviceLimits::WifiProblem::None;
    const DeviceSettings::Answer answer =
        m_settings->joinNetwork(ui.wifiView->getName(), ui.wifiView->getPwd(), &problem);
    if (answer == DeviceSettings::Answer::Unchanged)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNetworkMode"));
    else if (answer == DeviceSettings::Answer::Invalid)
        utils->showDialogWithType(InfoDialog, Localize::text(DeviceSettings::wifiProblemKey(problem)));
    else
        refused(answer);
}

void FunctionViewController::clickToDisconnectInternet()
{
    const DeviceSettings::Answer answer = m_settings->leaveNetwork();
    if (answer == DeviceSettings::Answer::Unchanged)
        utils->showDialogWithType(InfoDialog, Localize::text("tip_AlreadyNormalMode"));
    else
        refused(answer);
}

// Drops a reason equal to the last one said, so opening the list repeatedly does not repeat the
// message. Only the last is remembered: reasons A, A, B, A give three messages.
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
    // The settings need the command type as well as the event, so the type is derived from the
    // event first. Nothing is drawn here; that is left to the settings' signals.
    m_settings->commandConfirmed(controlTypeOfEvent(event), event);
}

void FunctionViewController::dealInsSocketDisconnectEvent(qint64 type)
{
    m_settings->commandFailed(type, CommandFailure::Disconnected);
}

// Shows the message only for the command types listed; any other type is passed over in silence.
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
        if (why != CommandFailure::Disconnected)
            dealInfo(message);
        break;
    default:
        break;
    }
}
