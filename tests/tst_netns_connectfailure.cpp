// Inside a private network namespace, with nothing pinned: the access-point way connects to the
// address the computer's Wi-Fi name gives, and once it has reached a display through its own
// network, an attempt that cannot reach one names that network as what to join. The failures:
// nothing listening at 192.168.2.1, and an address this computer has no route to (192.168.43.1,
// the address of model 100h, is on no interface here).
#include "control/controlsocket.h"
#include "core/utils.h"
#include "discovery/connectattempt.h"
#include "platform/localize.h"
#include "platform/mainqueue.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "sim/simcontrolserver.h"
#include "sim/simlog.h"
#include "support/fakewifi.h"
#include "support/netns.h"

#include <QTest>

namespace {

// The window's way of handing the client's reports to the attempt: read at the report, handed over
// in a reaction.
struct Forwarder : controlSocketDelegate
{
    ConnectAttempt *attempt = nullptr;
    QObject context;
    void delegateOfControlSocket(qint64 event) override
    {
        const bool trying = attempt->isTrying();
        MainQueue::post([this, event, trying] { attempt->handleEvent(event, trying); }, &context);
    }
};

} // namespace

class TestNetnsConnectFailure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accessPointFailures();
};

void TestNetnsConnectFailure::initTestCase()
{
    if (!insidePrivateNetworkNamespace())
        QSKIP("needs the private network namespace of tests/netns/run-in-netns");
    Localize::install(QLocale(QLocale::English));
    SimLog::setQuiet(true);
    UserDefaults::standard().removeObjectForKey(QString::fromLatin1(SettingKeys::DisplayNetwork));
}

void TestNetnsConnectFailure::accessPointFailures()
{
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP.clear();
    u->pinnedControlPort = 0;
    controlSocket *client = controlSocket::shareInstance();
    client->initSocket();
    client->IsGetlist = false;
    ConnectAttempt attempt(client);
    Forwarder forward;
    forward.attempt = &attempt;
    client->delegate = &forward;
    QList<ConnectAttempt::Ending> endings;
    connect(&attempt, &ConnectAttempt::ended, this, [&](ConnectAttempt::Ending how) { endings << how; });
    const auto attemptWith = [&](const QString &wifi) {
        FakeWifiInstalled installed(wifi);
        endings.clear();
        if (attempt.start(ConnectAttempt::Way::AccessPoint) != ConnectAttempt::Refusal::None)
            return false;
        return QTest::qWaitFor([&] { return !endings.isEmpty(); }, 10000);
    };

    // Reached through its own network: that network is remembered by name.
    {
        SimState state;
        SimConfig config;
        SimControlServer sim(&state, &config, nullptr);
        QString error;
        QVERIFY2(sim.listen(QHostAddress(QStringLiteral("192.168.2.1")), 8000, &error), qPrintable(error));
        QVERIFY(attemptWith(QStringLiteral("Display_65z_0001")));
        QCOMPARE(endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Connected});
        QCOMPARE(attempt.display().headerText(),
                 QStringLiteral("Display_65z_0001 at 192.168.2.1, through its own access point"));
        client->disconnectFromServer();
    }
    QCOMPARE(UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::DisplayNetwork)),
             QStringLiteral("Display_65z_0001"));

    const QString join = QStringLiteral("Join the display's own Wi-Fi network, Display_65z_0001, on this computer, "
                                        "then press Connect again.");
    // The computer on another network whose name gives no model: 192.168.2.1, where nothing listens now.
    QVERIFY(attemptWith(QStringLiteral("Home")));
    QCOMPARE(endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Dropped});
    QCOMPARE(attempt.failure().kind, SocketEnd::Refused);
    QCOMPARE(attempt.failure().text(), QStringLiteral("Could not reach the display at 192.168.2.1: the connection "
                                                      "was refused. ") +
                                           join + QStringLiteral(" This computer is on Home now."));

    // A name that gives model 100h: its address has no route here.
    QVERIFY(attemptWith(QStringLiteral("Cafe_100h")));
    QCOMPARE(endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Dropped});
    QCOMPARE(attempt.failure().kind, SocketEnd::NoRoute);
    QCOMPARE(attempt.failure().display.address, QStringLiteral("192.168.43.1"));
    QCOMPARE(attempt.failure().text(), QStringLiteral("Could not reach the display at 192.168.43.1: this computer "
                                                      "has no route to that address. ") +
                                           join + QStringLiteral(" This computer is on Cafe_100h now."));
    client->delegate = nullptr;
}

QTEST_GUILESS_MAIN(TestNetnsConnectFailure)
#include "tst_netns_connectfailure.moc"
