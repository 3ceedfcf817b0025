// Joining a display's Wi-Fi from the window and going back, against python3-dbusmock's
// NetworkManager template on a private bus that this test starts and hands to the backend as
// DBUS_SYSTEM_BUS_ADDRESS. The template activates at once; for the failures the test swaps in an
// AddAndActivateConnection that leaves the attempt under way and then fails the device the way
// NetworkManager does (its state, the reason, with and without the signal). Also which networks of
// a scan are displays.
#include "core/deviceinfo.h"
#include "platform/localize.h"
#include "platform/networkmanagerwifi.h"
#include "platform/wifijoin.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// Starts a real WifiJoin and checks it from three sides: the progress it signals, the calls the
// mock logged, and the profiles and active connections the mock holds afterwards. One dbus-daemon
// serves the whole run and its address is in the environment before a WifiJoin exists. A test that
// needs the service starts its own mock process on that bus and cleanup() stops it, so call logs
// and profiles start afresh. setUpHome() builds the usual scene, mock(), call() and property()
// query it over the test's own connection, and Reports collects the signals, which arrive only
// while the event loop runs.
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
// One of the names that displayNetworks_data() expects to be taken for a display.
const QString kDisplay = QStringLiteral("Display_65z_0001");
constexpr uint kSecured = 0x100; // the access point's flags for WPA with a password
// The device state setUpHome() waits to see once Home is active; a device starts in kDisconnected.
constexpr int kActivated = 100;
constexpr int kDisconnected = 30;

using Settings = NetworkManagerWifi::Settings;

// Replaces the template's AddAndActivateConnection: the profile and the attempt are made as the
// template makes them, but the attempt stays under way (the device configuring, the active
// connection activating) until the test fails it.
const char *const kPendingActivation = R"PY(
conn, active = self.add_and_activate_connection(self, args[0], args[1], args[2])
dev = objects[args[1]]
objects[active].Set('org.freedesktop.NetworkManager.Connection.Active', 'State', dbus.UInt32(1))
dev.Set('org.freedesktop.NetworkManager.Device', 'StateReason', dbus.Struct((dbus.UInt32(50), dbus.UInt32(0)), signature='uu'))
dev.Set('org.freedesktop.NetworkManager.Device', 'State', dbus.UInt32(50))
ret = (conn, active)
)PY";

// Fails the device as NetworkManager does when an activation fails (args: device, reason, how):
//   0  the failed state and its reason are set and signalled
//   1  they are set, not signalled
//   2  the course of NetworkManager itself: the change to the failed state is signalled, the device
//      moves on to disconnected at once (with no reason) and the attempt is removed
const char *const kFailDevice = R"PY(
D = 'org.freedesktop.NetworkManager.Device'
dev = objects[args[0]]
old = dev.Get(D, 'State')
active = dev.Get(D, 'ActiveConnection')
if args[2] == 2:
    dev.EmitSignal(D, 'StateChanged', 'uuu', [dbus.UInt32(120), old, dbus.UInt32(args[1])])
    self.RemoveActiveConnection(args[0], active)
else:
    dev.Set(D, 'StateReason', dbus.Struct((dbus.UInt32(120), dbus.UInt32(args[1])), signature='uu'))
    dev.Set(D, 'State', dbus.UInt32(120))
    dev.Set(D, 'ActiveConnection', dbus.ObjectPath('/'))
    if args[2] == 0:
        dev.EmitSignal(D, 'StateChanged', 'uuu', [dbus.UInt32(120), old, dbus.UInt32(args[1])])
)PY";

// Shortens a report to a word and a number so that a whole run can be compared as one list, for
// example "activating 0", "connected". The number is the phase while activating and the
// WifiJoinResult after a failure. There is no default label, so a compiler that checks enum
// switches can point out a step added later.
QString describe(const WifiJoin::Progress &p)
{
    switch (p.step) {
    case WifiJoin::Step::Activating:
        return QStringLiteral("activating %1").arg(int(p.phase));
    case WifiJoin::Step::Connected:
        return QStringLiteral("connected");
    case WifiJoin::Step::Failed:
        break;
    }
    return QStringLiteral("failed %1").arg(int(p.result));
}

// What a WifiJoin said.
struct Reports
{
    // In the order of arrival; ended() relies on the newest being last.
    QList<WifiJoin::Progress> all;
    // One entry for each signal, so the size tells how often the remembered network changed, not
    // only what it is now.
    QList<WifiNetwork> before;
    // The lambdas hold this and have no context object, so they stay connected until the join is
    // destroyed. A Reports must therefore not be copied or moved to another place once it listens.
    void listen(WifiJoin *join)
    {
        QObject::connect(join, &WifiJoin::progress, [this](const WifiJoin::Progress &p) { all << p; });
        QObject::connect(join, &WifiJoin::networkBeforeChanged, [this](const WifiNetwork &n) { before << n; });
    }
    // Only the last report counts: with no report, or an activating one last, the run is still
    // going; connected and failed both end it.
    bool ended() const { return !all.isEmpty() && all.constLast().step != WifiJoin::Step::Activating; }
    QStringList steps() const
    {
        QStringList out;
        for (const WifiJoin::Progress &p : all)
            out << describe(p);
        return out;
    }
    // Needed between two runs of the same WifiJoin. With the old "connected" still last in the
    // list, ended() would be true at once and the next wait would not wait at all.
    void clear()
    {
        all.clear();
        before.clear();
    }
};

} // namespace

// Qt Test runs initTestCase() once, then cleanup() after each test function and each data row, and
// cleanupTestCase() at the end. The daemon and the connection live through all of that, the mock
// only through one row.
class TestWifiJoin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void displayNetworks_data();
    void displayNetworks();
    void joinsAndGoesBack();
    void savedProfile_data();
    void savedProfile();
    void failures_data();
    void failures();
    void cannotJoin_data();
    void cannotJoin();
    void abandonedWhenTheWindowCloses();

private:
    bool startMock(QString *why);
    void stopMock();
    QVariant mock(const QString &path, const QString &method, const QVariantList &args);
    QVariant call(const QString &path, const QString &iface, const QString &method, const QVariantList &args = {});
    QVariant property(const QString &path, const QString &iface, const QString &name);
    // The arguments of each call of `method` on the object at `path`, as the mock logged them.
    QList<QVariantList> calls(const QString &path, const QString &method);
    QString addAccessPoint(const QString &name, const QString &ssid, uint security);
    // A Wi-Fi device on the network Home, with Home, the display and Office around.
    void setUpHome();
    QStringList profileSsids();

    // Runs from initTestCase() to cleanupTestCase(), while m_mock is started and stopped again for
    // each row that needs it.
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    // Not connected until initTestCase() has the daemon's address, which is why stopMock() asks
    // isConnected() first.
    QDBusConnection m_bus{QString()};
    // The object path the mock gave the device. Like m_homeProfile it is empty until setUpHome()
    // and is cleared by stopMock(), because the path means nothing once that mock is gone.
    QString m_device;
    QString m_homeProfile;
    // Gives each access point its own hardware address. It is not reset between rows; setUpHome()
    // adds three each time, so a full run with eleven scenes reaches 33, within the two digits of
    // the address.
    int m_apCount = 0;
};

void TestWifiJoin::initTestCase()
{
    Localize::install(QLocale(QLocale::English));
    // QtDBus can only send types registered with it. The profile that savedProfile() adds has this
    // nested map type, and its address list is the list of maps registered next.
    qDBusRegisterMetaType<Settings>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    // With --nofork the daemon stays the process that m_daemon holds, so that terminate() reaches
    // it later. The address comes on standard output, where readLine() picks it up.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // A skip in initTestCase() skips the test functions too, so a computer without dbus-daemon
    // reports no failures.
    if (!m_daemon.waitForStarted(5000))
        QSKIP("dbus-daemon cannot be started here");
    // A whole line is awaited, as half an address would be useless. A daemon that has already
    // ended also stops the wait, and the empty address then fails with its own message.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.state() != QProcess::Running, 5000);
    // The line break has to go, or it would become part of the address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY2(!m_address.isEmpty(), "dbus-daemon printed no address");
    // The backend reads the system bus's address from here whenever it connects.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    // A connection with its own name, apart from those the backend opens, so that the test's
    // queries do not depend on what a WifiJoin does with its connection.
    m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("tst_wifijoin"));
    QVERIFY2(m_bus.isConnected(), qPrintable(m_bus.lastError().message()));
}

// Runs after failed and skipped rows as well, so a test that returns early in a QVERIFY still has
// its mock stopped.
void TestWifiJoin::cleanup()
{
    stopMock();
    WifiInterface::setFactory({});
}

// The mock goes first, because stopMock() watches its name on the bus and needs the daemon for
// that.
void TestWifiJoin::cleanupTestCase()
{
    stopMock();
    // The handle is given up before the disconnect: QtDBus closes a named connection only when no
    // QDBusConnection refers to it any more.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("tst_wifijoin"));
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Asked politely first, and killed if it is still there after 3 s.
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

// Returns true once the service is on the bus. Otherwise `why` says what went wrong, and
// START_MOCK() turns that into a skip.
bool TestWifiJoin::startMock(QString *why)
{
    // Python's error output is merged in, so that readAll() below can give, for instance, a
    // missing dbusmock module as the reason.
    m_mock.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's Python, which has python3-dbusmock; another python3 may come first on the path.
    m_mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                      QStringLiteral("--template"), QStringLiteral("networkmanager")});
    if (!m_mock.waitForStarted(5000)) {
        *why = m_mock.errorString();
        return false;
    }
    // A started Python is not yet a service on the bus, so the name is looked for every 50 ms for
    // up to 15 s.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        if (m_bus.interface()->isServiceRegistered(kService))
            return true;
        // A mock that has died will not register its name any more; its output is returned at once
        // instead of after the full 15 s.
        if (m_mock.state() == QProcess::NotRunning) {
            *why = QString::fromUtf8(m_mock.readAll()).trimmed();
            return false;
        }
        // Waits with the event loop running, which QProcess needs to notice that the mock has
        // ended.
        QTest::qWait(50);
    }
    *why = QStringLiteral("the mock did not appear on the bus within 15 s");
    return false;
}

// Can be called when nothing runs, as happens in cleanupTestCase() after the last cleanup(): the
// process part is skipped then.
void TestWifiJoin::stopMock()
{
    if (m_mock.state() != QProcess::NotRunning) {
        m_mock.terminate();
        if (!m_mock.waitForFinished(3000))
            m_mock.kill();
        m_mock.waitForFinished(3000);
    }
    // Waits up to 100 times 50 ms, 5 s in all, for the name to leave the bus. Were it still
    // registered, the next startMock() would take the old mock for the new one, and the row
    // without NetworkManager would start with the name still there.
    for (int i = 0; i < 100 && m_bus.isConnected() && m_bus.interface()->isServiceRegistered(kService); ++i)
        QTest::qWait(50);
    m_device.clear();
    m_homeProfile.clear();
}

// The path chooses whose mock interface is meant: the manager to add devices or methods, a profile
// to read the calls made on that profile.
QVariant TestWifiJoin::mock(const QString &path, const QString &method, const QVariantList &args)
{
    return call(path, kMockIface, method, args);
}

// Blocks for up to 5 s and returns the first argument of the reply only. An error is printed as a
// warning and gives an invalid QVariant, so callers can test isValid() or look for an empty
// string.
QVariant TestWifiJoin::call(const QString &path, const QString &iface, const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, iface, method);
    message.setArguments(args);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("%s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        return QVariant();
    }
    // A method that returns nothing, such as the FailDevice added in failures(), gives true here,
    // so that isValid() tells its success from an error.
    return reply.arguments().isEmpty() ? QVariant(true) : reply.arguments().constFirst();
}

// Get answers with the value wrapped in a D-Bus variant; propertyValueOf() takes it out.
QVariant TestWifiJoin::property(const QString &path, const QString &iface, const QString &name)
{
    return NetworkManagerWifi::propertyValueOf(
        call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {iface, name}));
}

// The log is an array of structures, each with a time and the arguments of one call, in that
// order. The mock keeps it for as long as it runs, so counts go on growing through a test. A
// failed query gives an empty list, after the warning from call().
QList<QVariantList> TestWifiJoin::calls(const QString &path, const QString &method)
{
    const QVariant reply = mock(path, QStringLiteral("GetMethodCalls"), {method});
    QList<QVariantList> out;
    if (!reply.canConvert<QDBusArgument>())
        return out;
    // Being const picks the overloads of beginStructure() and endStructure() that read; the others
    // are for writing a message.
    const QDBusArgument log = reply.value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        // Not used, but the fields of a structure have to be read in order to get to the
        // arguments.
        qulonglong when = 0;
        QVariantList args;
        log.beginStructure();
        log >> when >> args;
        log.endStructure();
        out << args;
    }
    log.endArray();
    return out;
}

// Returns the object path of the new access point, or an empty string if the call failed. The
// device must exist already, as m_device is part of the call.
QString TestWifiJoin::addAccessPoint(const QString &name, const QString &ssid, uint security)
{
    // Two decimal digits filled with a zero: the first access point gets 02:00:00:00:00:01, the
    // twelfth one ends in 12.
    const QString hw = QStringLiteral("02:00:00:00:00:%1").arg(++m_apCount, 2, 10, QLatin1Char('0'));
    // The C++ type decides the D-Bus type that is sent, hence the uint() and uchar() around the
    // plain numbers: an int would go out as a signed one.
    return mock(kManagerPath, QStringLiteral("AddAccessPoint"),
                {m_device, name, ssid, hw, uint(2), uint(2437), uint(54000), QVariant::fromValue(uchar(70)), security})
        .toString();
}

// The order matters: access points and the profile need the path of the device, and the active
// connection needs the paths of all three. Afterwards Home is the current network, its profile is
// the only one saved, and the display is merely in range.
void TestWifiJoin::setUpHome()
{
    m_device = mock(kManagerPath, QStringLiteral("AddWiFiDevice"),
                    {QStringLiteral("mock_Wifi1"), QStringLiteral("wlan0"), kDisconnected})
                   .toString();
    QVERIFY(!m_device.isEmpty());
    const QString home = addAccessPoint(QStringLiteral("ap_home"), QStringLiteral("Home"), kSecured);
    QVERIFY(!addAccessPoint(QStringLiteral("ap_display"), kDisplay, kSecured).isEmpty());
    // An open network, so joinsAndGoesBack() can ask for it without a password while another join
    // is busy.
    QVERIFY(!addAccessPoint(QStringLiteral("ap_office"), QStringLiteral("Office"), 0).isEmpty());
    m_homeProfile = mock(kManagerPath, QStringLiteral("AddWiFiConnection"),
                         {m_device, QStringLiteral("conn_home"), QStringLiteral("Home"), QString()})
                        .toString();
    QVERIFY(!m_homeProfile.isEmpty());
    QVERIFY(mock(kManagerPath, QStringLiteral("AddActiveConnection"),
                 {QStringList{m_device}, m_homeProfile, home, QStringLiteral("home"), uint(2)})
                .isValid());
    // Activating Home must have moved the device on from kDisconnected; without a current network
    // there would be nothing for a join to remember.
    QCOMPARE(
        property(m_device, QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("State")).toInt(),
        kActivated);
}

// Reads the settings of each saved profile. A network with two profiles appears twice, which is
// how savedProfile() can tell that no second one was made. The ssid is bytes on the bus and is
// read as UTF-8.
QStringList TestWifiJoin::profileSsids()
{
    QStringList out;
    for (const QString &path :
         NetworkManagerWifi::objectPathsOf(call(kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")))) {
        const Settings s = NetworkManagerWifi::settingsOf(call(path, kProfileIface, QStringLiteral("GetSettings")));
        out << QString::fromUtf8(
            s.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray());
    }
    return out;
}

// A macro and not a function because QSKIP returns from the function it stands in, which has to be
// the test itself. The do-while makes it one statement, so it can follow the if without braces in
// cannotJoin().
#define START_MOCK()                                                                                                   \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!startMock(&why))                                                                                          \
            QSKIP(qPrintable(QStringLiteral("python3-dbusmock cannot start: ") + why));                                \
    } while (false)

// The scan column is what is around; the displays column is what must be left of it, in order.
void TestWifiJoin::displayNetworks_data()
{
    QTest::addColumn<QStringList>("scan");
    QTest::addColumn<QStringList>("displays");
    QTest::newRow("none around") << QStringList{"Home", "Office"} << QStringList{};
    QTest::newRow("each model's rule") << QStringList{"Display_65z_0001", "shop_100s_9", "Lobby_1m768x_2", "Home",
                                                      "x_1m1024_y"}
                                       << QStringList{"Display_65z_0001", "shop_100s_9", "Lobby_1m768x_2",
                                                      "x_1m1024_y"};
    // Four entries become two, each at the place where it was first seen. Sorted by name,
    // Display_65z_0001 would come before shop_65h_1.
    QTest::newRow("once each, in the scan's order")
        << QStringList{"shop_65h_1", "Display_65z_0001", "shop_65h_1", "Display_65z_0001"}
        << QStringList{"shop_65h_1", "Display_65z_0001"};
    // The null and the empty name, the unknown code 99q and the name without a code drop out.
    // "_65z" shows that nothing needs to stand before the underscore or after the code,
    // "Display_65Z_3" that a capital letter in the code does no harm.
    QTest::newRow("hidden, unknown models and no model code")
        << QStringList{QString(), "", "Display_99q_1", "Display", "_65z", "Display_65Z_3"}
        << QStringList{"_65z", "Display_65Z_3"};
}

void TestWifiJoin::displayNetworks()
{
    QFETCH(QStringList, scan);
    QFETCH(QStringList, displays);
    QCOMPARE(DeviceInfo::displayNetworks(scan), displays);
}

// Takes one WifiJoin through the whole round: to the display, to the display again, and back. The
// reports are cleared between the parts but the mock's log is not, so one AddAndActivateConnection
// after the second part means that it made no new one.
void TestWifiJoin::joinsAndGoesBack()
{
    START_MOCK();
    setUpHome();
    WifiJoin join;
    Reports reports;
    reports.listen(&join);
    QVERIFY(join.networkBefore().isNull());

    // True says only that the attempt was taken on; how it ends comes through the progress signal.
    QVERIFY(join.join(kDisplay, QStringLiteral("12345678")));
    QVERIFY(join.isBusy());
    QVERIFY(reports.all.isEmpty()); // said from the main queue, not inside the call
    // While an attempt is under way both directions are refused. The steps compared below show
    // that the refused calls left no report behind.
    QVERIFY(!join.join(QStringLiteral("Office"), QString()));
    QVERIFY(!join.back());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    // No "activating 1" here, unlike in failures(): the template activates at once, so the
    // configuring phase is not seen.
    QCOMPARE(reports.steps(), (QStringList{"activating 0", "connected"}));
    QCOMPARE(reports.all.constLast().network, kDisplay);
    QVERIFY(!join.isBusy());

    // One profile added and activated: WPA with the password, for this network, not joined by
    // itself later.
    const QList<QVariantList> added = calls(kManagerPath, QStringLiteral("AddAndActivateConnection"));
    QCOMPARE(added.size(), 1);
    const Settings asked = NetworkManagerWifi::settingsOf(added.first().value(0));
    QCOMPARE(asked.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray(),
             kDisplay.toUtf8());
    QCOMPARE(asked.value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("key-mgmt")).toString(),
             QStringLiteral("wpa-psk"));
    QCOMPARE(asked.value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(),
             QStringLiteral("12345678"));
    // Compared as a QVariant on purpose: toBool() would also give false if the key were missing,
    // and this check would miss that.
    QCOMPARE(asked.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")), QVariant(false));
    // The arguments are the profile, the device and the access point, so the third shows that the
    // display's own access point was chosen out of the three in range.
    QCOMPARE(NetworkManagerWifi::objectPathOf(added.first().value(2)),
             QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap_display"));

    // The network before is remembered, once.
    QCOMPARE(reports.before.size(), 1);
    // Kept for the end of the test, where the network after going back must equal it as a whole.
    const WifiNetwork home = join.networkBefore();
    QCOMPARE(home.id, QStringLiteral("Home"));
    QCOMPARE(home.ssid, QStringLiteral("Home"));
    QVERIFY(!home.uuid.isEmpty());
    {
        // A backend opened just for this asks the bus anew, so the answer does not come from what
        // the join remembers.
        const auto wifi = NetworkManagerWifi::open();
        QVERIFY(wifi);
        QCOMPARE(wifi->currentNetwork().ssid, kDisplay);
    }

    // Joining it again while on it: nothing to do, and the display's network does not become the
    // network before.
    reports.clear();
    QVERIFY(join.join(kDisplay, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    QCOMPARE(reports.steps(), (QStringList{"activating 0", "connected"}));
    QCOMPARE(calls(kManagerPath, QStringLiteral("AddAndActivateConnection")).size(), 1);
    QVERIFY(reports.before.isEmpty());

    // Back to Home: its own profile activated again, and then nothing is left to go back to.
    reports.clear();
    QVERIFY(join.back());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    QCOMPARE(reports.steps(), (QStringList{"activating 0", "connected"}));
    // Tells the return from an ordinary join, as the steps of both read the same.
    QVERIFY(reports.all.constLast().back);
    QCOMPARE(reports.all.constLast().network, QStringLiteral("Home"));
    const QList<QVariantList> activated = calls(kManagerPath, QStringLiteral("ActivateConnection"));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(NetworkManagerWifi::objectPathOf(activated.first().value(0)), m_homeProfile);
    QCOMPARE(NetworkManagerWifi::open()->currentNetwork(), home);
    QVERIFY(join.networkBefore().isNull());
    // One change since the clear: Home was forgotten, after which back() has nothing to do and
    // refuses.
    QCOMPARE(reports.before.size(), 1);
    QVERIFY(!join.back());
}

void TestWifiJoin::savedProfile_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("a password typed: it replaces the saved one") << QStringLiteral("new-secret");
    QTest::newRow("no password: the saved one is used") << QString();
}

// A network with a saved profile is joined through ActivateConnection on that profile, with
// nothing added. A typed password goes into the profile first by one Update; without one the
// profile is not touched.
void TestWifiJoin::savedProfile()
{
    QFETCH(QString, password);
    START_MOCK();
    setUpHome();
    // A profile for the display saved earlier, with settings the join must leave as they are (an
    // empty list of addresses among them).
    Settings saved;
    // The uuid is looked at again afterwards: finding the same one shows that the profile was
    // changed in place, not deleted and made anew.
    saved[QStringLiteral("connection")] = QVariantMap{{QStringLiteral("id"), QStringLiteral("My display")},
                                                      {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                                                      {QStringLiteral("uuid"), QStringLiteral("0c2d6d40-saved")}};
    saved[QStringLiteral("802-11-wireless")] = QVariantMap{{QStringLiteral("ssid"), kDisplay.toUtf8()},
                                                           {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
    // The empty list still has an element type on the bus, which has to survive being read and
    // written back.
    saved[QStringLiteral("ipv4")] =
        QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")},
                    {QStringLiteral("address-data"), QVariant::fromValue(QList<QVariantMap>())}};
    const QString profile = NetworkManagerWifi::objectPathOf(
        call(kSettingsPath, kSettingsIface, QStringLiteral("AddConnection"), {QVariant::fromValue(saved)}));
    QVERIFY(!profile.isEmpty());

    WifiJoin join;
    Reports reports;
    reports.listen(&join);
    QVERIFY(join.join(kDisplay, password));
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    QCOMPARE(reports.steps().constLast(), QStringLiteral("connected"));
    QVERIFY(calls(kManagerPath, QStringLiteral("AddAndActivateConnection")).isEmpty());
    const QList<QVariantList> activated = calls(kManagerPath, QStringLiteral("ActivateConnection"));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(NetworkManagerWifi::objectPathOf(activated.first().value(0)), profile);
    QCOMPARE(calls(profile, QStringLiteral("Update")).size(), password.isEmpty() ? 0 : 1);

    const Settings now = NetworkManagerWifi::settingsOf(call(profile, kProfileIface, QStringLiteral("GetSettings")));
    QCOMPARE(now.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString(),
             QStringLiteral("0c2d6d40-saved"));
    QCOMPARE(now.value(QStringLiteral("ipv4")).value(QStringLiteral("method")).toString(), QStringLiteral("auto"));
    // NetworkManager's Update replaces all the settings of a profile, so whatever the join left
    // out of its copy would be lost here.
    QVERIFY(now.value(QStringLiteral("ipv4")).contains(QStringLiteral("address-data")));
    // Without a password there is no security section at all; the missing values read as an empty
    // string, which equals the empty password of that row.
    QCOMPARE(now.value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(), password);
    QCOMPARE(profileSsids().count(kDisplay), 1);
}

void TestWifiJoin::failures_data()
{
    QTest::addColumn<int>("reason"); // the device's state reason; -1: the attempt never ends
    QTest::addColumn<uint>("how");   // as kFailDevice takes it
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("detail");
    QTest::newRow("wrong password: no secrets, signalled") << 7 << 0u << int(WifiJoinResult::WrongPassword) << "";
    QTest::newRow("wrong password: the supplicant disconnected, seen in the state")
        << 8 << 1u << int(WifiJoinResult::WrongPassword) << "";
    QTest::newRow("wrong password: said only by the signal, the device moved on")
        << 7 << 2u << int(WifiJoinResult::WrongPassword) << "";
    // A reason without a result of its own ends as Failed, and the detail keeps its number; the
    // rows for a wrong password expect no detail.
    QTest::newRow("another failure") << 53 << 0u << int(WifiJoinResult::Failed) << "device state reason 53";
    // The value of `how` plays no part here, as FailDevice is not called when the reason is
    // negative.
    QTest::newRow("time-out") << -1 << 0u << int(WifiJoinResult::TimedOut) << "";
}

// Each row lets an attempt get as far as configuring and then ends it, by FailDevice or by the
// join's own time limit. It then checks the report, the text for the user and what is left in
// NetworkManager.
void TestWifiJoin::failures()
{
    QFETCH(int, reason);
    QFETCH(uint, how);
    QFETCH(int, result);
    QFETCH(QString, detail);
    START_MOCK();
    setUpHome();
    // Adding a method under a name that exists replaces it in the running mock. The signatures are
    // those of the real call: profile, device and access point in, the paths of the new profile
    // and the active connection out.
    QVERIFY(mock(kManagerPath, QStringLiteral("AddMethod"),
                 {kManagerIface, QStringLiteral("AddAndActivateConnection"), QStringLiteral("a{sa{sv}}oo"),
                  QStringLiteral("oo"), QString::fromLatin1(kPendingActivation)})
                .isValid());
    // An empty interface name puts the method on the object's main interface, which is why it is
    // called through kManagerIface below. The signature suu asks for the device as a string and
    // two unsigned numbers.
    QVERIFY(mock(kManagerPath, QStringLiteral("AddMethod"),
                 {QString(), QStringLiteral("FailDevice"), QStringLiteral("suu"), QString(),
                  QString::fromLatin1(kFailDevice)})
                .isValid());

    WifiJoin join;
    // The time-out row gets 1.5 s. The others get 60 s, longer than the test's own 15 s waits, so
    // that their failure cannot come from the time limit.
    join.setTimeoutMs(reason < 0 ? 1500 : 60000);
    Reports reports;
    reports.listen(&join);
    QVERIFY(join.join(kDisplay, QStringLiteral("wrong-one")));
    // The attempt is under way: the device is configuring.
    QTRY_VERIFY_WITH_TIMEOUT(reports.steps().contains(QStringLiteral("activating 1")), 15000);
    QVERIFY(!reports.ended());
    // Noted now, because failing the device takes the active connection away from it, and the path
    // is needed below to look for what is left.
    const QString active = NetworkManagerWifi::objectPathOf(property(
        m_device, QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("ActiveConnection")));
    QVERIFY(!active.isEmpty());
    if (reason >= 0)
        QVERIFY(
            call(kManagerPath, kManagerIface, QStringLiteral("FailDevice"), {m_device, uint(reason), how}).isValid());

    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    // The full list, so phase 1 was reported once however often the state was looked at, and
    // nothing came between it and the failure.
    QCOMPARE(reports.steps(), (QStringList{"activating 0", "activating 1", QStringLiteral("failed %1").arg(result)}));
    QCOMPARE(reports.all.constLast().detail, detail);
    // The text must name the network and must not be a bare key beginning with tip_.
    const QString said = WifiJoin::describe(reports.all.constLast());
    QVERIFY2(said.contains(kDisplay) && !said.startsWith(QLatin1String("tip_")), qPrintable(said));
    // Not left to succeed later: a time-out stops the attempt; the profile made for it goes.
    const QStringList activeNow =
        NetworkManagerWifi::objectPathsOf(property(kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    QCOMPARE(activeNow.contains(active), false);
    // Only after a time-out is the attempt still alive and has to be stopped by the join; in the
    // other rows the device has already failed.
    QCOMPARE(calls(kManagerPath, QStringLiteral("DeactivateConnection")).size(), reason < 0 ? 1 : 0);
    QCOMPARE(profileSsids(), QStringList{QStringLiteral("Home")});
    // Home may have been left for the attempt: it is offered to go back to.
    QCOMPARE(join.networkBefore().ssid, QStringLiteral("Home"));
}

// The setUp column says how much there is: "home" the full scene, "no device" a mock with nothing
// added, "off" the same with Wi-Fi disabled, "no service" no mock at all. The back column chooses
// between back() and join().
void TestWifiJoin::cannotJoin_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("back");
    QTest::addColumn<int>("result");
    QTest::newRow("not in range") << "home" << false << int(WifiJoinResult::NotInRange);
    QTest::newRow("back to a network no longer saved") << "home" << true << int(WifiJoinResult::NotSaved);
    QTest::newRow("no Wi-Fi device") << "no device" << false << int(WifiJoinResult::NoWifiDevice);
    // No device is added in this row either, so the switch must be reported ahead of the missing
    // device.
    QTest::newRow("Wi-Fi switched off") << "off" << false << int(WifiJoinResult::WifiOff);
    QTest::newRow("no NetworkManager") << "no service" << false << int(WifiJoinResult::NoService);
}

// Even a hopeless request is accepted: join() and back() return true here, and the reason arrives
// as a failed report.
void TestWifiJoin::cannotJoin()
{
    QFETCH(QString, setUp);
    QFETCH(bool, back);
    QFETCH(int, result);
    if (setUp != QLatin1String("no service"))
        START_MOCK();
    if (setUp == QLatin1String("home"))
        setUpHome();
    // The value is wrapped in a QDBusVariant so that it is sent as a D-Bus variant and not as a
    // bare boolean.
    if (setUp == QLatin1String("off"))
        QVERIFY(mock(kManagerPath, QStringLiteral("SetProperty"),
                     {kManagerPath, kManagerIface, QStringLiteral("WirelessEnabled"),
                      QVariant::fromValue(QDBusVariant(false))})
                    .isValid());

    WifiJoin join;
    Reports reports;
    reports.listen(&join);
    if (back) {
        // Set by hand, so that back() can be tried without a join before it; setUpHome() saves no
        // profile like this.
        join.setNetworkBefore({QStringLiteral("Gone"), QStringLiteral("no-such-uuid"), QStringLiteral("Gone")});
        QVERIFY(join.back());
    } else {
        // Named like a display, but setUpHome() only puts Display_65z_0001 in range.
        QVERIFY(join.join(QStringLiteral("Display_65z_0009"), QString()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 15000);
    // Only the last step is compared, which leaves open whether an activating report came before
    // it.
    QCOMPARE(reports.steps().constLast(), QStringLiteral("failed %1").arg(result));
    // The refusal must come before NetworkManager is asked to activate anything. Without a mock
    // there is no log to ask for.
    if (setUp != QLatin1String("no service")) {
        QVERIFY(calls(kManagerPath, QStringLiteral("AddAndActivateConnection")).isEmpty());
        QVERIFY(calls(kManagerPath, QStringLiteral("ActivateConnection")).isEmpty());
    }
    // A failed return keeps what there was to go back to.
    if (back)
        QCOMPARE(join.networkBefore().uuid, QStringLiteral("no-such-uuid"));
}

// Destroys a WifiJoin in the middle of an attempt that will not end by itself, and checks that
// this is quick, that nothing is reported afterwards and that the attempt is left alone.
void TestWifiJoin::abandonedWhenTheWindowCloses()
{
    START_MOCK();
    setUpHome();
    QVERIFY(mock(kManagerPath, QStringLiteral("AddMethod"),
                 {kManagerIface, QStringLiteral("AddAndActivateConnection"), QStringLiteral("a{sa{sv}}oo"),
                  QStringLiteral("oo"), QString::fromLatin1(kPendingActivation)})
                .isValid());
    // Declared outside the inner block, so that the reports can still be counted when the join is
    // gone.
    Reports reports;
    QElapsedTimer clock;
    {
        WifiJoin join;
        reports.listen(&join);
        QVERIFY(join.join(kDisplay, QStringLiteral("12345678")));
        QTRY_VERIFY_WITH_TIMEOUT(reports.steps().contains(QStringLiteral("activating 1")), 15000);
        // Started as the last thing in the block, so that it measures little more than the
        // destructor of the join.
        clock.start();
    }
    // The thread noticed within a look or two (waiting for it to give up on its own takes 3 s); the
    // attempt is the system's business now.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // The wait runs the event loop for half a second, in which a report still queued would arrive
    // and change the count.
    const int said = reports.all.size();
    QTest::qWait(500);
    QCOMPARE(reports.all.size(), said);
    // Unlike a time-out, which deactivates the attempt once.
    QCOMPARE(calls(kManagerPath, QStringLiteral("DeactivateConnection")).size(), 0);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWifiJoin)
#include "tst_wifijoin.moc"
