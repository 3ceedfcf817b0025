// The device's settings with no window, against the simulated device in-process: the pending-value
// rules by themselves, then for the three sliders and the four switches (bluetooth, auto-start,
// breath lamp, timer) the same table: loaded, sent and confirmed (status record, stored value),
// moved while its command is on its way, refused before sending, and put back after each of the
// three failures with the message that says why. Then the angle's steps and the network mode.
#include "control/devicesettings.h"
#include "control/devicestatus.h"
#include "platform/localize.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "support/controlharness.h"

#include <QTest>

// Both types travel through QVariant as test columns: the failure in putBack_data(), the answer in
// refusedBeforeSending_data().
Q_DECLARE_METATYPE(CommandFailure)
Q_DECLARE_METATYPE(DeviceSettings::Answer)

namespace {

// The seven settings of the table, in this order: the three values, the three switches, the timer.
enum Item { Light, Volume, Angle, BlueTooth, AutoStart, BreathLamp, Timer };
// Indexed by Item, so the order must follow the enum. The same names serve as row names and as the
// start of the lines in ChangeLog, where of() looks for them.
const char *const kItemNames[] = {"brightness", "volume", "angle", "bluetooth", "auto-start", "breath lamp", "timer"};

// Relies on the three values standing first in Item: 0 to 2 are values, 3 to 5 switches, 6 the
// timer. A new item has to keep these groups together, since the casts below count on them too.
bool isValue(int item)
{
    return item <= Angle;
}
DeviceSettings::Value valueOf(int item)
{
    return DeviceSettings::Value(item);
}
// Switches are numbered from 0 in their own enum, so the offset comes off: AutoStart is 4 here and
// 4 - 3 = 1 there. The timer has no place in that enum; callers deal with it first.
DeviceSettings::Switch switchOf(int item)
{
    return DeviceSettings::Switch(item - BlueTooth);
}

// The command that changing the item to `to` sends.
QString commandName(int item, const QVariant &to)
{
    static const char *const names[] = {"SetLight",     "SetVolume",    "SetAngle",
                                        "SetBlueTooth", "SetAutoStart", "SetBreathLamp"};
    // The timer has one command for on and another for off, so its name depends on the target. The
    // return also keeps index 6 away from a table of six names.
    if (item == Timer)
        return to.toBool() ? QStringLiteral("OpenTimer") : QStringLiteral("CloseTimer");
    return QString::fromLatin1(names[item]);
}
// The event that tells a test the device has confirmed the change; it pairs with the command that
// commandName() gives for the same item and target.
qint64 confirmation(int item, const QVariant &to)
{
    static const qint64 events[] = {LightSet, VolumeSet, AngleSet, BlueToothSet, AutoStartSet, BreathLampSet};
    return item == Timer ? (to.toBool() ? TimerOpened : TimerClosed) : events[item];
}

// Timer changes made through setTo() carry these two times, so confirmed() can compare the whole
// timer setting and not just whether it is on.
const QString kOpen = QStringLiteral("06:15:00");
const QString kClose = QStringLiteral("22:30:00");

// One way in for the seven items, so that the table tests need no case of their own for values,
// switches and timer. The answer tells what became of the request at once; the device's
// confirmation comes later through the event loop.
DeviceSettings::Answer setTo(DeviceSettings &s, int item, const QVariant &to)
{
    if (isValue(item))
        return s.setValue(valueOf(item), to.toLongLong());
    // The moment is fixed because it reaches the device along with the timer: confirmed() expects
    // the simulated clock to show exactly this date and time.
    if (item == Timer)
        return s.setTimer({to.toBool(), kOpen, kClose}, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    return s.setSwitch(switchOf(item), to.toBool());
}

// What the device is known to hold, as against shownOf(), which is what a person sees while a
// command is on its way. For the timer both look at the on/off part alone. The tests compare these
// with moves written as plain int, which works because QVariant compares integers of different
// widths by value.
QVariant confirmedOf(const DeviceSettings &s, int item)
{
    if (isValue(item))
        return s.value(valueOf(item)).confirmed();
    if (item == Timer)
        return s.timer().confirmed().open;
    return s.switchState(switchOf(item)).confirmed();
}
QVariant shownOf(const DeviceSettings &s, int item)
{
    if (isValue(item))
        return s.value(valueOf(item)).shown();
    if (item == Timer)
        return s.timer().shown().open;
    return s.switchState(switchOf(item)).shown();
}
bool sendingOf(const DeviceSettings &s, int item)
{
    if (isValue(item))
        return s.value(valueOf(item)).sending();
    if (item == Timer)
        return s.timer().sending();
    return s.switchState(switchOf(item)).sending();
}

// Reads the simulated device's own state, a source independent of the settings under test, so a
// setting that merely believes it was changed does not pass.
QVariant onDevice(const SimState &st, int item)
{
    switch (item) {
    case Light:
        return st.light;
    case Volume:
        return st.volume;
    case Angle:
        return st.angle;
    case BlueTooth:
        return st.bluetooth;
    case AutoStart:
        return st.autoStart;
    case BreathLamp:
        return st.breathLampOn;
    default:
        return st.timerOpen;
    }
}
// The item in the shared status record; invalid without one.
QVariant inRecord(int item)
{
    const auto s = Utils::shareInstance()->deviceStatus();
    // Callers compare the result before and after, so a missing record has to be told from a real
    // 0 or false; an invalid QVariant does that.
    if (!s)
        return QVariant();
    switch (item) {
    case Light:
        return s->lightNum;
    case Volume:
        return s->volumeNum;
    case Angle:
        return s->angleNum;
    case BlueTooth:
        return s->isBlueTooth;
    case AutoStart:
        return s->isAutoStart;
    case BreathLamp:
        return s->isBreathLight;
    default:
        return s->isTimerOpen;
    }
}
// Just the three values are kept in the user defaults. The null for the other items must not reach
// the defaults, so stored() asks isValue() before it uses the key.
const char *storedKey(int item)
{
    const char *const keys[] = {SettingKeys::LightNum, SettingKeys::VolumeNum, SettingKeys::AngleNum};
    return isValue(item) ? keys[item] : nullptr;
}
// Gives a null string for switches and the timer. Comparing it before and after therefore says
// something for brightness, volume and angle, and holds trivially for the rest.
QString stored(int item)
{
    return isValue(item) ? UserDefaults::standard().stringForKey(QString::fromLatin1(storedKey(item))) : QString();
}

// The values the table moves each item to, away from the simulator's state as it starts (light
// 128 shown as 100, volume 3, angle 0, bluetooth on, auto-start off, breath lamp on, timer off),
// and a second move.
QVariant firstMove(int item)
{
    // One entry per Item, in enum order. An entry equal to the starting state would make a test
    // pass without a change, which confirmed() checks before it sends.
    const QVariant moves[] = {40, 40, 40, false, true, false, true};
    return moves[item];
}
QVariant secondMove(int item)
{
    // For the switches and the timer the second move is the starting state again, there being just
    // two states; for the values it is a third number, so 40 and 60 can be told apart afterwards.
    const QVariant moves[] = {60, 60, 60, true, false, true, false};
    return moves[item];
}

// Every change signal, as "item how".
struct ChangeLog
{
    // The lambdas hold this object's address, so a log must stay where it was built; Session keeps
    // its log behind a pointer and creates it late.
    explicit ChangeLog(DeviceSettings &s)
    {
        // Indexed by DeviceSettings::Change, so the order must match that enum. The lambdas
        // capture the array by value, as the constructor's local is gone when the signals arrive.
        const char *hows[] = {"loaded", "confirmed", "put back"};
        QObject::connect(
            &s, &DeviceSettings::valueChanged, &s, [this, hows](DeviceSettings::Value v, DeviceSettings::Change how) {
                lines << QStringLiteral("%1 %2").arg(QLatin1String(kItemNames[int(v)]), QLatin1String(hows[int(how)]));
            });
        QObject::connect(&s, &DeviceSettings::switchChanged, &s,
                         [this, hows](DeviceSettings::Switch w, DeviceSettings::Change how) {
                             lines << QStringLiteral("%1 %2").arg(QLatin1String(kItemNames[BlueTooth + int(w)]),
                                                                  QLatin1String(hows[int(how)]));
                         });
        QObject::connect(&s, &DeviceSettings::timerChanged, &s, [this, hows](DeviceSettings::Change how) {
            lines << QStringLiteral("timer %1").arg(QLatin1String(hows[int(how)]));
        });
        // A failure becomes "command number message", for example "Ap2Sta 2 ..." for a refused
        // network switch, where 2 is the numeric value of CommandFailure::Refused.
        QObject::connect(
            &s, &DeviceSettings::failed, &s, [this](qint64 type, CommandFailure why, const QString &message) {
                failures
                    << QStringLiteral("%1 %2 %3").arg(QLatin1String(controlTypeName(type))).arg(int(why)).arg(message);
            });
    }
    // The lines of one item in the order they came, so a test can check both how many changes were
    // told and that none came in between. The space after the name makes it match as a whole.
    QStringList of(int item) const
    {
        QStringList out;
        for (const QString &l : lines) {
            if (l.startsWith(QLatin1String(kItemNames[item]) + QLatin1Char(' ')))
                out << l;
        }
        return out;
    }
    QStringList lines;
    QStringList failures;
};

void addItems()
{
    QTest::addColumn<int>("item");
    for (int i = Light; i <= Timer; ++i)
        QTest::newRow(kItemNames[i]) << i;
}

// A fresh start: nothing stored under the keys, the registered defaults in place.
void forgetStoredValues()
{
    // Order of lookup is what matters here: with the stored objects removed, reading a key falls
    // back to the registered default, which is what the first row of loading_data() expects (5, 3
    // and 0).
    UserDefaults &d = UserDefaults::standard();
    d.registerApplicationDefaults();
    for (const char *key :
         {SettingKeys::LightNum, SettingKeys::VolumeNum, SettingKeys::AngleNum, SettingKeys::IsApMode})
        d.removeObjectForKey(QString::fromLatin1(key));
}

// Connected, the status record read, the settings loaded from it and routed to.
struct Session
{
    // Declared before the settings because their initializer reads h.client, and members are built
    // in the order they are declared. For the same reason the harness is destroyed last.
    ControlHarness h;
    DeviceSettings settings{h.client};
    std::unique_ptr<ChangeLog> changes;

    bool open()
    {
        // The settings join the router before the connection is made, so no event of the session
        // can pass them by.
        h.router.add(&settings);
        if (!h.start() || !h.connectClient())
            return false;
        // The record has to be there before reload(), or the settings would load from the stored
        // values and the tests would start from a state that is not the device's.
        if (h.client->trySend(GetStatus, 0) != SendResult::Sent || !h.waitReacted(StatusReceived))
            return false;
        settings.reload();
        // Created after the reload, so the "loaded" lines are not in it and tests can compare the
        // log with the changes they cause themselves.
        changes = std::make_unique<ChangeLog>(settings);
        return true;
    }
};

} // namespace

class TestDeviceSettings : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each row, not once per function. Without it the values one row
    // stores would be the starting point of the next.
    void init() { forgetStoredValues(); }
    void pendingValue_data();
    void pendingValue();
    void loading_data();
    void loading();
    void confirmed_data() { addItems(); }
    void confirmed();
    void movedWhileSending_data() { addItems(); }
    void movedWhileSending();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void putBack_data();
    void putBack();
    void confirmationTakesWhatWasSent();
    void angleSteps_data();
    void angleSteps();
    void networkMode();
};

// ---------------------------------------------------------------------------------------------
// The bookkeeping alone

void TestDeviceSettings::pendingValue_data()
{
    // Each step is a word with an optional number, played in order on a PendingValue that starts
    // at 5. That is why 5 is expected wherever nothing was confirmed.
    QTest::addColumn<QStringList>("steps"); // begin V, move V, confirm, fail, reset V
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("next"); // what the last confirm returned, -1 for nothing

    QTest::newRow("loaded") << QStringList() << 5 << false << 5 << -1;
    QTest::newRow("on its way") << QStringList{"begin 40"} << 5 << true << 40 << -1;
    QTest::newRow("confirmed") << QStringList{"begin 40", "confirm"} << 40 << false << 40 << -1;
    // After the confirmation 40 is what the device holds and 60 is what the caller is told to
    // send. Sending is false at this point: the value does not start the next command itself, the
    // caller has to begin it.
    QTest::newRow("moved while sending goes next")
        << QStringList{"begin 40", "move 60", "confirm"} << 40 << false << 60 << 60;
    QTest::newRow("the newest of several moves")
        << QStringList{"begin 40", "move 60", "move 70", "confirm"} << 40 << false << 70 << 70;
    // The later move replaces 60, and 40 equals what is already on its way, so the confirmation
    // leaves nothing to send.
    QTest::newRow("moved back to what is on its way")
        << QStringList{"begin 40", "move 60", "move 40", "confirm"} << 40 << false << 40 << -1;
    // The last column stays 60 because the final begin returns nothing; it keeps the answer of the
    // confirm before it.
    QTest::newRow("the next one begun") << QStringList{"begin 40", "move 60", "confirm", "begin 60"} << 40 << true << 60
                                        << 60;
    // A failure drops the waiting 60 together with the 40 on its way and returns to the last
    // confirmed value, here the initial 5.
    QTest::newRow("put back") << QStringList{"begin 40", "move 60", "fail"} << 5 << false << 5 << -1;
    QTest::newRow("put back after one confirmed")
        << QStringList{"begin 40", "confirm", "begin 50", "fail"} << 40 << false << 40 << -1;
    // A reload while a command is on its way: its confirmation still counts.
    QTest::newRow("reloaded meanwhile") << QStringList{"begin 40", "move 60", "reset 10", "confirm"} << 40 << false
                                        << 40 << -1;
    // Without a command on its way a confirmation changes nothing, so a stray or repeated one does
    // no harm to the value.
    QTest::newRow("a confirmation of nothing") << QStringList{"confirm"} << 5 << false << 5 << -1;
    // Asked for without a command on its way (it could not be sent): shown, not confirmed.
    QTest::newRow("a value that could not be sent") << QStringList{"move 60"} << 5 << false << 60 << -1;
}

void TestDeviceSettings::pendingValue()
{
    QFETCH(QStringList, steps);
    QFETCH(int, confirmed);
    QFETCH(bool, sending);
    QFETCH(int, shown);
    QFETCH(int, next);
    PendingValue<int> v(5);
    std::optional<int> returned;
    for (const QString &step : std::as_const(steps)) {
        const QString op = step.section(QLatin1Char(' '), 0, 0);
        // A step without a number, such as confirm, gives 0 here, and its branch does not read it.
        const int arg = step.section(QLatin1Char(' '), 1).toInt();
        if (op == QLatin1String("begin"))
            v.begin(arg);
        else if (op == QLatin1String("move"))
            v.moveTo(arg);
        else if (op == QLatin1String("confirm"))
            returned = v.confirm();
        else if (op == QLatin1String("fail"))
            v.fail();
        else if (op == QLatin1String("reset"))
            v.reset(arg);
    }
    QCOMPARE(v.confirmed(), confirmed);
    QCOMPARE(v.sending(), sending);
    QCOMPARE(v.shown(), shown);
    QCOMPARE(returned.value_or(-1), next);
}

// ---------------------------------------------------------------------------------------------
// The settings against the device

void TestDeviceSettings::loading_data()
{
    QTest::addColumn<QStringList>("stored"); // LightNum, VolumeNum, AngleNum; empty: nothing stored
    QTest::addColumn<bool>("record");        // a status record is at hand
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<bool>>("switches"); // and the timer

    QTest::newRow("registered defaults") << QStringList() << false << QList<int>{5, 3, 0}
                                         << QList<bool>{false, false, false, false};
    QTest::newRow("stored") << QStringList{"80", "40", "300"} << false << QList<int>{80, 40, 300}
                            << QList<bool>{false, false, false, false};
    // Two different rules: brightness and volume are held at their limits (250 becomes 100, -4
    // becomes 0), while an angle goes round the circle (365 - 360 = 5).
    QTest::newRow("stored out of range") << QStringList{"250", "-4", "365"} << false << QList<int>{100, 0, 5}
                                         << QList<bool>{false, false, false, false};
    // A text that is no number falls back to the registered default of its key, the same 5, 3 and
    // 0 as in the first row.
    QTest::newRow("stored, not numbers") << QStringList{"bright", "", "x"} << false << QList<int>{5, 3, 0}
                                         << QList<bool>{false, false, false, false};
    // The record wins over what is stored; the device keeps a brightness of up to 255.
    QTest::newRow("the status record") << QStringList{"80", "40", "300"} << true << QList<int>{100, 7, 359}
                                       << QList<bool>{true, false, true, true};
}

void TestDeviceSettings::loading()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, record);
    QFETCH(QList<int>, values);
    QFETCH(QList<bool>, switches);
    // The index in the list is the Item, so the order is brightness, volume, angle. An empty list
    // stores nothing and leaves the registered defaults in force.
    for (int i = 0; i < stored.size(); ++i)
        UserDefaults::standard().setObject(stored.at(i), QString::fromLatin1(storedKey(i)));
    ControlHarness h; // no record, nothing connected
    if (record) {
        auto s = std::make_shared<DeviceStatus>();
        // Above the 100 the settings show, so the row expects 100. Auto-start is not set on the
        // record, and the row expects it off.
        s->lightNum = 200;
        s->volumeNum = 7;
        s->angleNum = 359;
        s->isBlueTooth = true;
        s->isBreathLight = true;
        s->isTimerOpen = true;
        s->openTime = Time::initWithString(QStringLiteral("06:00:00"));
        s->closeTime = Time::initWithString(QStringLiteral("21:00:00"));
        Utils::shareInstance()->setDeviceStatus(s);
    }
    DeviceSettings settings(h.client);
    ChangeLog changes(settings);
    // The scope operator is needed: the fetched column named stored hides the function of that
    // name.
    const QString lightBefore = ::stored(Light);
    settings.reload();
    for (int k = Light; k <= Angle; ++k) {
        QCOMPARE(settings.value(valueOf(k)).confirmed(), qint64(values.at(k)));
        QVERIFY(!settings.value(valueOf(k)).sending());
    }
    for (int k = BlueTooth; k <= BreathLamp; ++k)
        QCOMPARE(settings.switchState(switchOf(k)).confirmed(), switches.at(k - BlueTooth));
    const TimerSetting timer = settings.timer().confirmed();
    QCOMPARE(timer.open, switches.at(3));
    // The times are not among the stored values, so without a record both stand at midnight and
    // the timer is off.
    QCOMPARE(timer.openTime, record ? QStringLiteral("06:00:00") : QStringLiteral("00:00:00"));
    QCOMPARE(timer.closeTime, record ? QStringLiteral("21:00:00") : QStringLiteral("00:00:00"));
    // The log was attached before the reload. Each of the seven items is told once, in the order
    // of Item, and this holds for rows without stored values or a record too.
    QCOMPARE(changes.lines, QStringList({"brightness loaded", "volume loaded", "angle loaded", "bluetooth loaded",
                                         "auto-start loaded", "breath lamp loaded", "timer loaded"}));
    // Loading is no change: nothing was stored or sent.
    QCOMPARE(::stored(Light), lightBefore);
    QVERIFY(h.wire.isEmpty());
}

void TestDeviceSettings::confirmed()
{
    QFETCH(int, item);
    Session c;
    QVERIFY(c.open());
    const QVariant to = firstMove(item);
    // Guards the test itself: if the simulator's starting state ever came to equal the first move,
    // the checks below would prove nothing.
    QVERIFY(confirmedOf(c.settings, item) != to);
    QCOMPARE(setTo(c.settings, item, to), DeviceSettings::Answer::Sent);
    // The event loop has not run since the send, so the reply cannot have been handled yet. The
    // new value is shown at once, and the command counts as on its way.
    QVERIFY(sendingOf(c.settings, item));
    QCOMPARE(shownOf(c.settings, item), to);
    QVERIFY(c.h.waitReacted(confirmation(item, to)));

    QCOMPARE(confirmedOf(c.settings, item), to);
    QVERIFY(!sendingOf(c.settings, item));
    // One confirmation has to reach four places: the settings, the device, the shared status
    // record and, for a value, the user defaults. A change that misses one of them would come back
    // wrong at the next reload.
    QCOMPARE(onDevice(c.h.state, item), to);
    QCOMPARE(inRecord(item), to);
    QCOMPARE(c.changes->of(item), QStringList{QStringLiteral("%1 confirmed").arg(QLatin1String(kItemNames[item]))});
    QVERIFY(c.changes->failures.isEmpty());
    QCOMPARE(c.h.frames(commandName(item, to)).size(), 1);
    if (isValue(item)) {
        QCOMPARE(stored(item), to.toString());
        // Loaded again without a record: the stored value.
        Utils::shareInstance()->setDeviceStatus(nullptr);
        // With the record gone the reload has to take the stored number, which shows that the
        // confirmation wrote it in a form that loads back to the same value.
        c.settings.reload();
        QCOMPARE(confirmedOf(c.settings, item), to);
    }
    if (item == Timer) {
        QCOMPARE(c.settings.timer().confirmed(), (TimerSetting{true, kOpen, kClose}));
        QCOMPARE(Utils::shareInstance()->deviceStatus()->openTime.getTimeString(), kOpen);
        QCOMPARE(c.h.state.clock, QStringLiteral("2024-05-06 07:08:09"));
    }
}

void TestDeviceSettings::movedWhileSending()
{
    QFETCH(int, item);
    Session c;
    QVERIFY(c.open());
    // No events are handled between the two requests below, so the second is certain to meet the
    // first one still unanswered.
    const QVariant first = firstMove(item), second = secondMove(item);
    QCOMPARE(setTo(c.settings, item, first), DeviceSettings::Answer::Sent);
    // Before its reply can have come. A value goes next; a switch meets a busy client and the
    // person sees it go back to what is on its way.
    const DeviceSettings::Answer again = setTo(c.settings, item, second);
    QCOMPARE(again, isValue(item) ? DeviceSettings::Answer::GoesNext : DeviceSettings::Answer::Busy);
    QCOMPARE(shownOf(c.settings, item), isValue(item) ? second : first);
    const QVariant last = isValue(item) ? second : first;
    QVERIFY(c.h.waitReacted(confirmation(item, first)));
    // The second command for a value goes out after the first is confirmed, so the same event has
    // to come twice: for brightness, once for 40 and once for 60.
    if (isValue(item))
        QVERIFY(c.h.waitReacted(confirmation(item, first), 2));
    QVERIFY(c.h.waitIdle());
    QCOMPARE(confirmedOf(c.settings, item), last);
    QCOMPARE(shownOf(c.settings, item), last);
    QCOMPARE(onDevice(c.h.state, item), last);
    QCOMPARE(inRecord(item), last);
    const QString name = QLatin1String(kItemNames[item]);
    QCOMPARE(c.changes->of(item), isValue(item) ? QStringList({name + " confirmed", name + " confirmed"})
                                                : QStringList({name + " confirmed"}));
    // Both moves of a value or a switch use one command name, so a single count covers them. The
    // timer's moves have two names, OpenTimer and CloseTimer, and both are counted: 1 + 0 shows
    // that the second was not sent.
    QCOMPARE(c.h.frames(commandName(item, first)).size() +
                 (item == Timer ? c.h.frames(commandName(item, second)).size() : 0),
             isValue(item) ? 2 : 1);
    if (isValue(item))
        QCOMPARE(stored(item), second.toString());
}

void TestDeviceSettings::refusedBeforeSending_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<DeviceSettings::Answer>("answer");
    // Seven items in two situations give 14 rows; the invalid time below applies to the timer
    // alone and makes 15.
    for (int i = Light; i <= Timer; ++i) {
        QTest::addRow("%s, not connected", kItemNames[i])
            << i << "disconnected" << DeviceSettings::Answer::Disconnected;
        QTest::addRow("%s, another command waits", kItemNames[i]) << i << "busy" << DeviceSettings::Answer::Busy;
    }
    // The situation column doubles as the opening time here. Hours end at 23, so 24:00:00 is
    // refused as a time although it has the right form.
    QTest::newRow("timer, not a time of day") << int(Timer) << "24:00:00" << DeviceSettings::Answer::Invalid;
}

void TestDeviceSettings::refusedBeforeSending()
{
    QFETCH(int, item);
    QFETCH(QString, situation);
    QFETCH(DeviceSettings::Answer, answer);
    Session c;
    QVERIFY(c.open());
    const QVariant before = confirmedOf(c.settings, item);
    const QVariant storedBefore = stored(item);
    if (situation == QLatin1String("disconnected")) {
        c.h.client->disconnectFromServer();
        QVERIFY(c.h.waitReacted(Disconnected));
    } else if (situation == QLatin1String("busy")) {
        // The client handles one command at a time. A status request that gets no reply keeps it
        // occupied for the rest of the test.
        c.h.config.neverAnswer = {QStringLiteral("GetStatus")};
        QCOMPARE(c.h.client->trySend(GetStatus, 0), SendResult::Sent);
    }
    c.h.wire.clear();
    // A colon marks the situation as a time of day; the other two situations are plain words and
    // take the ordinary path.
    const DeviceSettings::Answer got =
        situation.contains(QLatin1Char(':'))
            ? c.settings.setTimer({true, situation, kClose}, QDateTime::currentDateTime())
            : setTo(c.settings, item, firstMove(item));
    QCOMPARE(got, answer);
    c.h.settle();
    // A refused request leaves no trace: the shown value stays as it was, unlike a bare
    // PendingValue after moveTo(), which would show the new one. No change is told either, so a
    // window has to act on the answer.
    QVERIFY(!sendingOf(c.settings, item));
    QCOMPARE(confirmedOf(c.settings, item), before);
    QCOMPARE(shownOf(c.settings, item), before);
    QCOMPARE(stored(item), storedBefore);
    QVERIFY(c.h.frames(commandName(item, firstMove(item))).isEmpty());
    QVERIFY(c.changes->lines.isEmpty());
}

void TestDeviceSettings::putBack_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<CommandFailure>("why");
    QTest::addColumn<QString>("message");
    // Seven items with three failures each give 21 rows. The message column holds the key of the
    // text, which putBack() translates before comparing.
    for (int i = Light; i <= Timer; ++i) {
        QTest::addRow("%s, the channel drops", kItemNames[i])
            << i << CommandFailure::Disconnected << "tip_NetworkDisconnect";
        QTest::addRow("%s, not sent", kItemNames[i]) << i << CommandFailure::NotSent << "tip_SendFailed";
        QTest::addRow("%s, refused", kItemNames[i]) << i << CommandFailure::Refused << "tip_CommandRefused";
    }
}

void TestDeviceSettings::putBack()
{
    QFETCH(int, item);
    QFETCH(CommandFailure, why);
    QFETCH(QString, message);
    Session c;
    QVERIFY(c.open());
    const QVariant before = confirmedOf(c.settings, item);
    const QVariant storedBefore = stored(item);
    const QVariant recordBefore = inRecord(item);
    const QVariant to = firstMove(item);
    const QString command = commandName(item, to);
    // Each case brings its failure about in its own way and names the event that reports it; the
    // checks after the switch are common to the three.
    qint64 failure = 0;
    switch (why) {
    case CommandFailure::Disconnected:
        // The device takes the command and never answers; then the connection drops.
        c.h.config.neverAnswer = {command};
        QCOMPARE(setTo(c.settings, item, to), DeviceSettings::Answer::Sent);
        // Moved again meanwhile: that goes too.
        if (isValue(item))
            QCOMPARE(setTo(c.settings, item, secondMove(item)), DeviceSettings::Answer::GoesNext);
        // The drop has to wait until the device has the frame. Otherwise the connection could
        // close before the command went out, which is another situation from a command taken and
        // not answered.
        QTRY_COMPARE_WITH_TIMEOUT(c.h.frames(command).size(), 1, 5000);
        c.h.sim->dropConnections();
        failure = Disconnected;
        break;
    case CommandFailure::NotSent:
        // Asked while the connection is still being made: the send finds no connection.
        c.h.client->disconnectFromServer();
        QVERIFY(c.h.waitReacted(Disconnected));
        // No events run between this call and the request, so the connection is not up yet. The
        // request is still answered with Sent, and the failure arrives afterwards as SendFailed.
        c.h.client->connectToServer();
        QCOMPARE(setTo(c.settings, item, to), DeviceSettings::Answer::Sent);
        failure = SendFailed;
        break;
    case CommandFailure::Refused:
        // The device replies, but with a reply the client does not accept for this command, so it
        // ends as an error and not as a confirmation.
        c.h.config.wrongOrder = {command};
        QCOMPARE(setTo(c.settings, item, to), DeviceSettings::Answer::Sent);
        failure = ReplyError;
        break;
    }
    QVERIFY(c.h.waitReacted(failure));
    QVERIFY(!sendingOf(c.settings, item));
    QCOMPARE(confirmedOf(c.settings, item), before);
    QCOMPARE(shownOf(c.settings, item), before);
    QCOMPARE(stored(item), storedBefore);
    QCOMPARE(inRecord(item), recordBefore);
    // One line and one message even where a second value was waiting: the failure drops both moves
    // in one step and tells it once.
    QCOMPARE(c.changes->of(item), QStringList{QStringLiteral("%1 put back").arg(QLatin1String(kItemNames[item]))});
    QCOMPARE(
        c.changes->failures,
        QStringList{
            QStringLiteral("%1 %2 %3").arg(command).arg(int(why)).arg(Localize::text(message.toLatin1().constData()))});

    // Nothing is left behind: once connected the item sends again.
    c.h.config.neverAnswer.clear();
    // The simulator has to behave again before the retry, or the same failure would repeat and
    // hide whether the item itself recovered.
    c.h.config.wrongOrder.clear();
    // The count is 2 because Session::open() already made one connection. After a refusal the
    // channel is still up and neither branch applies.
    if (why == CommandFailure::NotSent)
        QVERIFY(c.h.waitReacted(Connected, 2)); // the connection that was being made
    else if (why == CommandFailure::Disconnected)
        QVERIFY(c.h.connectClient());
    QVERIFY(c.h.waitIdle());
    QCOMPARE(setTo(c.settings, item, to), DeviceSettings::Answer::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(confirmedOf(c.settings, item), to, 5000);
}

// The device holds what was sent: a confirmation that finds the client busy takes the value sent,
// and the newer one stays shown, unconfirmed.
void TestDeviceSettings::confirmationTakesWhatWasSent()
{
    Session c;
    QVERIFY(c.open());
    // Without a reply the client stays busy with the first brightness, which lets the test deliver
    // the confirmation by hand while nothing else can be sent.
    c.h.config.neverAnswer = {QStringLiteral("SetLight")};
    QCOMPARE(c.settings.setValue(DeviceSettings::Light, 40), DeviceSettings::Answer::Sent);
    QCOMPARE(c.settings.setValue(DeviceSettings::Light, 60), DeviceSettings::Answer::GoesNext);
    QTRY_COMPARE_WITH_TIMEOUT(c.h.frames(QStringLiteral("SetLight")).size(), 1, 5000);
    QCOMPARE(c.h.client->commandInFlight(), qint64(SetLight));
    QVERIFY(c.h.router.confirm(SetLight, LightSet));
    // A reference, so the checks after the second confirmation read the current state and not a
    // copy taken here.
    const PendingValue<qint64> &light = c.settings.value(DeviceSettings::Light);
    QCOMPARE(light.confirmed(), qint64(40));
    QCOMPARE(stored(Light), QStringLiteral("40"));
    QCOMPARE(inRecord(Light), QVariant(qint64(40)));
    // The waiting 60 met a busy client and did not go out. The device holds 40 and a person sees
    // 60, with no command of this setting on its way; the frame count below stays at 1.
    QVERIFY(!light.sending());
    QCOMPARE(light.shown(), qint64(60));
    c.h.settle();
    QCOMPARE(c.h.frames(QStringLiteral("SetLight")).size(), 1);
    // A confirmation with nothing of ours on its way changes nothing.
    QVERIFY(c.h.router.confirm(SetLight, LightSet));
    // The router still reports the second confirmation as handled, but 60 must not be taken for
    // confirmed, since the device was not sent it.
    QCOMPARE(light.confirmed(), qint64(40));
    QCOMPARE(c.changes->of(Light), QStringList{"brightness confirmed"});
}

void TestDeviceSettings::angleSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("to");
    // The circle closes in both directions: 359 + 1 = 360 becomes 0, and 0 - 1 = -1 becomes 359. A
    // plain remainder in C++ would leave -1 negative.
    QTest::newRow("359 plus one") << 359 << 1 << 0;
    QTest::newRow("0 minus one") << 0 << -1 << 359;
    QTest::newRow("10 plus one") << 10 << 1 << 11;
    QTest::newRow("10 minus one") << 10 << -1 << 9;
}

void TestDeviceSettings::angleSteps()
{
    QFETCH(int, from);
    QFETCH(int, delta);
    QFETCH(int, to);
    Session c;
    // Set before open(), so the angle reaches the settings through the status record, as it would
    // from a device already turned.
    c.h.state.angle = from;
    QVERIFY(c.open());
    QCOMPARE(c.settings.value(DeviceSettings::Angle).confirmed(), qint64(from));
    QCOMPARE(c.settings.stepAngle(delta), DeviceSettings::Answer::Sent);
    QCOMPARE(c.settings.value(DeviceSettings::Angle).shown(), qint64(to));
    // A second press meets the first on its way and sends nothing.
    QCOMPARE(c.settings.stepAngle(delta), DeviceSettings::Answer::AlreadyOnItsWay);
    QVERIFY(c.h.waitReacted(AngleSet));
    QVERIFY(c.h.waitIdle());
    QCOMPARE(c.settings.value(DeviceSettings::Angle).confirmed(), qint64(to));
    QCOMPARE(c.h.state.angle, to);
    // Two quick presses do not add up: starting from 359 with plus one, the angle ends at 0 and
    // not at 1, and a single frame was sent.
    QCOMPARE(c.h.frames(QStringLiteral("SetAngle")).size(), 1);
}

void TestDeviceSettings::networkMode()
{
    Session c;
    QVERIFY(c.open());
    Utils *u = Utils::shareInstance();
    QList<qint64> modes;
    // The lambda checks as well as records. A QVERIFY that fails returns from the lambda alone, so
    // the mode is then missing from the list as well.
    connect(&c.settings, &DeviceSettings::networkModeChanged, this, [&](qint64 mode) {
        // The channel is closed by then: the device has left the network it was on.
        QVERIFY(c.h.client->isDisconnected());
        modes << mode;
    });
    // The mode is 0 at the start, which already is the device's own network, so there is nothing
    // to leave and nothing is sent.
    QCOMPARE(c.settings.leaveNetwork(), DeviceSettings::Answer::Unchanged);

    // Refused: nothing changes but the message.
    c.h.config.wrongOrder = {QStringLiteral("Ap2Sta")};
    QCOMPARE(c.settings.joinNetwork(QStringLiteral("Home"), QStringLiteral("pass1234")), DeviceSettings::Answer::Sent);
    QVERIFY(c.h.waitReacted(ReplyError));
    QCOMPARE(c.changes->failures, QStringList{QStringLiteral("Ap2Sta 2 %1").arg(Localize::text("tip_CommandRefused"))});
    // A refused switch must not touch the mode: the device has stayed on its network, and the
    // client has to go on looking for it there.
    QCOMPARE(u->ModeType, qint64(0));
    QVERIFY(modes.isEmpty());

    // Onto the shared network: the mode and the setting follow, the channel closes.
    c.h.config.wrongOrder.clear();
    // Puts the simulated device on its own network, so that both switches below are real changes
    // for it.
    c.h.state.apMode = true;
    QCOMPARE(c.settings.joinNetwork(QStringLiteral("Home"), QStringLiteral("pass1234")), DeviceSettings::Answer::Sent);
    QVERIFY(c.h.waitReacted(Disconnected));
    QCOMPARE(modes, QList<qint64>{1});
    QCOMPARE(u->ModeType, qint64(1));
    // The setting is the reverse of the mode: mode 1, the shared network, is stored as "0", and
    // mode 0 as "1".
    QCOMPARE(UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::IsApMode)), QStringLiteral("0"));
    // The channel is closed by now, yet the answer is Unchanged and not Disconnected: being in the
    // wanted mode already is settled before the connection matters.
    QCOMPARE(c.settings.joinNetwork(QStringLiteral("Home"), QStringLiteral("pass1234")),
             DeviceSettings::Answer::Unchanged);

    // Back, once the device has had its password on the new connection.
    QVERIFY(c.h.connectClient());
    // The switch back is asked for after the password has been accepted on this connection; the
    // earlier switches were made without this step.
    c.h.client->changeToNetWork(c.h.config.devicePassword.toUtf8());
    QVERIFY(c.h.waitReacted(PasswordAccepted));
    QCOMPARE(c.settings.leaveNetwork(), DeviceSettings::Answer::Sent);
    // The second closing of the test: the first came from joining the network, so waiting for a
    // single one would return at once and check the mode too early.
    QVERIFY(c.h.waitReacted(Disconnected, 2));
    QCOMPARE(modes, (QList<qint64>{1, 0}));
    QCOMPARE(u->ModeType, qint64(0));
    QVERIFY(c.h.state.apMode);
    QCOMPARE(UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::IsApMode)), QStringLiteral("1"));
}

// The client, the simulator and the waits need an event loop, which this main provides through a
// QCoreApplication; no display is required.
QTEST_GUILESS_MAIN(TestDeviceSettings)
#include "tst_devicesettings.moc"
