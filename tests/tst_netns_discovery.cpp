// Searches over real multicast inside the private network namespace that tests/netns/run-in-netns
// makes: simulated devices at 192.168.2.10 and 192.168.2.11 on lo, the engine, the command-line
// tool's discover and its --search selection.
#include "cli/clicontext.h"
#include "cli/clidevice.h"
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"
#include "sim/devicesim.h"
#include "sim/simlog.h"
#include "sim/simssdpresponder.h"
#include "support/logcapture.h"
#include "support/netns.h"
#include "support/searchrecorder.h"
#include "support/simprocess.h"

#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Runs a program to its end and answers true only for a normal exit with code 0. A program that
// cannot start, or that runs longer than 10 s, gives false and leaves output untouched.
bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    // Error text is merged into the output so that the caller's skip message can say why a command
    // such as "ip link add" failed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return false;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Builds a simulator without starting it: startSims does that, so a test can set up its whole
// group first. The simulator runs inside this process, unlike those of startSimProcess, which are
// programs of their own.
std::unique_ptr<DeviceSim> makeSim(const QString &name, const QString &address,
                                   const std::function<void(SimConfig &)> &adjust = {})
{
    SimConfig config;
    config.bind = QHostAddress(address);
    config.controlPort = 0;
    config.filePort = 0;
    config.name = name;
    config.ssdp = true;
    config.quiet = true;
    // Runs after the defaults are filled in, so a test can override any of them. The default
    // argument is an empty function, which must not be called: std::function would throw.
    if (adjust)
        adjust(config);
    return std::make_unique<DeviceSim>(config);
}

// Whether the process has ended within the time; true as well when it ended before (while an event
// loop ran), which waitForFinished alone would answer with false.
bool ended(QProcess &p, int ms)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
}

// The search window, plus the send's time-out and room for a loaded machine.
constexpr int kSearchEndMs = 10000;

// The simulator as a person runs it, answering searches; null when it did not come up.
std::unique_ptr<QProcess> startSimProcess(const QStringList &options)
{
    auto p = std::make_unique<QProcess>();
    // Only the error channel is passed through to the test's own output. Standard output stays
    // readable here, because the wait below looks for the line with the ports on it.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(builtBinary(QStringLiteral("sim/veltrane-devicesim")),
             QStringList{QStringLiteral("--ssdp"), QStringLiteral("--quiet")} + options);
    // Returning early destroys the QProcess, which kills the program if it is still running, so
    // nothing is left holding the address.
    if (!p->waitForStarted(5000))
        return nullptr;
    // It prints its ports once it listens.
    if (!QTest::qWaitFor([&p] { return p->canReadLine() || p->state() != QProcess::Running; }, 5000) ||
        p->state() != QProcess::Running)
        return nullptr;
    return p;
}

void stopSimProcesses(std::vector<std::unique_ptr<QProcess>> &sims)
{
    for (auto &p : sims) {
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        // After a kill this waits until the process is really gone, so that its ports and
        // addresses are free for the next test. When the first wait already saw the end, this one
        // returns at once.
        p->waitForFinished(3000);
    }
}

} // namespace

// The tests share the process-wide Utils, where a search publishes its devices, and the addresses
// that initTestCase adds to lo. Simulators and engines belong to a single test and go with it,
// which frees port 1901 for the next engine.
class TestNetnsDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void engineFindsBothDevicesInNameOrder();
    void malformedLateAndRepeatedRepliesAreNotPublished();
    void cliDiscoverPrintsBothInNameOrder();
    void searchSelectsTheFirstDevice();
    void nothingAnswers();
    void searchesOnEveryInterface();
    void oneNameFromTwoAddresses();

private:
    bool startSims(std::vector<std::unique_ptr<DeviceSim>> &sims);
};

void TestNetnsDiscovery::initTestCase()
{
    // This comes before any address is added, so that a run outside the namespace does not change
    // the computer's own loopback interface. A skip in initTestCase skips all the tests of the
    // class.
    if (!insidePrivateNetworkNamespace())
        QSKIP("needs the private network namespace that tests/netns/run-in-netns makes");
    for (const QString &a : {QStringLiteral("192.168.2.10/24"), QStringLiteral("192.168.2.11/24")}) {
        QString error;
        QVERIFY2(addLoopbackAddress(a, &error), qPrintable(error));
    }
}

// Qt Test calls this before each test. With no address or port pinned, the host has to come from
// the search and the ports from the fixed values: searchSelectsTheFirstDevice expects 8000 and
// 8002 without setting either.
void TestNetnsDiscovery::init()
{
    Utils *utils = Utils::shareInstance();
    utils->InitDefault();
    utils->pinnedDeviceIP.clear();
    utils->pinnedControlPort = 0;
    utils->pinnedFilePort = 0;
}

// Starts the simulators in the order given and stops at the first that fails. The warning names it
// and its error, since the caller's QVERIFY would show no more than a false result.
bool TestNetnsDiscovery::startSims(std::vector<std::unique_ptr<DeviceSim>> &sims)
{
    for (auto &sim : sims) {
        QString error;
        if (!sim->start(&error)) {
            qWarning("simulator %s: %s", qPrintable(sim->config().name), qPrintable(error));
            return false;
        }
    }
    return true;
}

// Beta is started before Alpha, so the expected order cannot come from the order in which the
// simulators were started.
void TestNetnsDiscovery::engineFindsBothDevicesInNameOrder()
{
    std::vector<std::unique_ptr<DeviceSim>> sims;
    sims.push_back(makeSim(QStringLiteral("Beta_65z_02"), QStringLiteral("192.168.2.11")));
    sims.push_back(makeSim(QStringLiteral("Alpha_65s_01"), QStringLiteral("192.168.2.10")));
    QVERIFY(startSims(sims));

    // The capture has to exist before InitSSDP, or a failure to bind would go unseen. The texts
    // looked for are the engine's own log messages: a UDP port bind error, an error joining the
    // multicast group, and the notice that the command was sent.
    LogCapture log;
    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.InitSSDP();
    QVERIFY(!log.contains(QStringLiteral("udp绑定端口错误")));
    // 1901 is the port the engine gets when it is free. A search that finds it taken uses a port
    // the system picks, so this would fail if another engine were still open.
    QCOMPARE(engine.ssdpSocket->localPort(), quint16(1901));
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    QVERIFY(!log.contains(QStringLiteral("udp加入广播组错误")));
    QVERIFY(engine.ssdpSocket->joinedInterfaces().contains(QStringLiteral("lo")));
    // The search runs on the event loop and reports nothing until its window ends. The wait stops
    // at the first event while the next line expects two, so the end and the selection have to be
    // reported together.
    QTRY_VERIFY_WITH_TIMEOUT(!owner.events.isEmpty(), kSearchEndMs);
    QCOMPARE(owner.events, (QStringList{"end:window", "select:0:Alpha_65s_01"}));
    QCOMPARE(entries(Utils::shareInstance()->deviceSearchList),
             (QStringList{"Alpha_65s_01|192.168.2.10", "Beta_65z_02|192.168.2.11"}));
    QCOMPARE(engine.listContent, (QStringList{"Alpha_65s_01 (192.168.2.10)", "Beta_65z_02 (192.168.2.11)"}));
    QVERIFY(log.contains(QStringLiteral("已经发送指令")));
    for (const auto &sim : sims)
        QCOMPARE(sim->ssdp()->searchesAnswered(), 1);
}

// Eight simulators: Good at index 0, the six malformed ones at 1 to 6, Late at 7. The loop over
// the answered counts stops at index 6, because Late waits 5.5 s and may not have answered when
// the window closes at 4 s.
void TestNetnsDiscovery::malformedLateAndRepeatedRepliesAreNotPublished()
{
    std::vector<std::unique_ptr<DeviceSim>> sims;
    sims.push_back(makeSim(QStringLiteral("Good_65z_01"), QStringLiteral("192.168.2.10"),
                           [](SimConfig &c) { c.ssdpTwice = true; }));
    const QStringList forms{"lowercase-ok", "leading-blank", "st-blank", "st-first", "no-st", "not-utf8"};
    for (const QString &form : forms) {
        sims.push_back(makeSim(QStringLiteral("Bad_") + form, QStringLiteral("192.168.2.11"),
                               [form](SimConfig &c) { c.ssdpMalformed = form; }));
    }
    // Answers after the window, which ends 4 s after the send.
    sims.push_back(makeSim(QStringLiteral("Late_65z_09"), QStringLiteral("192.168.2.11"),
                           [](SimConfig &c) { c.ssdpDelayMs = 5500; }));
    QVERIFY(startSims(sims));

    LogCapture log;
    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.InitSSDP();
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    QTRY_VERIFY_WITH_TIMEOUT(!owner.events.isEmpty(), kSearchEndMs);
    QCOMPARE(owner.events, (QStringList{"end:window", "select:0:Good_65z_01"}));
    QCOMPARE(entries(Utils::shareInstance()->deviceSearchList), QStringList{"Good_65z_01|192.168.2.10"});
    // Good sends its reply twice, and the engine logs the second as a repeated item. The simulator
    // still counts one search answered, since it counts searches and not replies.
    QCOMPARE(log.count(QStringLiteral("ssdp重复项")), 1);
    // Every malformed device did answer; its answer was dropped.
    for (qsizetype i = 0; i + 1 < qsizetype(sims.size()); ++i)
        QCOMPARE(sims.at(i)->ssdp()->searchesAnswered(), 1);

    // The late answer still lands in the search's own list, but is not published.
    QTRY_COMPARE_WITH_TIMEOUT(engine.ssdpList.size(), 2, 5000);
    // Late's answer comes about 1.5 s after the window has closed, so the list goes from one entry
    // to two. The engine keeps reading its socket after it has reported the end.
    QCOMPARE(engine.ssdpList.last().getName(), QStringLiteral("Late_65z_09"));
    // The same comparison as before the late answer: the published list and the rows made from it
    // must not have changed.
    QCOMPARE(entries(Utils::shareInstance()->deviceSearchList), QStringList{"Good_65z_01|192.168.2.10"});
    QCOMPARE(engine.listContent, QStringList{"Good_65z_01 (192.168.2.10)"});
}

void TestNetnsDiscovery::cliDiscoverPrintsBothInNameOrder()
{
    // The simulators as a person runs them, and two searches at once: the second program cannot
    // have port 1901 and searches from a port the system picks.
    struct Sim
    {
        QString name;
        QString address;
    };
    const QList<Sim> devices{{QStringLiteral("Beta_65z_02"), QStringLiteral("192.168.2.11")},
                             {QStringLiteral("Alpha_65s_01"), QStringLiteral("192.168.2.10")}};
    std::vector<std::unique_ptr<QProcess>> sims;
    for (const Sim &d : devices) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // No port options here, so each simulator takes the fixed ports on its own address. The
        // --search and --device calls further down connect there and would find nothing on ports
        // picked by the system.
        p->start(builtBinary(QStringLiteral("sim/veltrane-devicesim")),
                 {QStringLiteral("--ssdp"), QStringLiteral("--quiet"), QStringLiteral("--bind"), d.address,
                  QStringLiteral("--name"), d.name});
        QVERIFY2(p->waitForStarted(5000), qPrintable(p->errorString()));
        // It prints its ports once it listens.
        QTRY_VERIFY_WITH_TIMEOUT(p->canReadLine() || p->state() != QProcess::Running, 5000);
        QCOMPARE(p->state(), QProcess::Running);
        sims.push_back(std::move(p));
    }
    // A failed check returns from the test function at once, and the guard stops the simulators on
    // that path too. It is declared after sims, so the list still exists when it runs.
    auto cleanup = qScopeGuard([&sims] {
        for (auto &p : sims) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    });

    QProcess plain, json;
    QVERIFY(startTool(plain, {QStringLiteral("discover")}));
    QVERIFY(startTool(json, {QStringLiteral("--json"), QStringLiteral("discover")}));
    // The two programs search side by side, so json is usually done, or nearly, once plain has
    // ended. That is why it gets no extra time.
    QVERIFY(ended(plain, kSearchEndMs + 5000));
    QVERIFY(ended(json, kSearchEndMs));
    QCOMPARE(plain.exitCode(), 0);
    QCOMPARE(json.exitCode(), 0);
    // The whole output is compared, so the tab, the order of the JSON keys and the final newline
    // are all part of what scripts can rely on.
    QCOMPARE(QString::fromUtf8(plain.readAllStandardOutput()),
             QStringLiteral("Alpha_65s_01\t192.168.2.10\nBeta_65z_02\t192.168.2.11\n"));
    QCOMPARE(QString::fromUtf8(json.readAllStandardOutput()),
             QStringLiteral("[{\"address\":\"192.168.2.10\",\"name\":\"Alpha_65s_01\"},"
                            "{\"address\":\"192.168.2.11\",\"name\":\"Beta_65z_02\"}]\n"));

    // --search connects to the first device found, at its discovered address and the fixed port:
    // only Alpha's display goes off.
    const auto cli = [](const QStringList &args) { return runTool(args, {}, kSearchEndMs + 10000); };
    QCOMPARE(cli({QStringLiteral("--search"), QStringLiteral("power"), QStringLiteral("off")}).exitCode, 0);
    const CliRun alpha = cli({QStringLiteral("--device"), QStringLiteral("192.168.2.10"), QStringLiteral("status")});
    QCOMPARE(alpha.exitCode, 0);
    const CliRun beta = cli({QStringLiteral("--device"), QStringLiteral("192.168.2.11"), QStringLiteral("status")});
    QCOMPARE(beta.exitCode, 0);
    QVERIFY2(alpha.out.contains(QLatin1String("isRunning: false\n")), qPrintable(alpha.out));
    QVERIFY2(beta.out.contains(QLatin1String("isRunning: true\n")), qPrintable(beta.out));
}

void TestNetnsDiscovery::searchSelectsTheFirstDevice()
{
    std::vector<std::unique_ptr<DeviceSim>> sims;
    sims.push_back(makeSim(QStringLiteral("Beta_65z_02"), QStringLiteral("192.168.2.11")));
    sims.push_back(makeSim(QStringLiteral("Alpha_65s_01"), QStringLiteral("192.168.2.10")));
    QVERIFY(startSims(sims));

    CliContext conflicting;
    conflicting.search = true;
    conflicting.device = QStringLiteral("192.168.2.11");
    // Asking for a search and naming a device contradict each other, so this is a usage error
    // rather than a choice between the two. The casts give QCOMPARE two values of the same type.
    QCOMPARE(cliSelectDevice(conflicting), int(ExitUsage));

    CliContext ctx;
    ctx.search = true;
    QCOMPARE(cliSelectDevice(ctx), int(ExitOk));
    const Utils *utils = Utils::shareInstance();
    // The model from the announced name, the address from the answer.
    QCOMPARE(utils->deviceInfo.deviceName, QStringLiteral("alpha_65s_01"));
    QCOMPARE(utils->deviceInfo.deviceResolution, QStringLiteral("720"));
    QCOMPARE(utils->deviceInfo.deviceIP, QStringLiteral("192.168.2.10"));
    QCOMPARE(utils->controlHost(), QStringLiteral("192.168.2.10"));
    // makeSim gave the simulators ports picked by the system, yet the fixed ports are expected
    // here: an answer to the search supplies the address, not the port. The test reads these
    // endpoints without connecting to them.
    QCOMPARE(cliControlEndpoint(), QStringLiteral("192.168.2.10:8000"));
    QCOMPARE(cliFileEndpoint(), QStringLiteral("192.168.2.10:8002"));
}

void TestNetnsDiscovery::nothingAnswers()
{
    // discover prints nothing and succeeds; --search has nothing to connect to.
    QProcess discover;
    // Started before the search in this process so that both windows overlap and the test waits
    // for about one of them, not two.
    QVERIFY(startTool(discover, {QStringLiteral("discover")}));
    CliContext ctx;
    ctx.search = true;
    QCOMPARE(cliSelectDevice(ctx), int(ExitUnreachable));
    // Devices found by an earlier test must not show up here, or a search without answers would
    // seem to have found something.
    QVERIFY(Utils::shareInstance()->deviceSearchList.isEmpty());
    // The program may already have ended while cliSelectDevice was running, a case that ended
    // counts as success.
    QVERIFY(ended(discover, kSearchEndMs));
    QCOMPARE(discover.exitCode(), 0);
    QCOMPARE(discover.readAllStandardOutput(), QByteArray());
}

void TestNetnsDiscovery::searchesOnEveryInterface()
{
    // A second network: a veth pair with addresses of its own, inside this namespace only.
    QString out;
    // Making the pair needs the ip program, the right to change the network and kernel support for
    // veth. Where one is lacking the test is skipped, not failed.
    if (!run(QStringLiteral("ip"), {"link", "add", "vlt0", "type", "veth", "peer", "name", "vlt1"}, &out))
        QSKIP(qPrintable(QStringLiteral("cannot make a veth pair here: ") + out.trimmed()));
    // Deleting one end of a veth pair removes the other as well, so vlt1 needs no command of its
    // own. Without this the later test would search over the extra network too.
    auto cleanup = qScopeGuard([] { run(QStringLiteral("ip"), {"link", "del", "vlt0"}); });
    QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.77.0.1/24", "dev", "vlt0"}));
    QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.77.0.2/24", "dev", "vlt1"}));
    // Both ends have to be up: a veth interface has no carrier while its peer is down.
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "vlt0", "up"}));
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "vlt1", "up"}));

    QMutex mutex;
    QSet<QString> senders;
    const auto previous = SimLog::installSink([&](const QString &line) {
        static const QRegularExpression search(QStringLiteral("^ssdp: M-SEARCH from ([0-9.]+):"));
        const auto m = search.match(line);
        QMutexLocker lock(&mutex);
        if (m.hasMatch())
            senders.insert(m.captured(1));
    });
    // The sink holds references to mutex and senders, so it must be taken out before they are
    // destroyed. Locals go in reverse order: first the engine and the simulators, which may still
    // log, then this guard, then the set and the mutex.
    auto restore = qScopeGuard([&previous] { SimLog::installSink(previous); });

    std::vector<std::unique_ptr<DeviceSim>> sims;
    sims.push_back(makeSim(QStringLiteral("Beta_65z_02"), QStringLiteral("192.168.2.11")));
    sims.push_back(makeSim(QStringLiteral("Alpha_65s_01"), QStringLiteral("192.168.2.10")));
    QVERIFY(startSims(sims));

    SearchRecorder owner;
    SSDPDiscovery engine(&owner);
    engine.InitSSDP();
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    // Read straight after UPnPDiscovery, without an event loop in between: the engine has joined
    // the group on each interface by the time that call returns.
    const QStringList joined = engine.ssdpSocket->joinedInterfaces();
    for (const QString &iface : {QStringLiteral("lo"), QStringLiteral("vlt0"), QStringLiteral("vlt1")})
        QVERIFY2(joined.contains(iface), qPrintable(joined.join(QLatin1Char(' '))));
    QTRY_VERIFY_WITH_TIMEOUT(!owner.events.isEmpty(), kSearchEndMs);
    // The search went out on more than one network, and each device is listed once all the same.
    QVERIFY2(senders.size() >= 2, qPrintable(QStringList(senders.cbegin(), senders.cend()).join(QLatin1Char(' '))));
    QCOMPARE(entries(Utils::shareInstance()->deviceSearchList),
             (QStringList{"Alpha_65s_01|192.168.2.10", "Beta_65z_02|192.168.2.11"}));
}

void TestNetnsDiscovery::oneNameFromTwoAddresses()
{
    // Two hosts answer with one name, each from its own address; a third names the first one's
    // address as its own. Once the first answer of a name took its place, whoever sent it.
    const QString name = QStringLiteral("Shop_65z_01");
    const QStringList anyPorts{QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--file-port"),
                               QStringLiteral("0")};
    std::vector<std::unique_ptr<QProcess>> sims;
    auto cleanup = qScopeGuard([&sims] { stopSimProcesses(sims); });
    for (const QStringList &options :
         {QStringList{QStringLiteral("--bind"), QStringLiteral("192.168.2.11"), QStringLiteral("--name"), name},
          QStringList{QStringLiteral("--bind"), QStringLiteral("192.168.2.10"), QStringLiteral("--name"), name},
          QStringList{QStringLiteral("--bind"), QStringLiteral("192.168.2.11"), QStringLiteral("--name"),
                      QStringLiteral("Other_65z_02"), QStringLiteral("--advertise"), QStringLiteral("192.168.2.10")}}) {
        sims.push_back(startSimProcess(options + anyPorts));
        QVERIFY(sims.back());
    }

    // Three searches at once: the plain list, the log, and a --search that has to pick one.
    QProcess plain, verbose, pick;
    QVERIFY(startTool(plain, {QStringLiteral("discover")}));
    QVERIFY(startTool(verbose, {QStringLiteral("--verbose"), QStringLiteral("discover")}));
    QVERIFY(startTool(pick, {QStringLiteral("--search"), QStringLiteral("status")}));
    for (QProcess *p : {&plain, &verbose, &pick})
        QVERIFY(ended(*p, kSearchEndMs + 5000));
    QCOMPARE(plain.exitCode(), 0);
    // Entries with the same name are ordered by address, so .10 comes first although the simulator
    // at .11 was started first. Other_65z_02 is missing because its answer was ignored.
    QCOMPARE(QString::fromUtf8(plain.readAllStandardOutput()),
             QStringLiteral("Shop_65z_01\t192.168.2.10\nShop_65z_01\t192.168.2.11\n"));
    // The comparison is exact, so it also shows that the ignored answer is not mentioned without
    // --verbose.
    QCOMPARE(QString::fromUtf8(plain.readAllStandardError()),
             QStringLiteral("veltrane-cli: more than one device answers with the name Shop_65z_01 (at 192.168.2.10, "
                            "192.168.2.11): tell them apart by the address\n"));
    const QString log = QString::fromUtf8(verbose.readAllStandardError());
    QCOMPARE(log.count(QLatin1String("An answer from 192.168.2.11 gives the address 192.168.2.10: ignored, it is not "
                                     "the sender's")),
             1);
    // The password would go to whichever of the two sorts first.
    QCOMPARE(pick.exitCode(), 1);
    // Only the end is compared, which leaves room for other messages before the refusal.
    QVERIFY2(QString::fromUtf8(pick.readAllStandardError())
                 .endsWith(QLatin1String("veltrane-cli: --search cannot tell which of the devices named Shop_65z_01 "
                                         "is meant; pick one with --device ADDRESS\n")),
             "no refusal");
    QCOMPARE(pick.readAllStandardOutput(), QByteArray());
}

// A main without a GUI still provides the event loop that the sockets, timers and processes here
// need, and runs where there is no display.
QTEST_GUILESS_MAIN(TestNetnsDiscovery)
#include "tst_netns_discovery.moc"
