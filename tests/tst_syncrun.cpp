// The sync run as the window would drive it, with no window: prepare, the plan, execute, the
// reports, against the whole simulated device in-process. A file the device took but never
// confirmed is sent again by the next run; a cancel during the second file's conversion ends the
// run with the first recorded and the second not; a list that changed between the plan and its
// execution refuses the run before anything is sent. ffmpeg and ffprobe are stand-ins.
#include "core/utils.h"
#include "sim/devicesim.h"
#include "sim/simlog.h"
#include "support/uploadfixture.h"
#include "upload/syncrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWait = 20000;

// What a run reported, in order, one word each.
struct RunLog
{
    // The lambdas hold this log's address while the run is their context object, so a log must not
    // be moved or copied and must be there for as long as its run may report.
    explicit RunLog(SyncRun &run)
    {
        QObject::connect(&run, &SyncRun::planReady, &run, [this](const SyncPlan &p) {
            plan = p;
            lines << QStringLiteral("plan");
        });
        QObject::connect(&run, &SyncRun::deleted, &run, [this](const QString &name, bool forReplace) {
            lines << QStringLiteral("deleted %1%2").arg(name, forReplace ? QStringLiteral(" to replace") : QString());
        });
        // Reports for the same file in a row leave one line, so the expected lists do not depend
        // on how often progress comes. The index counts from 0: index 0 of 2 reads "1/2 a.mp4".
        QObject::connect(&run, &SyncRun::progress, &run, [this](const UploadProgress &p) {
            const QString line = QStringLiteral("%1/%2 %3").arg(p.index + 1).arg(p.count).arg(p.name);
            if (lines.isEmpty() || lines.last() != line)
                lines << line;
        });
        // "failed" means not acknowledged; the device may hold the file all the same.
        QObject::connect(&run, &SyncRun::fileEnded, &run, [this](const UploadFileEnd &e) {
            lines << QStringLiteral("%1 %2").arg(e.name, e.acknowledged() ? "acknowledged" : "failed");
        });
        QObject::connect(&run, &SyncRun::listSent, &run, [this](qint64) { lines << QStringLiteral("list sent"); });
        // The result goes beside the lines, not into them: a run with nothing to do leaves just
        // "plan".
        QObject::connect(&run, &SyncRun::finished, &run, [this](const SyncResult &r) { result = r; });
    }
    QStringList lines;
    std::optional<SyncPlan> plan;
    std::optional<SyncResult> result;
};

} // namespace

class TestSyncRun : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<DeviceSim> sim;
    QString source;

    // A failed QVERIFY in here leaves this helper, not the test that called it. The file is
    // flushed and closed on return, before the source is read.
    void write(const QString &name, const QByteArray &content)
    {
        QFile f(source + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Reads the simulator's own state, so it shows what the device holds whatever the run
    // believes.
    QString listOnDevice() const
    {
        QStringList names;
        for (const SimEntry &e : sim->state().playlist)
            names << e.name;
        return names.join(QLatin1Char(' '));
    }
    // Loaded from disk on each call, so the tests see what a run saved, and a next run starts from
    // that.
    SyncRecords records() const
    {
        QString warning;
        return SyncRecords::load(QStringLiteral("test@127.0.0.1:%1").arg(sim->controlPort()), &warning);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unconfirmedIsSentAgain();
    void cancelDuringAConversion();
    void listChangedSinceThePlan();
};

void TestSyncRun::initTestCase()
{
    QVERIFY(tmp.isValid());
    SimLog::setQuiet(true);
    // A picture that the stand-in ffmpeg takes its time with: b.png.
    const QString ffmpeg = writeFakeFfmpeg(
        tmp.path(), QStringLiteral("case \"$src\" in *slow.png) exec sleep 30;; esac\ncp \"$src\" \"$out\""));
    QVERIFY(!ffmpeg.isEmpty());
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
}

void TestSyncRun::init()
{
    SimConfig config;
    // Port 0 lets the system choose a free one, so the real ports can be read only once the
    // simulator has started.
    config.controlPort = 0;
    config.filePort = 0;
    sim = std::make_unique<DeviceSim>(config);
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedControlPort = sim->controlPort();
    u->pinnedFilePort = sim->filePort();
    controlSocket *control = controlSocket::shareInstance();
    control->initSocket();
    // The previous test's run was a local and is gone; this connection must not report to it.
    control->delegate = nullptr;
    control->connectToServer();
    QVERIFY(QTest::qWaitFor([&] { return control->socket->isConnected(); }, kWait));
    FileSocket::shareInstance()->initSocket();
    // Named after the running test, so no test finds another's pictures in its source.
    source = tmp.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(source));
}

// The client's sockets let go before the simulator they talk to is destroyed.
void TestSyncRun::cleanup()
{
    controlSocket::shareInstance()->disconnectFromServer();
    FileSocket::shareInstance()->initSocket();
    sim.reset();
}

void TestSyncRun::unconfirmedIsSentAgain()
{
    write(QStringLiteral("a.png"), "first picture");
    write(QStringLiteral("b.png"), "second picture");
    // The device takes a.mp4 into its list but answers with the wrong acknowledgement.
    sim->config().wrongAck = true;
    // Each call makes a new run, so only the folder, the saved records and the simulator carry
    // over. It gives nothing on a timeout or when the run ends without a plan, and fills lines
    // only on success.
    const auto once = [&](QStringList *lines) -> std::optional<SyncResult> {
        SyncRun run(controlSocket::shareInstance(), FileSocket::shareInstance());
        controlSocket::shareInstance()->delegate = &run;
        FileSocket::shareInstance()->delegate = &run;
        RunLog log(run);
        run.prepare(SyncSource::read(source), records(), QStringLiteral("settings"), SyncRun::Options());
        // A result also ends the wait, so a run that stops before its plan fails at once.
        if (!QTest::qWaitFor([&] { return log.plan || log.result; }, kWait) || !log.plan)
            return std::nullopt;
        run.execute();
        if (!QTest::qWaitFor([&] { return log.result.has_value(); }, kWait))
            return std::nullopt;
        *lines = log.lines;
        return log.result;
    };
    QStringList lines;
    std::optional<SyncResult> r = once(&lines);
    QVERIFY(r);
    // Done tells that the run came to its end, not that the files were confirmed; those are in
    // failedFiles.
    QCOMPARE(r->outcome, SyncResult::Done);
    QCOMPARE(lines, (QStringList{"plan", "1/2 a.mp4", "a.mp4 failed", "2/2 b.mp4", "b.mp4 failed"}));
    QCOMPARE(r->failedFiles.size(), 2);
    // The device has them, unconfirmed: recorded as nothing known.
    QCOMPARE(listOnDevice(), QStringLiteral("a.mp4 b.mp4"));
    // An empty source matches no content hash, which is what makes the next plan replace the file.
    QCOMPARE(records().entries.value(QStringLiteral("a.mp4")).source, QString());

    sim->config().wrongAck = false;
    r = once(&lines);
    QVERIFY(r);
    QCOMPARE(r->outcome, SyncResult::Done);
    QCOMPARE(r->replaced, (QStringList{"a.mp4", "b.mp4"}));
    // Rows go highest first: b.mp4 is row 1 and a.mp4 row 0, and deleting row 0 first would move
    // b.mp4. The uploads then land in the source's order, so no list is sent.
    QCOMPARE(lines, (QStringList{"plan", "deleted b.mp4 to replace", "deleted a.mp4 to replace", "1/2 a.mp4",
                                 "a.mp4 acknowledged", "2/2 b.mp4", "b.mp4 acknowledged"}));
    QCOMPARE(records().entries.value(QStringLiteral("a.mp4")).source, SyncSource::read(source).entries.at(0).hash);
    QCOMPARE(listOnDevice(), QStringLiteral("a.mp4 b.mp4"));

    // Both records now carry the right hash, so the third run deletes and sends nothing.
    QVERIFY(once(&lines));
    QCOMPARE(lines, QStringList{"plan"});
}

void TestSyncRun::cancelDuringAConversion()
{
    write(QStringLiteral("a.png"), "first picture");
    write(QStringLiteral("slow.png"), "a picture ffmpeg takes long with");
    SyncRun run(controlSocket::shareInstance(), FileSocket::shareInstance());
    controlSocket::shareInstance()->delegate = &run;
    FileSocket::shareInstance()->delegate = &run;
    RunLog log(run);
    run.prepare(SyncSource::read(source), records(), QStringLiteral("settings"), SyncRun::Options());
    QVERIFY(QTest::qWaitFor([&] { return log.plan.has_value(); }, kWait));
    run.execute();
    // This line comes while ffmpeg still sleeps, so the cancel falls into the conversion, before
    // any upload of this file.
    QVERIFY(QTest::qWaitFor([&] { return log.lines.contains(QStringLiteral("2/2 slow.mp4")); }, kWait));
    QVERIFY(run.isRunning());
    run.cancel();
    QVERIFY(QTest::qWaitFor([&] { return log.result.has_value(); }, kWait));
    QCOMPARE(log.result->outcome, SyncResult::Cancelled);
    QCOMPARE(log.result->added, QStringList{"a.mp4"});
    QVERIFY(FileSocket::shareInstance()->isIdle());
    QCOMPARE(listOnDevice(), QStringLiteral("a.mp4"));
    const SyncRecords kept = records();
    QVERIFY(kept.entries.contains(QStringLiteral("a.mp4")));
    // No entry at all, unlike an unconfirmed upload, which leaves one with an empty source.
    QVERIFY(!kept.entries.contains(QStringLiteral("slow.mp4")));
}

void TestSyncRun::listChangedSinceThePlan()
{
    write(QStringLiteral("a.png"), "first picture");
    sim->state().playlist.append(SimEntry{QStringLiteral("old.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")});
    SyncRun run(controlSocket::shareInstance(), FileSocket::shareInstance());
    controlSocket::shareInstance()->delegate = &run;
    FileSocket::shareInstance()->delegate = &run;
    RunLog log(run);
    SyncRun::Options options;
    options.plan.deleteOthers = true;
    run.prepare(SyncSource::read(source), records(), QStringLiteral("settings"), options);
    QVERIFY(QTest::qWaitFor([&] { return log.plan.has_value(); }, kWait));
    // old.mp4 is the only row and not in the source, so deleteOthers plans row 0 for deletion.
    QCOMPARE(log.plan->deleteRows, QList<qint64>{0});
    // Someone else adds an entry before the person confirms: row 0 may no longer be old.mp4.
    sim->state().playlist.prepend(SimEntry{QStringLiteral("new.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")});
    run.execute();
    QVERIFY(QTest::qWaitFor([&] { return log.result.has_value(); }, kWait));
    QCOMPARE(log.result->outcome, SyncResult::Failed);
    QVERIFY2(log.result->reason.contains(QLatin1String("changed since the plan")), qPrintable(log.result->reason));
    // Row 0 is now new.mp4, which the planned deletion would have hit. Both entries remain and
    // a.mp4 was not added.
    QCOMPARE(listOnDevice(), QStringLiteral("new.mp4 old.mp4"));
    QCOMPARE(log.lines, QStringList{"plan"});
}

QTEST_GUILESS_MAIN(TestSyncRun)
#include "tst_syncrun.moc"
