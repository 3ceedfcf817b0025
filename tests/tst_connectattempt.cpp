// The connect attempt with no window, against the simulated device in-process, both ways: through
// the device's own access point (the computer's Wi-Fi name picks the model) and on a shared network
// with the device password accepted, refused, of the wrong length, cancelled, and a drop meanwhile.
// Then the ordering rule of a shared-network attempt over an open channel, the refusals, and an
// attempt forgotten before the Wi-Fi name has come.
#include "discovery/connectattempt.h"
#include "platform/wififacts.h"
#include "platform/wifiinterface.h"
#include "support/controlharness.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTest>

Q_DECLARE_METATYPE(ConnectAttempt::Ending)
Q_DECLARE_METATYPE(ConnectAttempt::Refusal)

namespace {

// A computer on the Wi-Fi network `ssid`. With a gate, the question waits until the test opens it.
class FakeWifi : public WifiInterface
{
public:
    FakeWifi(QString ssid, QSemaphore *gate) : m_ssid(std::move(ssid)), m_gate(gate) {}
    QString interfaceName() const override { return QStringLiteral("wlan0"); }
    QString ssid() const override
    {
        if (m_gate)
            m_gate->acquire();
        return m_ssid;
    }
    QList<QString> cachedScanResults() const override { return {}; }

private:
    QString m_ssid;
    QSemaphore *m_gate;
};

const SSDPInfo kFound(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.1"));

// The attempt, driven as the window drives it: isTrying read during each report, every report
// handed over in its reaction, the password dialog answered by `atPassword`.
struct Rig
{
    ControlHarness h;
    ConnectAttempt attempt{h.client};
    QList<ConnectAttempt::Ending> endings;
    std::function<void()> atPassword;
    int passwordAsked = 0;
    bool forward = true;
    QSemaphore gate;

    explicit Rig(bool gated = false)
    {
        QSemaphore *g = gated ? &gate : nullptr;
        WifiInterface::setFactory([g] { return std::make_unique<FakeWifi>(QStringLiteral("shop_65z_77"), g); });
        h.atReport = [this] { return attempt.isTrying(); };
        h.onReaction = [this](qint64 event, bool trying) {
            if (forward)
                attempt.handleEvent(event, trying);
        };
        QObject::connect(&attempt, &ConnectAttempt::ended, &attempt,
                         [this](ConnectAttempt::Ending how) { endings << how; });
        QObject::connect(&attempt, &ConnectAttempt::passwordNeeded, &attempt, [this] {
            ++passwordAsked;
            if (atPassword)
                atPassword();
        });
        Utils::shareInstance()->ModeType = 0;
    }
    ~Rig()
    {
        // A gated question still out must not wait for ever.
        gate.release(10);
        // The worker may still be asking: the factory's fake must outlive it.
        QTest::qWait(50);
        WifiInterface::setFactory({});
    }
    bool ended(int n = 1)
    {
        return QTest::qWaitFor([&] { return endings.size() >= n; }, 5000);
    }
    // Until the Wi-Fi question asked before this call has been answered.
    static bool wifiAnswered()
    {
        bool answered = false;
        QObject context;
        WifiFacts::refresh(&context, [&](const WifiSnapshot &) { answered = true; });
        return QTest::qWaitFor([&] { return answered; }, 5000);
    }
};

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class TestConnectAttempt : public QObject
{
    Q_OBJECT
private slots:
    void bothWays_data();
    void bothWays();
    void anOpenChannelClosedFirst();
    void refusals_data();
    void refusals();
    void connectedWhileTheNameIsAsked();
    void forgottenBeforeTheNameCame();
};

void TestConnectAttempt::bothWays_data()
{
    QTest::addColumn<bool>("accessPoint");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("atPassword"); // "type TEXT", "cancel", "drop", "drop, type TEXT"
    QTest::addColumn<ConnectAttempt::Ending>("ending");
    QTest::addColumn<int>("mode");     // Utils::ModeType afterwards
    QTest::addColumn<int>("attempts"); // password attempts the device saw

    using E = ConnectAttempt::Ending;
    QTest::newRow("access point") << true << true << "" << E::Connected << 0 << 0;
    QTest::newRow("access point, nobody listens") << true << false << "" << E::Dropped << 0 << 0;
    QTest::newRow("shared, accepted") << false << true << "type 12345678" << E::Connected << 1 << 1;
    QTest::newRow("shared, refused") << false << true << "type 87654321" << E::PasswordRejected << 0 << 1;
    QTest::newRow("shared, seven characters") << false << true << "type 1234567" << E::PasswordInvalid << 0 << 0;
    QTest::newRow("shared, nine characters") << false << true << "type 123456789" << E::PasswordInvalid << 0 << 0;
    QTest::newRow("shared, cancelled") << false << true << "cancel" << E::Cancelled << 0 << 0;
    // The person types while the device goes away, then presses OK: the dialog held the queue, so
    // the drop's own reaction comes after and finds the attempt over.
    QTest::newRow("shared, dropped while typing") << false << true << "drop, type 12345678" << E::Dropped << 0 << 0;
    // Nothing holds the queue: the drop itself ends the password step.
    QTest::newRow("shared, dropped while asked") << false << true << "drop" << E::ClosedDuringPassword << 0 << 0;
    QTest::newRow("shared, nobody listens") << false << false << "" << E::Dropped << 0 << 0;
}

void TestConnectAttempt::bothWays()
{
    QFETCH(bool, accessPoint);
    QFETCH(bool, listening);
    QFETCH(QString, atPassword);
    QFETCH(ConnectAttempt::Ending, ending);
    QFETCH(int, mode);
    QFETCH(int, attempts);
    Rig r;
    if (!accessPoint)
        r.h.config.password = QStringLiteral("12345678");
    QVERIFY(r.h.start());
    if (!listening)
        Utils::shareInstance()->pinnedControlPort = closedPort();
    r.atPassword = [&] {
        if (atPassword.startsWith(QLatin1String("drop"))) {
            r.h.sim->dropConnections();
            QVERIFY(QTest::qWaitFor([&] { return r.h.client->isDisconnected(); }, 5000));
        }
        if (atPassword == QLatin1String("cancel"))
            r.attempt.cancel();
        else if (atPassword.contains(QLatin1String("type ")))
            QVERIFY(r.attempt.submitPassword(atPassword.section(QLatin1String("type "), 1)));
    };
    QList<ConnectAttempt::State> states;
    connect(&r.attempt, &ConnectAttempt::stateChanged, this, [&](ConnectAttempt::State s) { states << s; });

    if (!accessPoint)
        QCOMPARE(r.attempt.selectFound(kFound, false), ConnectAttempt::Refusal::None);
    QCOMPARE(r.attempt.start(accessPoint ? ConnectAttempt::Way::AccessPoint : ConnectAttempt::Way::SharedNetwork),
             ConnectAttempt::Refusal::None);
    QVERIFY(r.attempt.isTrying());
    QVERIFY(Utils::shareInstance()->IsTryToConnect);
    QVERIFY(r.ended());
    ControlHarness::settle();

    QCOMPARE(r.endings, QList<ConnectAttempt::Ending>{ending});
    QCOMPARE(r.attempt.state(), ConnectAttempt::State::Idle);
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
    QCOMPARE(!r.h.client->isDisconnected(), ending == ConnectAttempt::Ending::Connected);
    QCOMPARE(Utils::shareInstance()->ModeType, qint64(mode));
    QCOMPARE(r.passwordAsked, accessPoint || !listening ? 0 : 1);
    if (listening)
        QCOMPARE(r.h.sim->passwordAttempts(), attempts);
    // The device the attempt went to: the Wi-Fi network's name picks the model, or the found one.
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceName,
             accessPoint ? QStringLiteral("shop_65z_77") : QStringLiteral("shop_65z_01"));
    if (accessPoint && listening)
        QCOMPARE(states,
                 (QList<ConnectAttempt::State>{ConnectAttempt::State::FindingNetwork, ConnectAttempt::State::Connecting,
                                               ConnectAttempt::State::Idle}));
    if (ending == ConnectAttempt::Ending::Connected && !accessPoint)
        QCOMPARE(states, (QList<ConnectAttempt::State>{
                             ConnectAttempt::State::Connecting, ConnectAttempt::State::AwaitingPassword,
                             ConnectAttempt::State::SendingPassword, ConnectAttempt::State::Idle}));
    // Ended, the attempt holds nothing: the next one starts.
    QCOMPARE(r.attempt.submitPassword(QStringLiteral("12345678")), false);
}

// Connect pressed again on a shared network: the open channel is closed before the new attempt
// counts as started, so its close does not end the new attempt.
void TestConnectAttempt::anOpenChannelClosedFirst()
{
    Rig r;
    r.h.config.password = QStringLiteral("12345678");
    QVERIFY(r.h.start());
    r.atPassword = [&] { r.attempt.submitPassword(QStringLiteral("12345678")); };
    QCOMPARE(r.attempt.selectFound(kFound, false), ConnectAttempt::Refusal::None);
    QCOMPARE(r.attempt.start(ConnectAttempt::Way::SharedNetwork), ConnectAttempt::Refusal::None);
    QVERIFY(r.ended());
    QVERIFY(r.h.waitIdle());
    QCOMPARE(r.endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Connected});

    QCOMPARE(r.attempt.start(ConnectAttempt::Way::SharedNetwork), ConnectAttempt::Refusal::None);
    // The old channel's close was reported before the attempt was trying.
    QCOMPARE(r.h.reported.count(Disconnected), 1);
    QVERIFY(r.attempt.isTrying());
    QVERIFY(r.ended(2));
    ControlHarness::settle();
    QCOMPARE(r.endings,
             (QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Connected, ConnectAttempt::Ending::Connected}));
    QCOMPARE(r.passwordAsked, 2);
    QVERIFY(!r.h.client->isDisconnected());
    QCOMPARE(r.h.sim->passwordAttempts(), 2);
}

void TestConnectAttempt::refusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("accessPoint");
    QTest::addColumn<ConnectAttempt::Refusal>("refusal");
    using R = ConnectAttempt::Refusal;
    QTest::newRow("pressed twice") << "trying" << true << R::AlreadyTrying;
    QTest::newRow("a command in flight") << "busy" << true << R::ClientBusy;
    QTest::newRow("access point, connected already") << "connected" << true << R::AlreadyConnected;
    QTest::newRow("shared, nothing selected") << "" << false << R::NoDeviceSelected;
    QTest::newRow("a device picked during an upload") << "uploading" << false << R::UploadRunning;
}

void TestConnectAttempt::refusals()
{
    QFETCH(QString, situation);
    QFETCH(bool, accessPoint);
    QFETCH(ConnectAttempt::Refusal, refusal);
    Rig r(/*gated=*/true);
    QVERIFY(r.h.start());
    Utils *u = Utils::shareInstance();
    u->deviceInfo = DeviceInfo::fromDeviceName(QStringLiteral("home_65s_01"));
    const ConnectAttempt::Way way = accessPoint ? ConnectAttempt::Way::AccessPoint : ConnectAttempt::Way::SharedNetwork;
    if (situation == QLatin1String("connected") || situation == QLatin1String("busy") ||
        situation == QLatin1String("uploading")) {
        r.forward = false;
        QVERIFY(r.h.connectClient());
        r.forward = true;
    }
    if (situation == QLatin1String("busy")) {
        r.h.config.neverAnswer = {QStringLiteral("GetStatus")};
        QCOMPARE(r.h.client->trySend(GetStatus, 0), SendResult::Sent);
    }
    if (situation == QLatin1String("trying"))
        QCOMPARE(r.attempt.start(way), ConnectAttempt::Refusal::None);

    if (situation == QLatin1String("uploading")) {
        // The rest of the job would go to the newly picked device: nothing changes.
        QCOMPARE(r.attempt.selectFound(kFound, true), refusal);
        QVERIFY(!r.attempt.hasSelection());
        QVERIFY(!r.h.client->isDisconnected());
    } else {
        QCOMPARE(r.attempt.start(way), refusal);
    }
    QCOMPARE(u->deviceInfo.deviceName, QStringLiteral("home_65s_01"));
    QCOMPARE(r.attempt.isTrying(), situation == QLatin1String("trying"));
    QCOMPARE(u->IsTryToConnect, situation == QLatin1String("trying"));
    ControlHarness::settle();
    QVERIFY(r.endings.isEmpty());
}

// The access-point way asks for the Wi-Fi name without waiting; connected by the time it comes,
// the attempt ends there and the selected device stays the connection's.
void TestConnectAttempt::connectedWhileTheNameIsAsked()
{
    Rig r(/*gated=*/true);
    QVERIFY(r.h.start());
    Utils::shareInstance()->deviceInfo = DeviceInfo::fromDeviceName(QStringLiteral("home_65s_01"));
    QCOMPARE(r.attempt.start(ConnectAttempt::Way::AccessPoint), ConnectAttempt::Refusal::None);
    QCOMPARE(r.attempt.state(), ConnectAttempt::State::FindingNetwork);
    r.forward = false;
    QVERIFY(r.h.connectClient());
    r.forward = true;
    r.gate.release();
    QVERIFY(r.ended());
    QCOMPARE(r.endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::AlreadyConnected});
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceName, QStringLiteral("home_65s_01"));
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
}

// The connect screen shown afresh forgets the attempt: the Wi-Fi answer that comes later starts
// no connection.
void TestConnectAttempt::forgottenBeforeTheNameCame()
{
    Rig r(/*gated=*/true);
    QVERIFY(r.h.start());
    QCOMPARE(r.attempt.start(ConnectAttempt::Way::AccessPoint), ConnectAttempt::Refusal::None);
    QVERIFY(Utils::shareInstance()->IsTryToConnect);
    r.attempt.reset();
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
    QCOMPARE(r.attempt.state(), ConnectAttempt::State::Idle);
    r.gate.release(2);
    QVERIFY(Rig::wifiAnswered());
    ControlHarness::settle();
    QVERIFY(r.h.client->isDisconnected());
    QVERIFY(r.h.reported.isEmpty());
    QVERIFY(r.endings.isEmpty());
    // And the next attempt goes.
    QCOMPARE(r.attempt.start(ConnectAttempt::Way::AccessPoint), ConnectAttempt::Refusal::None);
    r.gate.release();
    QVERIFY(r.ended());
    QCOMPARE(r.endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Connected});
}

QTEST_GUILESS_MAIN(TestConnectAttempt)
#include "tst_connectattempt.moc"
