// The command-line tool where a real device would be, inside the private network namespace that
// tests/netns/run-in-netns makes: simulators at 192.168.2.1 (the model's own address) and at
// 192.168.2.10, on the fixed ports. A device name that carries terminal control sequences comes
// out of discover escaped, and --device reads its address as the person wrote it.
#include "support/simprocess.h"

#include "support/netns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A clear-screen sequence, a bell and a tab: each would act on the terminal or break the columns.
const QString kEvilName = QStringLiteral("Evil\x1b[2J\x07\t_65z_01");

CliRun cli(const QStringList &args)
{
    return runTool(args, {}, 20000);
}

} // namespace

class TestNetnsCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void discoverEscapesNames();
    void addresses();

private:
    std::vector<std::unique_ptr<QProcess>> sims;
    QProcess *accessPoint = nullptr; // the simulator at 192.168.2.1
};

void TestNetnsCli::initTestCase()
{
    if (!insidePrivateNetworkNamespace())
        QSKIP("needs the private network namespace that tests/netns/run-in-netns makes");
    QString error;
    QVERIFY2(addLoopbackAddress(QStringLiteral("192.168.2.10/24"), &error), qPrintable(error));
    struct Sim
    {
        QString address;
        QStringList options;
    };
    const QList<Sim> devices{
        {QStringLiteral("192.168.2.1"), {}},
        {QStringLiteral("192.168.2.10"), {QStringLiteral("--ssdp"), QStringLiteral("--name"), kEvilName}},
    };
    for (const Sim &d : devices) {
        auto p = std::make_unique<QProcess>();
        p->start(builtBinary(QStringLiteral("sim/veltrane-devicesim")),
                 QStringList{QStringLiteral("--bind"), d.address} + d.options);
        QVERIFY2(p->waitForStarted(5000), qPrintable(p->errorString()));
        // It prints its ports once it listens.
        QTRY_VERIFY_WITH_TIMEOUT(p->canReadLine() || p->state() != QProcess::Running, 5000);
        QCOMPARE(p->state(), QProcess::Running);
        sims.push_back(std::move(p));
    }
    accessPoint = sims.front().get();
    accessPoint->setReadChannel(QProcess::StandardError);
}

void TestNetnsCli::cleanupTestCase()
{
    for (auto &p : sims) {
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(3000);
    }
}

void TestNetnsCli::discoverEscapesNames()
{
    const CliRun plain = cli({QStringLiteral("discover")});
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
    QCOMPARE(plain.out, QStringLiteral("Evil\\x1b[2J\\x07\\t_65z_01\t192.168.2.10\n"));

    const CliRun json = cli({QStringLiteral("--json"), QStringLiteral("discover")});
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    const QJsonArray devices = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("name")).toString(), kEvilName);
}

void TestNetnsCli::addresses()
{
    // Read as octal, 192.168.002.010 is 192.168.2.8, where nothing answers.
    const CliRun padded = cli({QStringLiteral("--device"), QStringLiteral("192.168.002.010"), QStringLiteral("power"),
                               QStringLiteral("off")});
    QVERIFY2(padded.exitCode == 0, qPrintable(padded.err));
    const CliRun padStatus =
        cli({QStringLiteral("--device"), QStringLiteral("192.168.2.10"), QStringLiteral("status")});
    QVERIFY2(padStatus.out.contains(QLatin1String("isRunning: false\n")), qPrintable(padStatus.out + padStatus.err));

    // An empty address once fell back to the model's address and switched that device off.
    const CliRun empty = cli({QStringLiteral("--device"), QString(), QStringLiteral("power"), QStringLiteral("off")});
    QCOMPARE(empty.exitCode, 2);
    QCOMPARE(empty.err, QStringLiteral("veltrane-cli: --device: the address is empty\n"));
    const CliRun apStatus = cli({QStringLiteral("--device"), QStringLiteral("192.168.2.1"), QStringLiteral("status")});
    QVERIFY2(apStatus.out.contains(QLatin1String("isRunning: true\n")), qPrintable(apStatus.out + apStatus.err));
    QString trace;
    for (int i = 0; i < 20 && (accessPoint->bytesAvailable() > 0 || accessPoint->waitForReadyRead(100)); ++i)
        trace += QString::fromUtf8(accessPoint->readAll());
    QCOMPARE(trace.count(QLatin1String("connection from")), 1); // the status just asked for
}

QTEST_GUILESS_MAIN(TestNetnsCli)
#include "tst_netns_cli.moc"
