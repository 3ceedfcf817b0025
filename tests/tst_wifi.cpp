// The NetworkManager backend against python3-dbusmock's NetworkManager template on a private bus
// that this test starts and hands to the backend as DBUS_SYSTEM_BUS_ADDRESS; the window's
// non-blocking WifiFacts against the same mock and against a scripted backend that hangs.
#include "core/utils.h"
#include "platform/mainqueue.h"
#include "platform/networkmanagerwifi.h"
#include "platform/wififacts.h"
#include "support/logcapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Drives the Wi-Fi lookup from end to end. One private dbus-daemon serves the whole run, and a
// NetworkManager mock is started on it for each scenario that needs one and filled with devices
// and access points. The same state is then read through the backend, Utils, the command-line tool
// and WifiFacts, and the answers are compared. The bus address must be in the environment before
// any of them is asked. WifiFacts remembers its last answer across the tests of this process, so
// the hung-backend case derives its expectation from what came before it.
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
// Device states as NetworkManager numbers them; the mock takes them as plain integers.
constexpr int kActivated = 100;
constexpr int kDisconnected = 30;

// The exit code stays -1 and the output empty when the tool did not finish in time.
struct CliRun
{
    int exitCode = -1;
    QString out;
};

// The tool inherits this process's environment, including DBUS_SYSTEM_BUS_ADDRESS, and so meets
// the same mock as the backend here. Only its standard output is returned.
CliRun runCli(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VELTRANE_BIN_DIR") + QStringLiteral("/cli/veltrane-cli"), args);
    CliRun r;
    if (!p.waitForFinished(10000)) {
        p.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        p.waitForFinished(1000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// Keeps order and duplicates, since two access points may carry the same name.
QStringList names(const QList<WifiInfo> &list)
{
    QStringList out;
    for (const WifiInfo &w : list)
        out << w.wifiName;
    return out;
}

// "state|interface|ssid|scan,..." with null names shown as <null>.
QString describe(const WifiSnapshot &s)
{
    // Indexed by the state's numeric value, so this order has to follow the enum's, and a state
    // added there needs an entry here.
    static const char *const states[] = {"Unknown", "Available", "NoService", "NoDevice", "WifiOff"};
    // A null text and an empty one compare equal as QString, so null is spelled out to make the
    // difference visible.
    auto text = [](const QString &t) { return t.isNull() ? QStringLiteral("<null>") : t; };
    QStringList scan;
    for (const QString &name : s.scan)
        scan << text(name);
    // An empty scan leaves the last field empty, so the text then ends in a bar, as in
    // "NoDevice|<null>|<null>|".
    return QStringList{QString::fromLatin1(states[int(s.state)]), text(s.interfaceName), text(s.ssid), scan.join(',')}
        .join('|');
}

// Asks WifiFacts and collects its answers.
struct Answers
{
    QStringList got;
    void ask(const QObject *context)
    {
        // The callback writes into this object, so it has to outlive the question unless the
        // context goes first.
        WifiFacts::refresh(context, [this](const WifiSnapshot &s) { got << describe(s); });
    }
};

// Fixed answers for an opened gate. The null scan entry plays a hidden network, so a snapshot
// reads "Available|wlan9|Shop|Shop,<null>".
class ScriptedWifi : public WifiInterface
{
public:
    QString interfaceName() const override { return QStringLiteral("wlan9"); }
    QString ssid() const override { return QStringLiteral("Shop"); }
    QList<QString> cachedScanResults() const override { return {QStringLiteral("Shop"), QString()}; }
};

// A backend that answers only once the test opens the gate.
struct Gate
{
    // Guards the open flag, which the waiting factory call and the test both touch.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Counted before the lock is taken and read by the test while a call may still be waiting,
    // hence atomic.
    std::atomic<int> questions{0};

    // The flag changes under the lock, so a waiter cannot test it, miss the notification and sleep
    // on. The gate stays open, and later calls pass straight through.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

} // namespace

// The daemon and the test's own bus connection last for the whole run, while the mock belongs to
// one test or data row: a test starts it and cleanup() stops it.
class TestWifi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void wifiDeviceWithAccessPoints();
    void activeConnectionNamesTheNetwork();
    void noWifi_data();
    void noWifi();
    void hungServiceIsGivenUp();
    void hungBackendAnswersUnknownAndRecovers();
    void replyDecoding();

private:
    // Starts the NetworkManager mock; false (with the reason) when it cannot start at all.
    bool startMock(const QString &parameters, QString *why);
    void stopMock();
    QVariant mock(const QString &path, const QString &method, const QVariantList &args);
    QString addWifiDevice(const QString &name, const QString &iface, int state);
    QString addAccessPoint(const QString &device, const QString &name, const QString &ssid);

    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QDBusConnection m_bus{QString()};
    // Never reset, so each access point gets a hardware address of its own even across tests.
    int m_apCount = 0;
};

// A skip here skips the whole test program, because nothing below can work without a private bus.
void TestWifi::initTestCase()
{
    // Without forking the daemon stays a child that can be ended later, and descriptor 1 puts its
    // address on the standard output read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        QSKIP("dbus-daemon cannot be started here");
    // Also ends when the daemon exits, so an early death shows up as an empty address without
    // waiting the full 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.state() != QProcess::Running, 5000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY2(!m_address.isEmpty(), "dbus-daemon printed no address");
    // The backend reads the system bus's address from here whenever it connects.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    // The connection has its own name, which cleanupTestCase() needs to close it.
    m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("tst_wifi"));
    QVERIFY2(m_bus.isConnected(), qPrintable(m_bus.lastError().message()));
}

// QtTest calls this after each test function and each data row, failed ones included, so no mock
// leaks into the next.
void TestWifi::cleanup()
{
    stopMock();
}

void TestWifi::cleanupTestCase()
{
    stopMock();
    // The member lets go first: a connection is closed only once no QDBusConnection object refers
    // to it any more.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("tst_wifi"));
    if (m_daemon.state() != QProcess::NotRunning) {
        // Asks politely, kills after 3 s, then waits again so that the process has ended before
        // its QProcess is destroyed.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

// Started means registered on the bus, not merely running. The name is polled every 50 ms for up
// to 15 s, and a process that exits earlier ends the wait with its own output as the reason.
bool TestWifi::startMock(const QString &parameters, QString *why)
{
    QStringList args{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     QStringLiteral("networkmanager")};
    // The template takes its parameters as JSON text, such as {"WirelessEnabled": false}.
    if (!parameters.isEmpty())
        args << QStringLiteral("-p") << parameters;
    // Python reports errors on its error channel; merged, they end up in the reason handed back.
    m_mock.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's Python, which has python3-dbusmock; another python3 may come first on the path.
    m_mock.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_mock.waitForStarted(5000)) {
        *why = m_mock.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        if (m_bus.interface()->isServiceRegistered(kService))
            return true;
        if (m_mock.state() == QProcess::NotRunning) {
            *why = QString::fromUtf8(m_mock.readAll()).trimmed();
            return false;
        }
        QTest::qWait(50);
    }
    *why = QStringLiteral("the mock did not appear on the bus within 15 s");
    return false;
}

void TestWifi::stopMock()
{
    // Passes over a mock that never ran, as in the row without NetworkManager, so cleanup() can
    // call this unconditionally.
    if (m_mock.state() != QProcess::NotRunning) {
        m_mock.terminate();
        if (!m_mock.waitForFinished(3000))
            m_mock.kill();
        m_mock.waitForFinished(3000);
    }
    // The next mock must not meet the name of this one.
    for (int i = 0; i < 100 && m_bus.isConnected() && m_bus.interface()->isServiceRegistered(kService); ++i)
        QTest::qWait(50);
}

// Calls a method of the mock's control interface and waits up to 5 s. An error or time-out gives
// an invalid QVariant and a warning, so callers check isValid().
QVariant TestWifi::mock(const QString &path, const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kMockIface, method);
    call.setArguments(args);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("%s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        return QVariant();
    }
    // A method that returns nothing still has to count as success, so true stands in for its
    // missing result.
    return reply.arguments().isEmpty() ? QVariant(true) : reply.arguments().constFirst();
}

QString TestWifi::addWifiDevice(const QString &name, const QString &iface, int state)
{
    // A failed call turns into an empty string here, which is what callers test for.
    return mock(kManagerPath, QStringLiteral("AddWiFiDevice"), {name, iface, state}).toString();
}

QString TestWifi::addAccessPoint(const QString &device, const QString &name, const QString &ssid)
{
    // The counter is padded to two digits: the first access point ends in 01, the tenth in 10.
    const QString hw = QStringLiteral("02:00:00:00:00:%1").arg(++m_apCount, 2, 10, QLatin1Char('0'));
    // The casts choose the D-Bus types: uint goes out unsigned, and uchar passes through fromValue
    // to stay a byte instead of becoming an int.
    return mock(kManagerPath, QStringLiteral("AddAccessPoint"),
                {device, name, ssid, hw, uint(2), uint(2437), uint(54000), QVariant::fromValue(uchar(70)), uint(0)})
        .toString();
}

// A macro because QSKIP returns from the function it stands in: inside a helper it would leave
// only the helper, and the test would go on without a mock. For the same reason it fits only
// functions that return void.
#define START_MOCK(parameters)                                                                                         \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!startMock(parameters, &why))                                                                              \
            QSKIP(qPrintable(QStringLiteral("python3-dbusmock cannot start: ") + why));                                \
    } while (false)

// Of three devices only wlan1 is an activated Wi-Fi device, so the backend has to pass over eth0
// and wlan0, and the name Neighbour must not appear in the results.
void TestWifi::wifiDeviceWithAccessPoints()
{
    START_MOCK(QString());
    // An ethernet device first and an idle Wi-Fi device before the one in use.
    QVERIFY(mock(kManagerPath, QStringLiteral("AddEthernetDevice"),
                 {QStringLiteral("mock_Ethernet1"), QStringLiteral("eth0"), kActivated})
                .isValid());
    const QString idle = addWifiDevice(QStringLiteral("mock_WifiIdle"), QStringLiteral("wlan0"), kDisconnected);
    QVERIFY(!addAccessPoint(idle, QStringLiteral("ap_neighbour"), QStringLiteral("Neighbour")).isEmpty());
    const QString device = addWifiDevice(QStringLiteral("mock_Wifi1"), QStringLiteral("wlan1"), kActivated);
    QVERIFY(!device.isEmpty());
    // Covers a hidden network, a name used twice and one beyond ASCII. The scan is expected in
    // this very order.
    const QStringList ssids{QStringLiteral("Home"), QStringLiteral("Office"), QString(), QStringLiteral("Home"),
                            QStringLiteral("Café ☕")};
    QString office;
    for (int i = 0; i < ssids.size(); ++i) {
        const QString ap = addAccessPoint(device, QStringLiteral("ap_%1").arg(i), ssids.at(i));
        QVERIFY(!ap.isEmpty());
        if (ssids.at(i) == QLatin1String("Office"))
            office = ap;
    }
    // AddProperty takes its value as a variant, hence the QDBusVariant; inside it the path keeps
    // its object-path type instead of travelling as a string.
    QVERIFY(mock(device, QStringLiteral("AddProperty"),
                 {kWirelessIface, QStringLiteral("ActiveAccessPoint"),
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(office))))})
                .isValid());

    const auto wifi = NetworkManagerWifi::open();
    QVERIFY(wifi);
    QCOMPARE(wifi->interfaceName(), QStringLiteral("wlan1"));
    QCOMPARE(wifi->ssid(), QStringLiteral("Office"));
    const QList<QString> scan = wifi->cachedScanResults();
    QCOMPARE(scan.size(), 5); // one entry per access point, the hidden one included
    QCOMPARE(scan, ssids);
    // The list comparison above cannot tell null from empty, so the hidden network is checked
    // separately.
    QVERIFY(scan.at(2).isNull());

    LogCapture log;
    Utils *utils = Utils::shareInstance();
    QCOMPARE(utils->getWifiName(), QStringLiteral("Office"));
    QVERIFY(log.contains(QStringLiteral("BSD if name: wlan1")));
    // Utils leaves out the hidden network but keeps the duplicate: five access points give four
    // names.
    const QStringList visible{QStringLiteral("Home"), QStringLiteral("Office"), QStringLiteral("Home"),
                              QStringLiteral("Café ☕")};
    utils->getWifiList();
    QCOMPARE(names(utils->wifiList), visible);
    // Asking again must replace the list; appending would give eight names.
    utils->getWifiList();
    QCOMPARE(names(utils->wifiList), visible);
    QVERIFY(log.contains(QStringLiteral("SSID: Office")));
    for (const WifiInfo &w : utils->wifiList)
        QVERIFY(w.wifiPwd.isEmpty());

    // The window's way: the same facts, without waiting, one question for both callers.
    QObject context;
    Answers answers;
    answers.ask(&context);
    answers.ask(&context);
    // Answers arrive through the event loop, which has not run since the questions were put.
    QVERIFY(answers.got.isEmpty());
    const QString expected = QStringLiteral("Available|wlan1|Office|Home,Office,<null>,Home,Café ☕");
    // One entry for each caller, though both asked at the same time. Unlike Utils, the snapshot
    // keeps the hidden network.
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, (QStringList{expected, expected}), 10000);
    QCOMPARE(describe(WifiFacts::last()), expected);

    const CliRun plain = runCli({QStringLiteral("wifi")});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.out,
             QStringLiteral("current: Office\nvisible: Home\nvisible: Office\nvisible: Home\nvisible: Café ☕\n"));
    const CliRun json = runCli({QStringLiteral("--json"), QStringLiteral("wifi")});
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.out,
             QStringLiteral("{\"current\":\"Office\",\"visible\":[\"Home\",\"Office\",\"Home\",\"Café ☕\"]}\n"));
}

void TestWifi::activeConnectionNamesTheNetwork()
{
    // This mock leaves ActiveAccessPoint out; the active connection's specific object names it.
    START_MOCK(QString());
    // The device starts out disconnected, so the first half sees a backend with visible networks
    // but no current one.
    const QString device = addWifiDevice(QStringLiteral("mock_Wifi1"), QStringLiteral("wlan0"), kDisconnected);
    QVERIFY(!addAccessPoint(device, QStringLiteral("ap_home"), QStringLiteral("Home")).isEmpty());
    const QString office = addAccessPoint(device, QStringLiteral("ap_office"), QStringLiteral("Office"));
    QVERIFY(!office.isEmpty());

    // Not joined to any network yet.
    QVERIFY(NetworkManagerWifi::open());
    // Not being joined is a null name from a working backend, unlike a machine without Wi-Fi,
    // where open() itself gives nothing.
    QVERIFY(NetworkManagerWifi::open()->ssid().isNull());
    const CliRun none = runCli({QStringLiteral("wifi")});
    QCOMPARE(none.out, QStringLiteral("current: none\nvisible: Home\nvisible: Office\n"));
    // JSON says null here, so it can be told from a network that is really called "none", which
    // the plain output cannot do.
    const CliRun noneJson = runCli({QStringLiteral("--json"), QStringLiteral("wifi")});
    QCOMPARE(noneJson.out, QStringLiteral("{\"current\":null,\"visible\":[\"Home\",\"Office\"]}\n"));

    const QString connection = mock(kManagerPath, QStringLiteral("AddWiFiConnection"),
                                    {device, QStringLiteral("conn_office"), QStringLiteral("Office"), QString()})
                                   .toString();
    QVERIFY(!connection.isEmpty());
    // The access point goes in as the connection's specific object, the link by which Office can
    // be found while the device has no ActiveAccessPoint.
    QVERIFY(mock(kManagerPath, QStringLiteral("AddActiveConnection"),
                 {QStringList{device}, connection, office, QStringLiteral("0"), uint(2)})
                .isValid());
    const auto wifi = NetworkManagerWifi::open();
    QVERIFY(wifi);
    QCOMPARE(wifi->ssid(), QStringLiteral("Office"));
    QCOMPARE(Utils::shareInstance()->getWifiName(), QStringLiteral("Office"));
}

void TestWifi::noWifi_data()
{
    QTest::addColumn<bool>("withService");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("withWifiDevice");
    QTest::addColumn<QString>("snapshot"); // what WifiFacts answers
    QTest::newRow("no NetworkManager") << false << QString() << false << "NoService|<null>|<null>|";
    QTest::newRow("no Wi-Fi device") << true << QString() << false << "NoDevice|<null>|<null>|";
    // The two switched-off rows do get an activated device with a visible network, so WifiOff has
    // to come from the switch and not from an empty list.
    QTest::newRow("Wi-Fi switched off") << true << QStringLiteral("{\"WirelessEnabled\": false}") << true
                                        << "WifiOff|<null>|<null>|";
    QTest::newRow("hardware switch off") << true << QStringLiteral("{\"WirelessHardwareEnabled\": false}") << true
                                         << "WifiOff|<null>|<null>|";
}

void TestWifi::noWifi()
{
    QFETCH(bool, withService);
    QFETCH(QString, parameters);
    QFETCH(bool, withWifiDevice);
    QFETCH(QString, snapshot);
    if (withService) {
        START_MOCK(parameters);
        QVERIFY(mock(kManagerPath, QStringLiteral("AddEthernetDevice"),
                     {QStringLiteral("mock_Ethernet1"), QStringLiteral("eth0"), kActivated})
                    .isValid());
        if (withWifiDevice) {
            const QString device = addWifiDevice(QStringLiteral("mock_Wifi1"), QStringLiteral("wlan0"), kActivated);
            QVERIFY(!addAccessPoint(device, QStringLiteral("ap_home"), QStringLiteral("Home")).isEmpty());
        }
    }
    // Every row ends without a backend, whether the service, the device or the radio is what is
    // lacking.
    QVERIFY(!NetworkManagerWifi::open());
    LogCapture log;
    Utils *utils = Utils::shareInstance();
    // A leftover entry proves that getWifiList() empties the list even when there is nothing to
    // read.
    utils->wifiList = {WifiInfo(QStringLiteral("stale"), QString())};
    QVERIFY(utils->getWifiName().isNull());
    utils->getWifiList();
    QVERIFY(utils->wifiList.isEmpty());
    QVERIFY(log.lines().isEmpty()); // nothing to say when there is no interface
    const CliRun plain = runCli({QStringLiteral("wifi")});
    // Having no Wi-Fi is an ordinary answer for the tool, not a failure: it exits with 0 and
    // prints no "visible" line.
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.out, QStringLiteral("current: none\n"));

    // The window learns why there is no list.
    QObject context;
    Answers answers;
    answers.ask(&context);
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, QStringList{snapshot}, 10000);
}

void TestWifi::hungServiceIsGivenUp()
{
    START_MOCK(QString());
    const QString device = addWifiDevice(QStringLiteral("mock_Wifi1"), QStringLiteral("wlan0"), kActivated);
    QVERIFY(!device.isEmpty());
    const QString home = addAccessPoint(device, QStringLiteral("ap_home"), QStringLiteral("Home"));
    QVERIFY(mock(device, QStringLiteral("AddProperty"),
                 {kWirelessIface, QStringLiteral("ActiveAccessPoint"),
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(home))))})
                .isValid());
    QObject context;
    Answers answers;
    answers.ask(&context);
    // This good answer has to arrive before the hang, because the Unknown one further down is
    // expected to repeat its interface and network.
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, QStringList{"Available|wlan0|Home|Home"}, 10000);

    // Adds a method to the mock's manager object whose Python body sleeps, which keeps the mock
    // from serving other calls meanwhile.
    QVERIFY(mock(kManagerPath, QStringLiteral("AddMethod"),
                 {kService, QStringLiteral("Hang"), QString(), QString(), QStringLiteral("import time; time.sleep(8)")})
                .isValid());
    // The service now answers nothing for 8 s.
    QDBusMessage hang = QDBusMessage::createMethodCall(kService, kManagerPath, kService, QStringLiteral("Hang"));
    // Sent without waiting for the reply; a blocking call would sit out the hang itself.
    QVERIFY(m_bus.send(hang));
    // Gives the mock time to enter the sleep before the backend is timed.
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!NetworkManagerWifi::open());
    // Leaves room for two calls that run into their time-out, plus a second of slack.
    QVERIFY2(clock.elapsed() < 2 * NetworkManagerWifi::kCallTimeoutMs + 1000,
             qPrintable(QString::number(clock.elapsed())));

    // The window is not kept waiting: the question returns at once (a question that waited for the
    // service would take a call's whole time-out), and the answer is Unknown with the last answer's
    // interface and network but no list.
    answers.got.clear();
    clock.restart();
    answers.ask(&context);
    QVERIFY2(clock.elapsed() < NetworkManagerWifi::kCallTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(answers.got.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, QStringList{"Unknown|wlan0|Home|"}, 10000);
    QCOMPARE(describe(WifiFacts::last()), QStringLiteral("Unknown|wlan0|Home|"));
}

void TestWifi::hungBackendAnswersUnknownAndRecovers()
{
    // Shared with the factory, so a backend call still waiting keeps the gate alive even if a
    // failed check ends this function early.
    const auto gate = std::make_shared<Gate>();
    WifiInterface::setFactory([gate]() -> std::unique_ptr<WifiInterface> {
        ++gate->questions;
        std::unique_lock lock(gate->mutex);
        // The wait is bounded, so a gate that is never released cannot hold its caller for longer
        // than 30 s.
        gate->opened.wait_for(lock, std::chrono::seconds(30), [&gate] { return gate->open; });
        return std::make_unique<ScriptedWifi>();
    });
    // Taken before the first question, because the Unknown answer becomes the last one in its
    // turn.
    const WifiSnapshot before = WifiFacts::last();
    // Fields 1 and 2 are interface and network: after "Unknown|wlan0|Home|" the expected text is
    // that same line again, whatever test ran before.
    const QString unknown = QStringLiteral("Unknown|%1|%2|").arg(describe(before).section('|', 1, 1),
                                                                    describe(before).section('|', 2, 2));

    // Two callers, one question; both hear Unknown once the bound has passed.
    QObject context;
    Answers answers;
    QElapsedTimer clock;
    clock.start();
    answers.ask(&context);
    answers.ask(&context);
    // At once: waiting for the hung backend would take the 3 s bound at least.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(answers.got.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, (QStringList{unknown, unknown}), 10000);
    // Counted by the factory: the second caller joined the question under way instead of starting
    // its own.
    QCOMPARE(gate->questions.load(), 1);

    // Still hung: the next question is answered Unknown as well, and an answer whose context is
    // gone is dropped.
    answers.got.clear();
    // Declared outside the block so that only its context dies; an answer delivered by mistake
    // would still land in a living object and be seen.
    Answers orphan;
    {
        QObject gone;
        orphan.ask(&gone);
        answers.ask(&context);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, QStringList{unknown}, 10000);
    // Worth checking only now: the other caller has its answer, so one for the orphan would have
    // come too.
    QVERIFY(orphan.got.isEmpty());

    // Once the backend answers again, so does the next question; an answer is a reaction of the
    // main queue, so it waits while the queue is held (as while a dialog is open).
    gate->release();
    answers.got.clear();
    {
        const MainQueueHold hold;
        answers.ask(&context);
        // Runs the event loop long enough for the opened backend to answer, so an empty list shows
        // that the hold keeps the answer back.
        QTest::qWait(300);
        QVERIFY(answers.got.isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.got, QStringList{"Available|wlan9|Shop|Shop,<null>"}, 10000);
    QCOMPARE(describe(WifiFacts::last()), QStringLiteral("Available|wlan9|Shop|Shop,<null>"));
    // The dropped caller must not be served later either, once the backend has recovered.
    QVERIFY(orphan.got.isEmpty());
    // The factory is shared by the whole process, so the scripted one is taken out again for
    // whatever runs next.
    WifiInterface::setFactory({});
}

// Works on the static decoders alone, with values built by hand, and so needs no mock.
void TestWifi::replyDecoding()
{
    using NM = NetworkManagerWifi;
    // SSID bytes: UTF-8, none for a hidden network; anything but bytes is no SSID.
    QCOMPARE(NM::networkNameOf(NM::bytesOf(QVariant(QByteArray("Caf\xc3\xa9")))), QStringLiteral("Café"));
    // Null rather than merely empty, as the scan results mark a hidden network.
    QVERIFY(NM::networkNameOf(NM::bytesOf(QVariant(QByteArray()))).isNull());
    QVERIFY(NM::bytesOf(QVariant(42)).isEmpty());
    // A string could be converted to bytes, but the decoder goes by the type held and refuses it.
    QVERIFY(NM::bytesOf(QVariant(QStringLiteral("Home"))).isEmpty());
    QVERIFY(NM::bytesOf(QVariant()).isEmpty());
    // Bytes that are not UTF-8 still name a network, with replacement characters.
    QCOMPARE(NM::networkNameOf(QByteArray("\xff")), QString(QChar::ReplacementCharacter));
    // Object paths, one or a list; other values give none.
    const QDBusObjectPath a(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/1"));
    const QDBusObjectPath b(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/2"));
    QCOMPARE(NM::objectPathOf(QVariant::fromValue(a)), a.path());
    // Text shaped like a path is refused as well; only a real object path counts.
    QVERIFY(NM::objectPathOf(QVariant(QStringLiteral("/not/a/path/value"))).isEmpty());
    QCOMPARE(NM::objectPathsOf(QVariant::fromValue(QList<QDBusObjectPath>{a, b})), (QList<QString>{a.path(), b.path()}));
    QVERIFY(NM::objectPathsOf(QVariant(QStringLiteral("ao"))).isEmpty());
    // A property's value comes inside a variant.
    QCOMPARE(NM::propertyValueOf(QVariant::fromValue(QDBusVariant(QVariant(true)))), QVariant(true));
    // A bare value gives an invalid result, so it cannot pass for a property that was read.
    QVERIFY(!NM::propertyValueOf(QVariant(true)).isValid());
}

QTEST_GUILESS_MAIN(TestWifi)
#include "tst_wifi.moc"
