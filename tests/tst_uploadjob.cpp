// The upload job with no window, against the simulated device's file channel in-process: the
// reports of a two-file job in order (with one file refused, and with none), the list read again
// once after a failure, the progress of a multi-MiB file throttled to far fewer reports than slices
// with the last step always shown, and a play-list send passing the job unseen. Transcoding is
// stood in for by a script that copies its input.
#include "core/utils.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"
#include "upload/uploadjob.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kJobTimeout = 20000;

// The client's one delegate, as the window is: it forwards every report to the job, and notes
// what only the report itself can tell.
class Forwarder : public FileSocketDelegate
{
public:
    explicit Forwarder(UploadJob *job) : m_job(job) {}
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override
    {
        if (type == ListSent)
            listKindAtReport = FileSocket::shareInstance()->listSendKind();
        m_job->FileSokcetdealWithRecvData(data, type);
    }
    void getProgressOfFile(float progress) override
    {
        ++slices;
        uploadingAtSlices = uploadingAtSlices && FileSocket::shareInstance()->isUploading();
        m_job->getProgressOfFile(progress);
    }
    void fileJobStarted(qint64 fileCount) override { m_job->fileJobStarted(fileCount); }
    void fileStarted(qint64 index, qint64 count, const QString &name) override
    {
        if (onFileStarted)
            onFileStarted(index);
        m_job->fileStarted(index, count, name);
    }
    void transcodeProgress(qint64 index, double fraction) override { m_job->transcodeProgress(index, fraction); }
    void fileJobEnded(const FileJobSummary &summary) override { m_job->fileJobEnded(summary); }

    int slices = 0;
    bool uploadingAtSlices = true;
    qint64 listKindAtReport = 0;
    std::function<void(qint64 index)> onFileStarted;

private:
    UploadJob *m_job;
};

const char *const kPhases[] = {"converting", "sending", "waiting"};

// What the job said, in order; progress reports of one file and phase as one line.
struct JobLog
{
    explicit JobLog(UploadJob &job)
    {
        QObject::connect(&job, &UploadJob::started, &job,
                         [this](qint64 n) { lines << QStringLiteral("started %1").arg(n); });
        QObject::connect(&job, &UploadJob::progress, &job, [this](const UploadProgress &p) {
            reports << p;
            const QString line =
                QStringLiteral("%1/%2 %3 %4").arg(p.index + 1).arg(p.count).arg(p.name, kPhases[p.phase]);
            if (lines.isEmpty() || lines.last() != line)
                lines << line;
        });
        QObject::connect(&job, &UploadJob::fileEnded, &job, [this](const UploadFileEnd &e) {
            lines << QStringLiteral("%1 %2 %3")
                         .arg(e.index + 1)
                         .arg(e.name, e.acknowledged() ? "acknowledged" : "failed");
            ends << e;
        });
        QObject::connect(&job, &UploadJob::finished, &job, [this](const FileJobSummary &s) {
            lines << QStringLiteral("finished: ") + summaryText(s);
            finished = true;
        });
        QObject::connect(&job, &UploadJob::listRefreshNeeded, &job,
                         [this] { lines << QStringLiteral("read the list again"); });
    }
    QStringList lines;
    QList<UploadProgress> reports;
    QList<UploadFileEnd> ends;
    bool finished = false;
};

} // namespace

class TestUploadJob : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = tmp.filePath(name);
        writePatternFile(path, size);
        return path;
    }

private slots:
    void initTestCase();
    void twoFiles_data();
    void twoFiles();
    void progressThrottled();
};

void TestUploadJob::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    const QString ffmpeg = writeFakeFfmpeg(tmp.path());
    QVERIFY(!ffmpeg.isEmpty());
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
}

void TestUploadJob::twoFiles_data()
{
    QTest::addColumn<int>("refused"); // the file the device answers wrongly, -1 for none
    QTest::addColumn<QStringList>("lines");
    const QStringList first = {"started 2", "1/2 a.mp4 converting", "1/2 a.mp4 sending", "1/2 a.mp4 waiting"};
    const QStringList second = {"2/2 b.mp4 converting", "2/2 b.mp4 sending", "2/2 b.mp4 waiting"};
    QTest::newRow("both acknowledged") << -1
                                       << first + QStringList{"1 a.mp4 acknowledged"} + second +
                                              QStringList{"2 b.mp4 acknowledged",
                                                          "finished: files 2, acknowledged 2, failed 0, unreachable 0"};
    QTest::newRow("the second refused") << 1
                                        << first + QStringList{"1 a.mp4 acknowledged"} + second +
                                               QStringList{"2 b.mp4 failed",
                                                           "finished: files 2, acknowledged 1, failed 1, unreachable 0",
                                                           "read the list again"};
    QTest::newRow("the first refused") << 0
                                       << first + QStringList{"1 a.mp4 failed"} + second +
                                              QStringList{"2 b.mp4 acknowledged",
                                                          "finished: files 2, acknowledged 1, failed 1, unreachable 0",
                                                          "read the list again"};
}

void TestUploadJob::twoFiles()
{
    QFETCH(int, refused);
    QFETCH(QStringList, lines);
    SimFileChannel sim;
    QVERIFY(sim.start());
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    UploadJob job(fs);
    Forwarder forward(&job);
    fs->delegate = &forward;
    JobLog log(job);
    forward.onFileStarted = [&](qint64 index) { sim.config.wrongAck = index == refused; };

    const QStringList files = {makeFile(QStringLiteral("a.mp4"), 30000), makeFile(QStringLiteral("b.mp4"), 50000)};
    QVERIFY(fs->uploadFiles(jobOf(files)));
    QVERIFY(job.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, kJobTimeout);
    QTest::qWait(3 * UploadJob::kFrameMs); // a throttled value still due would come now
    fs->delegate = nullptr;

    QCOMPARE(log.lines, lines);
    QVERIFY(!job.isRunning());
    QVERIFY(forward.uploadingAtSlices);
    // Each file's transfer goes up and ends at the whole file; nothing comes after its end.
    for (qint64 file = 0; file < 2; ++file) {
        double last = -1;
        for (const UploadProgress &p : std::as_const(log.reports)) {
            if (p.index != file || p.phase == UploadProgress::Converting)
                continue;
            QVERIFY(p.transfer >= last);
            QCOMPARE(p.conversion, 1.0);
            last = p.transfer;
        }
        QCOMPARE(last, 1.0);
    }
    QCOMPARE(log.ends.size(), 2);
    for (const UploadFileEnd &e : std::as_const(log.ends)) {
        if (e.acknowledged()) {
            QVERIFY(e.entry);
            QCOMPARE(e.entry->fileName, e.name);
            QVERIFY(e.reason.isEmpty());
        } else {
            QCOMPARE(e.event, qint64(UploadFailed));
            QVERIFY(!e.entry);
            QVERIFY(!e.reason.isEmpty());
        }
    }

    // A play-list send is no job: the job says nothing of it.
    log.lines.clear();
    fs->delegate = &forward;
    QVERIFY(fs->sendPlayList(
        {fileInfo::initWithName(QStringLiteral("a.mp4"), QStringLiteral("29.3K"), QStringLiteral("1"))},
        SendSortedList));
    QVERIFY(!fs->isIdle());
    QTRY_COMPARE_WITH_TIMEOUT(forward.listKindAtReport, qint64(SendSortedList), kJobTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(fs->isIdle(), kJobTimeout);
    QCOMPARE(fs->listSendKind(), qint64(-1));
    QTest::qWait(3 * UploadJob::kFrameMs);
    fs->delegate = nullptr;
    QCOMPARE(log.lines, QStringList());
}

// A file of 8 MiB is 2048 slices, each reported by the client; the job reports the latest value
// once per frame, and the last step at once.
void TestUploadJob::progressThrottled()
{
    SimFileChannel sim;
    QVERIFY(sim.start());
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    UploadJob job(fs);
    Forwarder forward(&job);
    fs->delegate = &forward;
    JobLog log(job);
    QVERIFY(fs->uploadFiles(jobOf({makeFile(QStringLiteral("big.mp4"), 8 << 20)})));
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, kJobTimeout);
    QTest::qWait(3 * UploadJob::kFrameMs);
    fs->delegate = nullptr;

    QList<double> sending;
    for (const UploadProgress &p : std::as_const(log.reports)) {
        if (p.phase == UploadProgress::Sending)
            sending << p.transfer;
    }
    QVERIFY2(forward.slices >= 2048, qPrintable(QString::number(forward.slices)));
    QVERIFY2(sending.size() >= 2 && sending.size() * 4 < forward.slices,
             qPrintable(QStringLiteral("%1 reports for %2 slices").arg(sending.size()).arg(forward.slices)));
    QCOMPARE(sending.first(), 0.0);
    QCOMPARE(sending.last(), 1.0);
    QCOMPARE(log.lines.last(), QStringLiteral("finished: files 1, acknowledged 1, failed 0, unreachable 0"));
}

QTEST_GUILESS_MAIN(TestUploadJob)
#include "tst_uploadjob.moc"
