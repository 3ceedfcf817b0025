// A search with the device pinned, for real but all on loopback: the engine and the command-line
// tool ask the simulator's loopback responder alone, by unicast, on ports the system picks. No
// group is joined and nothing multicast is sent, so this runs outside any namespace.
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"
#include "sim/devicesim.h"
#include "sim/simssdpresponder.h"
#include "support/searchrecorder.h"
#include "support/simprocess.h"

#include <QTest>

namespace {

std::unique_ptr<DeviceSim> loopbackSim(const QString &name, bool twice = false)
{
    SimConfig config;
    config.controlPort = 0;
    config.filePort = 0;
    config.ssdp = true;
    config.ssdpPort = 0;
    config.ssdpTwice = twice;
    config.name = name;
    config.quiet = true;
    auto sim = std::make_unique<DeviceSim>(config);
    QString error;
    if (!sim->start(&error)) {
        qWarning("simulator: %s", qPrintable(error));
        return nullptr;
    }
    return sim;
}

} // namespace

class TestPinnedSearch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void engineAsksThePinnedDeviceAlone_data();
    void engineAsksThePinnedDeviceAlone();
    void cliDiscoverAsksThePinnedDevice();
    void cliSearchPortNeedsAPin();
};

void TestPinnedSearch::init()
{
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedControlPort = 0;
    u->pinnedFilePort = 0;
    u->pinnedSsdpPort = 0;
}

void TestPinnedSearch::cleanup()
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP.clear();
    u->pinnedSsdpPort = 0;
}

void TestPinnedSearch::engineAsksThePinnedDeviceAlone_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("twice");
    QTest::newRow("address") << "127.0.0.1" << false;
    // Looked up from the hosts file, never from a name server.
    QTest::newRow("host name") << "localhost" << false;
    QTest::newRow("answered twice") << "127.0.0.1" << true;
}

void TestPinnedSearch::engineAsksThePinnedDeviceAlone()
{
    QFETCH(QString, pin);
    QFETCH(bool, twice);
    // The pinned device, and another one on loopback that a group search would also reach.
    auto pinned = loopbackSim(QStringLiteral("Display_65z_0001"), twice);
    auto other = loopbackSim(QStringLiteral("Another_65z_0002"));
    QVERIFY(pinned && other);
    QCOMPARE(pinned->ssdp()->address(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(pinned->ssdpPort() != 0 && pinned->ssdpPort() != 1900);
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = pin;
    u->pinnedSsdpPort = pinned->ssdpPort();

    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.searchWindowMs = 600;
    engine.InitSSDP();
    QVERIFY(engine.ssdpSocket->joinedInterfaces().isEmpty());
    // Checked before anything is sent: a search that went to the group would leave the computer.
    QCOMPARE(engine.searchHost(), pin);
    QCOMPARE(engine.searchPort(), pinned->ssdpPort());
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    QTRY_VERIFY_WITH_TIMEOUT(!owner.events.isEmpty(), 8000);
    QCOMPARE(owner.events, (QStringList{QStringLiteral("end:window"), QStringLiteral("select:0:Display_65z_0001")}));
    QCOMPARE(u->deviceSearchList.size(), 1);
    QCOMPARE(u->deviceSearchList.first().getName(), QStringLiteral("Display_65z_0001"));
    QCOMPARE(u->deviceSearchList.first().getIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(engine.prepareContent(), QStringList{QStringLiteral("Display_65z_0001")});
    QCOMPARE(pinned->ssdp()->searchesAnswered(), 1);
    QCOMPARE(other->ssdp()->searchesAnswered(), 0);
    QVERIFY(engine.ssdpSocket->joinedInterfaces().isEmpty());
}

void TestPinnedSearch::cliDiscoverAsksThePinnedDevice()
{
    SimProcess device;
    QVERIFY(device.start({QStringLiteral("--ssdp"), QStringLiteral("--ssdp-port"), QStringLiteral("0"),
                          QStringLiteral("--name"), QStringLiteral("Display_65z_0001")}));
    QVERIFY(device.ssdpPort != 0);
    // Exactly these arguments: runCli would add a pin of its own.
    const CliRun r = runTool({QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssdp-port"),
                              QString::number(device.ssdpPort), QStringLiteral("discover")},
                             {}, 15000);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Display_65z_0001\t127.0.0.1\n"));
    QVERIFY(device.trace(QStringLiteral("ssdp: answered")).contains(QLatin1String("ssdp: answered 127.0.0.1:")));
}

void TestPinnedSearch::cliSearchPortNeedsAPin()
{
    // Refused before anything is sent ("bogus" would be the next complaint, still before the network).
    const CliRun alone =
        runTool({QStringLiteral("--ssdp-port"), QStringLiteral("41900"), QStringLiteral("bogus")}, {}, 15000);
    QCOMPARE(alone.exitCode, 2);
    QCOMPARE(alone.err, QStringLiteral("veltrane-cli: --ssdp-port is the search port of the device that --device names\n"));
    // A search that picks the device stays at odds with a pin.
    const CliRun search =
        runTool({QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssdp-port"),
                 QStringLiteral("41900"), QStringLiteral("--search"), QStringLiteral("status")},
                {}, 15000);
    QCOMPARE(search.exitCode, 2);
    QVERIFY2(search.err.contains(QLatin1String("--search finds the device itself")), qPrintable(search.err));
}

QTEST_GUILESS_MAIN(TestPinnedSearch)
#include "tst_pinnedsearch.moc"
