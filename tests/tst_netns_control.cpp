// Inside a private network namespace: the control client reaches a device in access-point mode at
// 192.168.2.1 on the fixed port 8000 with nothing pinned, as the model table and isDebug say; and
// so does veltrane-cli with no device options at all.
#include "control/controlsocket.h"
#include "core/utils.h"
#include "sim/simcontrolserver.h"
#include "sim/simlog.h"
#include "support/netns.h"
#include "support/simprocess.h"

#include <QProcess>
#include <QTest>

namespace {

struct Recorder : controlSocketDelegate
{
    QList<qint64> events;
    void delegateOfControlSocket(qint64 event) override { events << event; }
};

} // namespace

class TestNetnsControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reachesTheAccessPointAddress_data();
    void reachesTheAccessPointAddress();
    void commandLineWithoutDeviceOptions();

private:
    controlSocket *client = controlSocket::shareInstance();
    Recorder rec;
    SimState state;
    SimConfig config;
    std::unique_ptr<SimControlServer> sim;
};

void TestNetnsControl::initTestCase()
{
    if (!insidePrivateNetworkNamespace())
        QSKIP("needs the private network namespace of tests/netns/run-in-netns");
    SimLog::setQuiet(true);
    sim = std::make_unique<SimControlServer>(&state, &config, nullptr);
    QString error;
    QVERIFY2(sim->listen(QHostAddress(QStringLiteral("192.168.2.1")), 8000, &error), qPrintable(error));
}

void TestNetnsControl::init()
{
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP.clear();
    u->pinnedControlPort = 0;
    client->initSocket();
    client->delegate = &rec;
    rec.events.clear();
}

void TestNetnsControl::cleanup()
{
    client->delegate = nullptr;
    if (!client->isDisconnected())
        client->disconnectFromServer();
    Utils::shareInstance()->isDebug = false;
}

void TestNetnsControl::reachesTheAccessPointAddress_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<bool>("debug");
    QTest::newRow("model 65z, access point") << "Display_65z_0001" << false;
    QTest::newRow("no name: the last row") << QString() << false;
    // A model whose own address is 192.168.0.1: isDebug wins.
    QTest::newRow("isDebug over 100z") << "Display_100z_0001" << true;
}

void TestNetnsControl::reachesTheAccessPointAddress()
{
    QFETCH(QString, deviceName);
    QFETCH(bool, debug);
    Utils *u = Utils::shareInstance();
    u->initIPAndResolutionWithName(deviceName);
    u->isDebug = debug;
    client->connectToServer();
    QCOMPARE(client->IP, QStringLiteral("192.168.2.1"));
    QCOMPARE(client->port, quint16(8000));
    QTRY_VERIFY_WITH_TIMEOUT(!rec.events.isEmpty(), 4000);
    QCOMPARE(rec.events, QList<qint64>{Connected});
    client->sendControlWithType(GetStatus, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.size() == 2, 4000);
    QCOMPARE(rec.events.last(), qint64(StatusReceived));
}

void TestNetnsControl::commandLineWithoutDeviceOptions()
{
    QProcess cli;
    // No Wi-Fi name to go by: the system bus is out of reach.
    QVERIFY(startTool(cli, {QStringLiteral("status")}));
    // The simulator runs in this process: keep the event loop going while the tool runs.
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 15000);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(cli.exitCode() == 0, qPrintable(QString::fromUtf8(cli.readAllStandardError())));
    QVERIFY(out.contains(QLatin1String("lightNum: 128\n")));
}

QTEST_GUILESS_MAIN(TestNetnsControl)
#include "tst_netns_control.moc"
