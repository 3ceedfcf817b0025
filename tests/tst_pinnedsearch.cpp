// A search with the device pinned, for real but all on loopback: the engine and the command-line
// tool ask the simulator's loopback responder alone, by unicast, on ports the system picks. No
// group is joined and nothing multicast is sent, so this runs outside any namespace.
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"
#include "sim/devicesim.h"
#include "sim/simssdpresponder.h"
#include "support/logcapture.h"
#include "support/searchrecorder.h"
#include "support/simprocess.h"

#include <QTest>
#include <QUdpSocket>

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

// A device's answer to the search, as the simulator gives it.
QByteArray answer(const QString &name, const QString &location)
{
    return QStringLiteral("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION:%1\r\nSERVER:%2\r\nEXT:\r\n"
                          "ST:ssdp:quorvin_client\r\n\r\n")
        .arg(location, name)
        .toUtf8();
}

int linesStartingWith(const LogCapture &log, const QString &start)
{
    const QStringList lines = log.lines();
    return int(std::count_if(lines.cbegin(), lines.cend(), [&start](const QString &l) { return l.startsWith(start); }));
}

// One search of the engine against the pinned simulator; `meanwhile` runs once the search has gone
// out (the engine's socket is bound by then), while its window is open.
QStringList search(SSDPDiscovery &engine, SearchRecorder &owner, const LogCapture &log,
                   const std::function<void()> &meanwhile = {})
{
    owner.events.clear();
    const int sent = log.count(QStringLiteral("已经发送指令"));
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    if (!QTest::qWaitFor([&] { return log.count(QStringLiteral("已经发送指令")) > sent; }, 5000))
        return {QStringLiteral("the search was not sent")};
    if (meanwhile)
        meanwhile();
    if (!QTest::qWaitFor([&] { return !owner.events.isEmpty(); }, engine.searchWindowMs + 8000))
        return {QStringLiteral("the search did not end")};
    return entries(Utils::shareInstance()->deviceSearchList);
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
    void burstOfAnswersThenTheRealDevice();
    void answersCountOnlyForTheirSender();
    void cliDiscoverSaysTheListIsCut();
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
    QCOMPARE(engine.prepareContent(), QStringList{QStringLiteral("Display_65z_0001 (127.0.0.1)")});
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

void TestPinnedSearch::burstOfAnswersThenTheRealDevice()
{
    // 300 answers in one search once left the search socket unread for good: every later search
    // found nothing until the program was restarted.
    auto device = loopbackSim(QStringLiteral("Display_65z_0001"));
    QVERIFY(device);
    Utils::shareInstance()->pinnedSsdpPort = device->ssdpPort();
    LogCapture log;
    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.searchWindowMs = 3000;
    engine.InitSSDP();

    QUdpSocket crowd;
    QVERIFY(crowd.bind(QHostAddress(QHostAddress::LocalHost), 0));
    constexpr int kAnswers = 300;
    constexpr int kSlice = 100; // more than the socket once read in one go, less than the system buffers
    const QStringList first = search(engine, owner, log, [&] {
        for (int sent = 0; sent < kAnswers; sent += kSlice) {
            const int before = linesStartingWith(log, QStringLiteral("recv:"));
            for (int i = sent; i < sent + kSlice; ++i) {
                const QByteArray d =
                    answer(QStringLiteral("crowd_65z_%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("127.0.0.1"));
                QCOMPARE(crowd.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), engine.ssdpSocket->localPort()),
                         qint64(d.size()));
            }
            // Each slice is read in full before the next goes out, so that none is dropped on the way.
            QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(log, QStringLiteral("recv:")) >= before + kSlice, 5000);
        }
    });
    QCOMPARE(first.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QCOMPARE(first.first(), QStringLiteral("Display_65z_0001|127.0.0.1"));
    QVERIFY(engine.publishedListCut());
    // Every answer was read: the bound stops the list, not the reading.
    QCOMPARE(linesStartingWith(log, QStringLiteral("recv:")), kAnswers + 1);

    const QStringList second = search(engine, owner, log);
    QCOMPARE(second, QStringList{QStringLiteral("Display_65z_0001|127.0.0.1")});
    QCOMPARE(owner.events, (QStringList{QStringLiteral("end:window"), QStringLiteral("select:0:Display_65z_0001")}));
    QVERIFY(!engine.publishedListCut());
    QCOMPARE(device->ssdp()->searchesAnswered(), 2);
}

void TestPinnedSearch::answersCountOnlyForTheirSender()
{
    // Another host on loopback (127.0.0.2 needs no namespace): answering with the display's name and
    // address it once took the display's place; answering with the name and its own address it now
    // stands beside it, and neither is picked for the person.
    auto device = loopbackSim(QStringLiteral("Display_65z_0001"));
    QVERIFY(device);
    Utils::shareInstance()->pinnedSsdpPort = device->ssdpPort();
    QUdpSocket other;
    QVERIFY2(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0), qPrintable(other.errorString()));
    LogCapture log;
    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.searchWindowMs = 1000;
    engine.InitSSDP();

    struct Case
    {
        QString location;
        QStringList published;
        QStringList events;
        int ignored;
    };
    const QList<Case> cases{
        {QStringLiteral("127.0.0.1"),
         {QStringLiteral("Display_65z_0001|127.0.0.1")},
         {QStringLiteral("end:window"), QStringLiteral("select:0:Display_65z_0001")},
         1},
        {QStringLiteral("127.0.0.2"),
         {QStringLiteral("Display_65z_0001|127.0.0.1"), QStringLiteral("Display_65z_0001|127.0.0.2")},
         {QStringLiteral("end:window")},
         0},
    };
    for (const Case &c : cases) {
        log.clear();
        const QStringList found = search(engine, owner, log, [&] {
            const QByteArray d = answer(QStringLiteral("Display_65z_0001"), c.location);
            QCOMPARE(other.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), engine.ssdpSocket->localPort()),
                     qint64(d.size()));
            QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(log, QStringLiteral("recv:")), 2, 5000);
        });
        QCOMPARE(found, c.published);
        QCOMPARE(owner.events, c.events);
        QCOMPARE(log.count(QStringLiteral("An answer from 127.0.0.2 gives the address 127.0.0.1: ignored, it is not "
                                          "the sender's")),
                 c.ignored);
    }
}

void TestPinnedSearch::cliDiscoverSaysTheListIsCut()
{
    SimProcess device;
    QVERIFY(device.start({QStringLiteral("--ssdp"), QStringLiteral("--ssdp-port"), QStringLiteral("0"),
                          QStringLiteral("--name"), QStringLiteral("Display_65z_0001"), QStringLiteral("--ssdp-burst"),
                          QStringLiteral("400")}));
    const CliRun r = runTool({QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssdp-port"),
                              QString::number(device.ssdpPort), QStringLiteral("discover")},
                             {}, 15000);
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QCOMPARE(lines.first(), QStringLiteral("Display_65z_0001\t127.0.0.1"));
    QCOMPARE(r.err, QStringLiteral("veltrane-cli: more devices answered than one search takes; only the first 256 are "
                                   "listed\n"));
}

void TestPinnedSearch::cliSearchPortNeedsAPin()
{
    // Refused before anything is sent ("bogus" would be the next complaint, still before the network).
    const CliRun alone =
        runTool({QStringLiteral("--ssdp-port"), QStringLiteral("41900"), QStringLiteral("bogus")}, {}, 15000);
    QCOMPARE(alone.exitCode, 2);
    QCOMPARE(alone.err,
             QStringLiteral("veltrane-cli: --ssdp-port is the search port of the device that --device names\n"));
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
