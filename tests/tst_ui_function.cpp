// The function screen against the simulated device: loading, the three switches' data on the wire,
// every way a switch is put back, the timer on, off and saved with a fixed clock, the save button,
// the network mode both ways (back through a search for the pinned device), the Wi-Fi name and
// password limits, and the Wi-Fi drop-down.
#include "sim/simssdpresponder.h"
#include "support/screenharness.h"
#include "ui/function/functionviewcontroller.h"
#include "ui/function/wifiview.h"
#include "ui/widgets/toggleswitch.h"

using namespace ScreenHarness;

namespace {
// The values double as array positions: switchData() indexes two three-entry arrays with them and
// casts them to DeviceSettings::Switch, and putBack() loops from BlueTooth to Timer. Reordering
// them, or adding one before Timer, means changing those places too.
enum Which { BlueTooth, AutoStart, BreathLamp, Timer };

// Ties one switch together end to end: the widget to click, the command it sends, that command's
// name as the wire log and the simulator's settings use it, and the flag it changes on the
// simulated device.
struct SwitchInfo
{
    ToggleSwitch *toggle;
    ControlType command;
    const char *name;
    // Points into the SimState given to info(), so it is valid only while that simulator lives.
    // Writing through it changes the device without a command, and the client learns of it at the
    // next readStatus().
    bool *onDevice;
};

SwitchInfo info(FunctionViewController *f, SimState &s, int which)
{
    switch (which) {
    case BlueTooth:
        return {child<ToggleSwitch>(f, "blueToothSwitch"), SetBlueTooth, "SetBlueTooth", &s.bluetooth};
    case AutoStart:
        return {child<ToggleSwitch>(f, "autoStartSwitch"), SetAutoStart, "SetAutoStart", &s.autoStart};
    case BreathLamp:
        return {child<ToggleSwitch>(f, "breathLightSwitch"), SetBreathLamp, "SetBreathLamp", &s.breathLampOn};
    default:
        // Fits the flip from off to on only. The flip back goes out under another name,
        // CloseTimer, as timer() shows, so a caller that looks for frames by this name must start
        // with the timer off.
        return {child<ToggleSwitch>(f, "timerSwitch"), OpenTimer, "OpenTimer", &s.timerOpen};
    }
}

// Goes through the menu button as a user would, so whatever the window does on a change of screen
// happens here too. Callers use it again after a readStatus() or after the window has moved to the
// connect screen.
FunctionViewController *showFunction(WindowHarness &h)
{
    show(h, h.menu("btnFunction"));
    return h.vc->functionViewController;
}

// Hour, minute and second are all single digits, so the expected text 08:05:09 also proves the
// zero padding in the OpenTimer frame.
const QDateTime kClock(QDate(2024, 12, 30), QTime(8, 5, 9));
} // namespace

class TestFunctionScreen : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before each test function and also before each data row, so rows do not
    // start from what the previous row left in shared objects such as Utils::shareInstance().
    void init() { freshState(); }
    void loading();
    void switchData_data();
    void switchData();
    void putBack_data();
    void putBack();
    void timer();
    void timerRefusesTimesPastTheDay();
    void saveButton();
    void networkModeBothWays();
    void wifiLimits_data();
    void wifiLimits();
    void dropDownFollowsTheScan();
    void noWifi();
    void accessibleNames();
};

void TestFunctionScreen::loading()
{
    WindowHarness h;
    h.open();
    // Before any status record: everything off, both times 00:00:00.
    FunctionViewController *f = showFunction(h);
    for (ToggleSwitch *t : {child<ToggleSwitch>(f, "blueToothSwitch"), child<ToggleSwitch>(f, "autoStartSwitch"),
                            child<ToggleSwitch>(f, "breathLightSwitch"), child<ToggleSwitch>(f, "timerSwitch")})
        QVERIFY(!t->state());
    QCOMPARE(child<TimerView>(f, "openTimerView")->getTimerString(), QStringLiteral("00:00:00"));
    QCOMPARE(child<TimerView>(f, "closeTimerView")->getTimerString(), QStringLiteral("00:00:00"));
    QVERIFY(connectDevice(h));

    SimState &s = h.sim->state();
    s.bluetooth = true;
    s.autoStart = true;
    // One switch stays off while the other three are on, so a switch wired to the wrong field of
    // the status record would show up here.
    s.breathLampOn = false;
    s.timerOpen = true;
    // The fields above were set directly in the simulator; the client knows nothing of them until
    // it has asked for the status.
    QVERIFY(readStatus());
    f = showFunction(h);
    const DeviceSettings *settings = h.vc->settings();
    QVERIFY(child<ToggleSwitch>(f, "blueToothSwitch")->state() &&
            settings->switchState(DeviceSettings::BlueTooth).confirmed());
    QVERIFY(child<ToggleSwitch>(f, "autoStartSwitch")->state() &&
            settings->switchState(DeviceSettings::AutoStart).confirmed());
    QVERIFY(!child<ToggleSwitch>(f, "breathLightSwitch")->state() &&
            !settings->switchState(DeviceSettings::BreathLamp).confirmed());
    QVERIFY(child<ToggleSwitch>(f, "timerSwitch")->state());
    // The test sets only timerOpen, so these two times are the simulator's own starting values,
    // and they replace the zeros checked before the connection.
    QCOMPARE(child<TimerView>(f, "openTimerView")->getTimerString(), QStringLiteral("08:00:00"));
    QCOMPARE(child<TimerView>(f, "closeTimerView")->getTimerString(), QStringLiteral("22:00:00"));
    // An open timer alone does not bring up the save button; the views have to differ from the
    // device's times, as saveButton() shows.
    QVERIFY(child<QPushButton>(f, "timerSaveBtn")->isHidden());
    // Showing sends nothing.
    QCOMPARE(client()->currentIns.load(), qint64(-1));
}

// Each switch has one row in each direction, and of its two rows one is flipped by mouse and the
// other by the space key, so both ways of input are covered without doubling the table.
void TestFunctionScreen::switchData_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("before"); // on the device
    QTest::addColumn<int>("data");    // the data word sent
    QTest::addColumn<bool>("bySpace");
    QTest::newRow("bluetooth on") << int(BlueTooth) << false << 1 << false;
    QTest::newRow("bluetooth off") << int(BlueTooth) << true << 0 << true;
    QTest::newRow("auto-start on") << int(AutoStart) << false << 1 << true;
    QTest::newRow("auto-start off") << int(AutoStart) << true << 0 << false;
    // The breath lamp's data word is inverted compared with the other two: switching it on sends 0
    // and switching it off sends 1. The expected data therefore cannot be derived from the wanted
    // state and has its own column.
    QTest::newRow("breath lamp on") << int(BreathLamp) << false << 0 << false;
    QTest::newRow("breath lamp off") << int(BreathLamp) << true << 1 << true;
}

void TestFunctionScreen::switchData()
{
    QFETCH(int, which);
    QFETCH(bool, before);
    QFETCH(int, data);
    QFETCH(bool, bySpace);
    WindowHarness h;
    WireLog wire;
    QVERIFY(connectDevice(h));
    // The pointers are taken before the screen is shown, because the device's flag has to be set
    // and read back first; otherwise the switch would not start in the row's state.
    SwitchInfo i = info(h.vc->functionViewController, h.sim->state(), which);
    *i.onDevice = before;
    QVERIFY(readStatus());
    showFunction(h);
    QCOMPARE(i.toggle->state(), before);

    if (bySpace) {
        i.toggle->setFocus();
        QTest::keyClick(i.toggle, Qt::Key_Space);
    } else {
        QTest::mouseClick(i.toggle, Qt::LeftButton);
    }
    // Shows the wanted state while the command is on its way.
    QCOMPARE(i.toggle->state(), !before);
    // From here on the checks are about the settled result: the answer has arrived, and settle()
    // lets the screen and the message follow it.
    QVERIFY(waitIdle());
    h.settle();
    QCOMPARE(wire.lastData(QString::fromLatin1(i.name)), data);
    // Exactly one frame: bringing the switch in line with the answer must not count as another
    // flip and send the command again.
    QCOMPARE(wire.frames(QString::fromLatin1(i.name)).size(), 1);
    QCOMPARE(*i.onDevice, !before);
    QCOMPARE(i.toggle->state(), !before);
    const auto status = Utils::shareInstance()->deviceStatus();
    // Same order as Which. There is no entry for Timer, so a timer row in switchData_data() would
    // read past the end of this array and of messages below.
    const bool recorded[] = {status->isBlueTooth, status->isAutoStart, status->isBreathLight};
    QCOMPARE(recorded[which], !before);
    // The cast relies on Which and DeviceSettings::Switch giving the same numbers to these three
    // switches.
    QCOMPARE(h.vc->settings()->switchState(DeviceSettings::Switch(which)).confirmed(), !before);
    const char *messages[] = {"tip_SetBlueToothSuccess", "tip_SetAutoStartSuccess", "tip_SetBreathLightSuccess"};
    QCOMPARE(h.message(), h.text(messages[which]));
}

// The strings choose the branches in putBack(). The first two rows stop the command before it is
// sent; in the last two it goes out and then fails.
void TestFunctionScreen::putBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("not connected") << "disconnected";
    QTest::newRow("client busy") << "busy";
    QTest::newRow("connection dropped") << "drop";
    QTest::newRow("reply refused") << "refused";
}

// Each of the four switches goes back to the device's state, so its next flip sends what it shows.
void TestFunctionScreen::putBack()
{
    QFETCH(QString, how);
    WindowHarness h;
    WireLog wire;
    if (how == QLatin1String("disconnected")) {
        // The simulator runs even though nothing connects to it, because info() needs its state to
        // point into.
        QVERIFY(h.startSim());
        h.open();
    } else {
        QVERIFY(connectDevice(h));
        h.sim->state().bluetooth = false;
        h.sim->state().breathLampOn = false;
        QVERIFY(readStatus());
    }
    // All four switches are tried in one window, so each pass has to leave the client fit for the
    // next one; the end of the loop takes care of that.
    for (int which = BlueTooth; which <= Timer; ++which) {
        FunctionViewController *f = showFunction(h);
        f->clock = [] { return kClock; };
        const SwitchInfo i = info(f, h.sim->state(), which);
        // Read from the switch after the screen is shown, not assumed, since the simulator's
        // starting values for auto-start and the timer are not set here.
        const bool before = i.toggle->state();
        h.presenter.clear();
        wire.clear();
        // A status request that gets no answer keeps the client occupied, so the flip that follows
        // meets a command still in progress and has to be turned down before anything is sent.
        if (how == QLatin1String("busy")) {
            h.sim->config().neverAnswer = {QStringLiteral("GetStatus")};
            client()->sendControlWithType(GetStatus, 0);
        } else if (how == QLatin1String("drop")) {
            // Holding back the answer to this very command keeps it pending, so that the
            // connection is lost in the middle of it and not after it has finished.
            h.sim->config().neverAnswer = {QString::fromLatin1(i.name)};
        } else if (how == QLatin1String("refused")) {
            h.sim->config().wrongOrder = {QString::fromLatin1(i.name)};
        }
        // Cleared just before the click, so the log lines looked for below belong to this flip and
        // not to an earlier switch.
        h.log.clear();
        QTest::mouseClick(i.toggle, Qt::LeftButton);
        if (how == QLatin1String("drop")) {
            // The short pause lets the command leave before the connections are cut. Without it
            // the drop could come first, and the pass would test a flip that was not yet under
            // way.
            h.settle(100);
            h.sim->control()->dropConnections();
            QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(ContentConnect), 5000);
        } else if (how == QLatin1String("refused")) {
            QTRY_VERIFY_WITH_TIMEOUT(h.log.contains(QStringLiteral("返回数据错误")), 5000);
            // The window hands the refused reply to the screen that sent the command.
            QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_CommandRefused"), 5000);
        }
        h.settle();
        // One data row covers four switches, so the command's name is added to the failure text to
        // tell which one did not go back.
        QVERIFY2(i.toggle->state() == before, controlTypeName(i.command));
        if (how == QLatin1String("disconnected")) {
            // Without a connection the reason comes as a dialog, exactly one per flip; the busy
            // and refused cases use the window's message instead.
            QCOMPARE(h.presenter.shown().size(), 1);
            QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_NetworkDisconnect"));
        } else if (how == QLatin1String("busy")) {
            QCOMPARE(h.message(), h.text("tip_WaitForOperation"));
            QVERIFY(wire.frames(QString::fromLatin1(i.name)).isEmpty());
        } else if (how == QLatin1String("refused")) {
            QCOMPARE(h.message(), h.text("tip_CommandRefused"));
        }
        // This line is expected where the command had been sent and then failed.
        if (how == QLatin1String("drop") || how == QLatin1String("refused"))
            QVERIFY(h.log.contains(QStringLiteral("设置失败")));
        // Start the next switch from a connected, idle client.
        h.sim->config().neverAnswer.clear();
        h.sim->config().wrongOrder.clear();
        // Busy leaves a status request that will not be answered and drop leaves no connection, so
        // both need a new channel. The simulator's settings are cleared first, or the new
        // connection would meet the same silence. The other two cases leave the client as the next
        // pass needs it.
        if (how == QLatin1String("busy") || how == QLatin1String("drop")) {
            WindowHarness::closeChannel();
            h.settle();
            QVERIFY(h.connectAccessPoint() && waitIdle());
        }
    }
}

void TestFunctionScreen::timer()
{
    WindowHarness h;
    WireLog wire;
    QVERIFY(connectDevice(h));
    QVERIFY(readStatus());
    FunctionViewController *f = showFunction(h);
    // The command carries the current time, so without a fixed clock the frame could not be
    // compared byte for byte.
    f->clock = [] { return kClock; };
    // The times go into the views before the flip, because the command sends what the views show
    // at that moment.
    child<TimerView>(f, "openTimerView")->setTimer(Time::initWithString(QStringLiteral("07:30:00")));
    child<TimerView>(f, "closeTimerView")->setTimer(Time::initWithString(QStringLiteral("23:15:00")));

    QTest::mouseClick(child<ToggleSwitch>(f, "timerSwitch"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_OpenTimerSuccess"), 5000);
    // Header 29 35 a4 0d and the three lengths 19, 8, 8, then the local clock and the two times.
    QCOMPARE(
        wire.frames(QStringLiteral("OpenTimer")),
        QList<QByteArray>{QByteArray::fromHex("2935a40d130808") + "2024-12-30 08:05:09" + "07:30:00" + "23:15:00"});
    QVERIFY(h.log.contains(QStringLiteral("currentTimeString =  2024-12-30 08:05:09")));
    SimState &s = h.sim->state();
    QVERIFY(s.timerOpen);
    QCOMPARE(s.clock, QStringLiteral("2024-12-30 08:05:09"));
    auto status = Utils::shareInstance()->deviceStatus();
    QVERIFY(status->isTimerOpen);
    QCOMPARE(status->openTime.getTimeString(), QStringLiteral("07:30:00"));
    QCOMPARE(status->closeTime.getTimeString(), QStringLiteral("23:15:00"));
    // The view's reference value has moved to the time just sent.
    QCOMPARE(child<TimerView>(f, "openTimerView")->defaultTime, QStringLiteral("07:30:00"));
    QVERIFY(child<ToggleSwitch>(f, "timerSwitch")->state());

    // Changed times saved while the timer is on.
    h.settle();
    TimerView *close = child<TimerView>(f, "closeTimerView");
    // In these field names 1 is the first digit of a pair and 0 the second, so typing starts at
    // the tens of the hour.
    child<QLineEdit>(close, "TextH1")->setFocus();
    child<QLineEdit>(close, "TextH1")->setCursorPosition(1);
    // The keys go to whatever widget has the focus, because the focus moves on after a digit. Over
    // 23:15:00 the six keys give 21:00:00, one digit per field; sent to a fixed field they would
    // all land in TextH1.
    for (char digit : {'2', '1', '0', '0', '0', '0'})
        QTest::keyClick(QApplication::focusWidget(), digit);
    QCOMPARE(close->getTimerString(), QStringLiteral("21:00:00"));
    QVERIFY(!child<QPushButton>(f, "timerSaveBtn")->isHidden());
    child<QPushButton>(f, "timerSaveBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(s.closeTime, QStringLiteral("21:00:00"), 5000);
    // The device can hold the new time before the client has dealt with the answer, so the button
    // and the record are looked at only once the client is idle.
    QVERIFY(waitIdle());
    h.settle();
    QVERIFY(child<QPushButton>(f, "timerSaveBtn")->isHidden());
    QCOMPARE(Utils::shareInstance()->deviceStatus()->closeTime.getTimeString(), QStringLiteral("21:00:00"));

    // Off: the record's times go back to zero, the views keep what they show.
    QTest::mouseClick(child<ToggleSwitch>(f, "timerSwitch"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_CloseTimerSuccess"), 5000);
    QVERIFY(!s.timerOpen);
    QCOMPARE(wire.lastData(QStringLiteral("CloseTimer")), 0);
    // Looked up again, so the checks read the record as it stands after the timer was switched
    // off.
    status = Utils::shareInstance()->deviceStatus();
    QVERIFY(!status->isTimerOpen);
    QCOMPARE(status->openTime.getTimeString(), QStringLiteral("00:00:00"));
    QCOMPARE(child<TimerView>(f, "closeTimerView")->getTimerString(), QStringLiteral("21:00:00"));
    QVERIFY(!child<ToggleSwitch>(f, "timerSwitch")->state());
}

void TestFunctionScreen::timerRefusesTimesPastTheDay()
{
    WindowHarness h;
    WireLog wire;
    QVERIFY(connectDevice(h));
    FunctionViewController *f = showFunction(h);
    // 29:00:00 can be typed; it is no time of day, so it is not sent.
    child<TimerView>(f, "openTimerView")->setTimer(Time::initWithString(QStringLiteral("29:00:00")));
    QTest::mouseClick(child<ToggleSwitch>(f, "timerSwitch"), Qt::LeftButton);
    // The checks before settle() show that the refusal is immediate: one dialog, the switch back
    // to off and no command started. Those after it show that nothing followed later.
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_TimerTimeInvalid"));
    QVERIFY(!child<ToggleSwitch>(f, "timerSwitch")->state());
    QCOMPARE(client()->currentIns.load(), qint64(-1));
    h.settle();
    QVERIFY(wire.frames(QStringLiteral("OpenTimer")).isEmpty());
    QVERIFY(!h.sim->state().timerOpen);
}

void TestFunctionScreen::saveButton()
{
    WindowHarness h;
    QVERIFY(connectDevice(h));
    FunctionViewController *f = showFunction(h);
    TimerView *open = child<TimerView>(f, "openTimerView");
    // Replaces the second digit of the hour through a real key press, so the view's own editing
    // path runs, which setTimer() would bypass.
    auto typeHourUnits = [open](char digit) {
        child<QLineEdit>(open, "TextH0")->setFocus();
        child<QLineEdit>(open, "TextH0")->setCursorPosition(1);
        QTest::keyClick(child<QLineEdit>(open, "TextH0"), digit);
    };
    // The timer is off: an edit never shows it.
    typeHourUnits('9');
    QVERIFY(child<QPushButton>(f, "timerSaveBtn")->isHidden());

    // On, from this screen: an edit away from the time sent shows it, an edit back hides it.
    open->setTimer(Time::initWithString(QStringLiteral("08:00:00")));
    // The view was set back to 08:00:00 first, which undoes the 9 typed above, so 08:00:00 is the
    // time sent and the one later edits are measured against.
    QTest::mouseClick(child<ToggleSwitch>(f, "timerSwitch"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_OpenTimerSuccess"), 5000);
    QVERIFY(child<QPushButton>(f, "timerSaveBtn")->isHidden());
    // 9 makes it 09:00:00, which differs from the time sent, so the button appears; 8 makes it
    // 08:00:00 again and the button goes. What counts is the difference, not that something was
    // typed.
    typeHourUnits('9');
    QVERIFY(!child<QPushButton>(f, "timerSaveBtn")->isHidden());
    typeHourUnits('8');
    QVERIFY(child<QPushButton>(f, "timerSaveBtn")->isHidden());
}

void TestFunctionScreen::networkModeBothWays()
{
    WindowHarness h;
    WireLog wire;
    // The scan saw one network through two access points, and a hidden one.
    WifiInterface::setFactory([] {
        // Four results become three rows below: the nameless one is left out and the second Office
        // is kept. That puts Cafe at row 1, the row picked later.
        return std::make_unique<FakeWifi>(QString(), QList<QString>{QStringLiteral("Office"), QString(),
                                                                    QStringLiteral("Cafe"), QStringLiteral("Office")});
    });
    // With its search responder on loopback, so that the search view can find it.
    SimConfig config;
    config.ssdp = true;
    QVERIFY(connectDevice(h, config));
    Utils *u = Utils::shareInstance();
    // ModeType is 0 on the device's own access point and 1 on a shared network. The stored
    // IsApMode runs the other way: "0" after joining, "1" after coming back.
    QCOMPARE(u->ModeType, qint64(0));
    FunctionViewController *f = showFunction(h);
    WifiView *wifi = child<WifiView>(f, "wifiView");

    // Already in access point mode, so this brings a dialog and no command; the frame count at the
    // end of the test relies on that.
    child<QPushButton>(f, "disconnectInternetBtn")->click();
    child<QPushButton>(wifi, "btnConnect")->click(); // nothing picked yet
    QCOMPARE(h.presenter.shown().size(), 2);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_AlreadyNormalMode"));
    QCOMPARE(h.presenter.shown().at(1).info, h.text("tip_NameAndPwdEmpty"));

    // The drop-down lists the last scan, one row per result.
    ComboBoxView *box = child<ComboBoxView>(wifi, "nameInputView");
    box->showDragWindow();
    h.settle();
    QCOMPARE(box->contentArray, (QStringList{"Office", "Cafe", "Office"}));
    // QComboBox emits activated() for a user's choice and not when code sets the index, so the
    // pick is made by emitting the signal.
    emit box->field()->activated(1);
    box->hideDragWindow();
    QCOMPARE(wifi->getName(), QStringLiteral("Cafe"));
    // The spaces at both ends are part of the password: the field and the device must get them
    // untrimmed.
    const QString password = QStringLiteral(" open sesame ");
    QTest::keyClicks(child<QLineEdit>(wifi, "pwdInputField"), password);
    QCOMPARE(wifi->getPwd(), password);

    // Drops the two dialogs from above, so the later check for none is about the join alone.
    h.presenter.clear();
    QTest::keyClick(child<QLineEdit>(wifi, "pwdInputField"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(ContentConnect), 5000);
    h.settle();
    // The reference is used again at the very end, after the search and the new connection, so it
    // depends on the harness keeping the same simulator throughout.
    SimState &s = h.sim->state();
    QVERIFY(!s.apMode);
    QCOMPARE(s.joinedSsid, QStringLiteral("Cafe"));
    QCOMPARE(s.joinedPassword, password);
    QCOMPARE(u->ModeType, qint64(1));
    QVERIFY(client()->isDisconnected());
    QCOMPARE(stored(SettingKeys::IsApMode), QStringLiteral("0"));
    QVERIFY(h.presenter.shown().isEmpty());
    // Back on the connect screen, the message says where the device went.
    QCOMPARE(h.message(), h.text("tip_SetAP2StaSuccess"));
    QVERIFY(!logged(h, password));
    // Searched without the outer spaces too, so a trimmed copy in the log would be found as well.
    QVERIFY(!logged(h, QStringLiteral("open sesame")));

    // Back through the search view: the search asks the pinned device, which is found and
    // selected; on the shared network it asks for its password; then it is in network mode.
    h.cvc->upnp.searchWindowMs = 500;
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    child<QPushButton>(h.cvc, "btnSearchDevice")->click();
    // The progress circle marks the search: it must be visible right after the click, and its
    // hiding is taken as the end of the search.
    QVERIFY(!child<QWidget>(h.cvc, "circleProgress")->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(h.cvc, "circleProgress")->isHidden(), 8000);
    QCOMPARE(h.cvc->prepareContent(), QStringList{QStringLiteral("Display_65z_0001 (127.0.0.1)")});
    QCOMPARE(child<ComboBoxView>(h.cvc, "searchComboBoxView")->getSelectedString(),
             QStringLiteral("Display_65z_0001 (127.0.0.1)"));
    QVERIFY(h.cvc->isReadyForNetworkConnect());
    QCOMPARE(u->deviceInfo.deviceIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(h.sim->ssdp()->searchesAnswered(), 1);
    // The answer is put in place before the click, because the password dialog comes up while the
    // connection is being made.
    h.presenter.script({{DialogPresenter::Button::OK, QStringLiteral("12345678")}});
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    QVERIFY(h.connectedOnPlayList());
    QVERIFY(waitIdle());
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_EnsurePwd"));
    // One attempt, so the scripted answer was accepted the first time and not sent again.
    QCOMPARE(h.sim->control()->passwordAttempts(), 1);
    QCOMPARE(u->ModeType, qint64(1));
    h.presenter.clear();
    f = showFunction(h);
    // Uses the pointer from before the trip to the connect screen, so the Wi-Fi view has to
    // survive the change of screens and the reconnection.
    child<QPushButton>(wifi, "btnConnect")->click();
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_AlreadyNetworkMode"));

    // And back to its own access point.
    child<QPushButton>(f, "disconnectInternetBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(ContentConnect), 5000);
    h.settle();
    QVERIFY(s.apMode);
    QCOMPARE(u->ModeType, qint64(0));
    QVERIFY(client()->isDisconnected());
    QCOMPARE(stored(SettingKeys::IsApMode), QStringLiteral("1"));
    // The button was clicked twice in this test, first in access point mode and now in network
    // mode; only the second click put a frame on the wire.
    QCOMPARE(wire.frames(QStringLiteral("Sta2Ap")).size(), 1);
}

// The rows sit on both sides of each limit: names of 32 and 33 bytes, passwords of 63 and 64.
void TestFunctionScreen::wifiLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("dialog"); // empty: sent
    QTest::newRow("name of 32 bytes, password of 63")
        << QString(32, QLatin1Char('n')) << QString(63, QLatin1Char('p')) << QString();
    QTest::newRow("name of 33 bytes") << QString(33, QLatin1Char('n')) << "secret12"
                                      << "tip_WifiNameTooLong";
    // The letter takes two bytes in UTF-8, so 17 of them make 34. The limit is on bytes: a check
    // that counted letters would see 17 and let the name through.
    QTest::newRow("name of 34 bytes in 17 letters") << QString(17, QChar(0xe9)) << "secret12"
                                                    << "tip_WifiNameTooLong";
    QTest::newRow("password of 64 bytes") << "Office" << QString(64, QLatin1Char('p')) << "tip_WifiPwdTooLong";
    QTest::newRow("no password") << "Office" << QString() << "tip_NameAndPwdEmpty";
}

void TestFunctionScreen::wifiLimits()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, dialog);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    FunctionViewController *f = showFunction(h);
    // Hands the name over directly instead of picking a scanned row, so names of any length can be
    // tried without a matching scan.
    child<WifiView>(f, "wifiView")->selectActionWithIndex(0, name);
    // QLineEdit cuts setText() at its maxLength, so the row with 64 bytes also needs a field that
    // holds them all; otherwise the limit would not be reached.
    child<QLineEdit>(child<WifiView>(f, "wifiView"), "pwdInputField")->setText(password);
    child<QPushButton>(child<WifiView>(f, "wifiView"), "btnConnect")->click();
    if (dialog.isEmpty()) {
        QVERIFY(h.presenter.shown().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(h.sim->state().joinedSsid, name, 5000);
        QCOMPARE(h.sim->state().joinedPassword, password);
        // The row at the limits ends here, since everything below is about names and passwords
        // that were turned down.
        return;
    }
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text(dialog.toUtf8().constData()));
    QCOMPARE(client()->currentIns.load(), qint64(-1));
    h.settle();
    QVERIFY(h.sim->state().apMode);
    QVERIFY(h.sim->state().joinedSsid.isEmpty());
    // An empty string counts as contained in every text, so the search would mean nothing for the
    // row without a password.
    if (!password.isEmpty())
        QVERIFY(!logged(h, password));
}

// The list opens at once with the names known so far and follows when the fresh answer comes.
void TestFunctionScreen::dropDownFollowsTheScan()
{
    WindowHarness h;
    WifiInterface::setFactory([] { return std::make_unique<FakeWifi>(QString(), QList<QString>{"Office"}); });
    h.open();
    FunctionViewController *f = showFunction(h);
    ComboBoxView *box = child<ComboBoxView>(child<WifiView>(f, "wifiView"), "nameInputView");
    // Swapped after the screen has been shown, so the names known so far and those of the next
    // scan differ by Cafe.
    WifiInterface::setFactory([] { return std::make_unique<FakeWifi>(QString(), QList<QString>{"Office", "Cafe"}); });
    box->showDragWindow();
    // No settle() comes before this check, so it sees the list as it opens, ahead of the new
    // scan's result.
    QCOMPARE(box->contentArray, QStringList{"Office"});
    QCOMPARE(box->field()->count(), 1);
    h.settle();
    QCOMPARE(box->contentArray, (QStringList{"Office", "Cafe"}));
    QCOMPARE(box->field()->count(), 2);
    // The rows are replaced under an open list, which must not close it.
    QVERIFY(box->isDragWindowShow());
    box->hideDragWindow();
    // Nothing was picked: nothing to join, and nothing said about Wi-Fi.
    QVERIFY(child<WifiView>(f, "wifiView")->getName().isEmpty());
    QVERIFY(h.message().isEmpty());
}

void TestFunctionScreen::noWifi()
{
    WindowHarness h;
    // A null interface stands for a computer without a Wi-Fi device.
    WifiInterface::setFactory([] { return std::unique_ptr<WifiInterface>(); });
    h.open();
    FunctionViewController *f = showFunction(h);
    ComboBoxView *box = child<ComboBoxView>(child<WifiView>(f, "wifiView"), "nameInputView");
    // Leaves out whatever was logged while the window opened, so the count at the end covers the
    // two openings only.
    h.log.clear();
    // Two openings: an empty list both times, and the reason said once.
    for (int i = 0; i < 2; ++i) {
        box->showDragWindow();
        h.settle();
        box->hideDragWindow();
        QVERIFY(box->contentArray.isEmpty());
        QCOMPARE(h.message(), h.text("tip_WifiNoDevice"));
    }
    // The message still stands after the second opening, but it was logged once, so the repeat was
    // not announced again.
    QCOMPARE(h.log.count(QStringLiteral("提示信息")), 1);
}

void TestFunctionScreen::accessibleNames()
{
    WindowHarness h;
    h.open();
    // The screen is not shown first, so the names have to be in place as soon as the window is
    // open.
    FunctionViewController *f = h.vc->functionViewController;
    const std::pair<QWidget *, const char *> names[] = {
        {child<ToggleSwitch>(f, "timerSwitch"), "Timer"},
        {child<ToggleSwitch>(f, "blueToothSwitch"), "Bluetooth"},
        {child<ToggleSwitch>(f, "autoStartSwitch"), "Auto-start"},
        {child<ToggleSwitch>(f, "breathLightSwitch"), "Breath lamp"},
        {child<QPushButton>(f, "timerSaveBtn"), "Save timer"},
        {child<TimerView>(f, "openTimerView"), "Switch-on time"},
        {child<TimerView>(f, "closeTimerView"), "Switch-off time"},
        {child<ComboBoxView>(child<WifiView>(f, "wifiView"), "nameInputView")->field(), "Wi-Fi network"},
        {child<QLineEdit>(child<WifiView>(f, "wifiView"), "pwdInputField"), "Wi-Fi password"},
        {child<QPushButton>(child<WifiView>(f, "wifiView"), "btnConnect"), "Join network"},
        {child<QPushButton>(f, "disconnectInternetBtn"), "Back to the device's access point"},
    };
    for (const auto &[widget, name] : names)
        QCOMPARE(widget->accessibleName(), QString::fromUtf8(name));
    for (ToggleSwitch *t : {child<ToggleSwitch>(f, "timerSwitch"), child<ToggleSwitch>(f, "blueToothSwitch"),
                            child<ToggleSwitch>(f, "autoStartSwitch"), child<ToggleSwitch>(f, "breathLightSwitch")}) {
        // A checkable button reports its on or off state to assistive tools, and the tab focus
        // lets the keyboard reach it, which the space key rows of switchData() build on.
        QVERIFY(t->isCheckable());
        QVERIFY(t->focusPolicy() & Qt::TabFocus);
    }
    // A digit field's name is put together from the view's name, the unit and the position, so a
    // screen reader can tell the fields of the two timers apart.
    QCOMPARE(child<QLineEdit>(child<TimerView>(f, "openTimerView"), "TextM1")->accessibleName(),
             QStringLiteral("Switch-on time, minute, first digit"));
    QCOMPARE(child<QLineEdit>(child<WifiView>(f, "wifiView"), "pwdInputField")->echoMode(), QLineEdit::Password);
}

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFunctionScreen)
#include "tst_ui_function.moc"
