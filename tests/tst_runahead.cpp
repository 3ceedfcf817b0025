// The next file of a job converted while the current one is sent: the device sees the same frames
// in the same order as when each file is converted in its turn, the reports keep their order, the
// conversion really runs during the transfer, and a cancel ends both (the next file's ffmpeg
// included) and leaves nothing behind, in the work folder or in the conversion cache.
#include "core/utils.h"
#include "support/logcapture.h"
#include "support/uploadfixture.h"
#include "upload/conversioncache.h"
#include "upload/fileframes.h"
#include "upload/filesocket.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kJobTimeout = 30000;
constexpr int kHoldMs = 10000; // the longest an acknowledgement is held back

// Every report, one line each, in the order they came.
class Trace : public FileSocketDelegate
{
public:
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override
    {
        static const QHash<qint64, QString> names{{TranscodeStarted, "TranscodeStarted"},
                                                  {TranscodeFinished, "TranscodeFinished"},
                                                  {FileWritten, "FileWritten"},
                                                  {FileUploaded, "FileUploaded"},
                                                  {UploadFailed, "UploadFailed"},
                                                  {FileChannelLost, "FileChannelLost"},
                                                  {AckTimedOut, "AckTimedOut"}};
        lines << names.value(type, QString::number(type)) + (data ? QLatin1Char(' ') + data->fileName : QString());
        if (onEvent)
            onEvent(type);
    }
    void getProgressOfFile(float progress) override
    {
        lines << QStringLiteral("sent %1").arg(double(progress), 0, 'f', 4);
    }
    void fileJobStarted(qint64 fileCount) override { lines << QStringLiteral("job %1").arg(fileCount); }
    void fileStarted(qint64 index, qint64 count, const QString &name) override
    {
        lines << QStringLiteral("start %1/%2 %3").arg(index).arg(count).arg(name);
        if (onFileStarted)
            onFileStarted(index);
    }
    void transcodeProgress(qint64 index, double fraction) override
    {
        lines << QStringLiteral("converted %1 %2").arg(index).arg(fraction, 0, 'f', 4);
    }
    void fileJobEnded(const FileJobSummary &summary) override
    {
        lines << QStringLiteral("ended ") + summaryText(summary);
        ended = true;
    }

    QStringList lines;
    bool ended = false;
    std::function<void(qint64)> onEvent;
    std::function<void(qint64)> onFileStarted;
};

// A device's file channel that keeps every connection's bytes. `whole(i)` is how many bytes
// connection i carries in all; once they are in, the acknowledgement goes, and `ready(i)` is noted
// then. With `waits`, it waits for `ready(i)` first (asked every 10 ms, for kHoldMs at most). With
// `reads` false it reads nothing: a device that stalls.
class Device : public QObject
{
public:
    Device(std::function<qsizetype(int)> whole, std::function<bool(int)> ready, bool waits, bool reads = true)
        : m_whole(std::move(whole)), m_ready(std::move(ready)), m_waits(waits)
    {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        connect(&server, &QTcpServer::newConnection, this, [this, reads] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                const int index = int(received.size());
                received.append(QByteArray());
                readyAtAck.append(false);
                s->setParent(this);
                if (!reads) {
                    s->setReadBufferSize(4096);
                    continue;
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                    received[index] += s->readAll();
                    if (received[index].size() == m_whole(index))
                        acknowledge(s, index, 0);
                });
            }
        });
        pinFileChannel(server.serverPort());
    }

    QTcpServer server;
    QList<QByteArray> received;
    QList<bool> readyAtAck; // whether ready(i) held when connection i was acknowledged

private:
    void acknowledge(QTcpSocket *s, int index, int waited)
    {
        const bool ready = m_ready(index);
        if (m_waits && !ready && waited < kHoldMs) {
            QTimer::singleShot(10, s, [this, s, index, waited] { acknowledge(s, index, waited + 10); });
            return;
        }
        readyAtAck[index] = ready;
        // The header's count byte, as the device answers.
        s->write(received.at(index).left(1));
    }

    std::function<qsizetype(int)> m_whole;
    std::function<bool(int)> m_ready;
    bool m_waits;
};

} // namespace

class TestRunAhead : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString runs; // the source of every run of the stand-in, one a line
    LogCapture log;
    Trace trace;
    FileSocket *fs = nullptr;
    int m_case = 0;

    void reset()
    {
        fs = FileSocket::shareInstance();
        fs->initSocket();
        fs->delegate = &trace;
        trace = Trace();
        // Long enough for an acknowledgement that is held back, and a device that stalls until the
        // test has seen what it waits for.
        fs->timeForSend = 30;
        fs->timeSlice = 30;
    }

    QStringList ranFor() const
    {
        return QString::fromUtf8(readWholeFile(runs)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase();
    void init();
    void sameFramesSameReports_data();
    void sameFramesSameReports();
    void cancelEndsBoth_data();
    void cancelEndsBoth();
};

void TestRunAhead::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils::shareInstance()->InitDefault();
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_65h_1"));
    runs = tmp.filePath(QStringLiteral("runs"));
}

void TestRunAhead::init()
{
    qputenv("XDG_CACHE_HOME", tmp.filePath(QStringLiteral("cache-%1").arg(++m_case)).toLocal8Bit());
    qputenv("VELTRANE_CACHE_BYTES", "64M");
    QFile::remove(runs);
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(tmp.path(), QStringLiteral("echo \"$src\" >> '%1'; cp \"$src\" \"$out\"").arg(runs))
                .toLocal8Bit());
    reset();
    log.clear();
}

void TestRunAhead::sameFramesSameReports_data()
{
    QTest::addColumn<bool>("ahead");
    QTest::addColumn<bool>("fromCache"); // every file of the job is in the cache already
    QTest::newRow("each file in its turn") << false << false;
    QTest::newRow("the next file while one is sent") << true << false;
    QTest::newRow("the next file from the cache while one is sent") << true << true;
}

void TestRunAhead::sameFramesSameReports()
{
    QFETCH(bool, ahead);
    QFETCH(bool, fromCache);
    const QStringList names{"a.mov", "b.mov", "c.png"};
    const QList<qint64> sizes{5000, 3000, 9000};
    QStringList files;
    for (int i = 0; i < names.size(); ++i) {
        files << tmp.filePath(names.at(i));
        QVERIFY(writePatternFile(files.last(), sizes.at(i)));
    }
    // The second file's conversion gets half way, says so, and goes on only once its file's turn
    // has come (or after 10 s).
    const QString halfWay = tmp.filePath(QStringLiteral("half-way-%1").arg(m_case));
    const QString turn = tmp.filePath(QStringLiteral("turn-%1").arg(m_case));
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(tmp.path(),
                            QStringLiteral("echo \"$src\" >> '%1'\n"
                                           "case \"$src\" in *b.mov)\n"
                                           "  echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 8 kb/s'\n"
                                           "  echo 'frame=  120 fps=0 q=28.0 size=1kB time=00:00:05.00 bitrate=1'\n"
                                           "  : > '%2'; i=0\n"
                                           "  while [ ! -e '%3' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                                           "  echo 'frame=  240 fps=0 q=28.0 size=2kB time=00:00:10.00 bitrate=1';;\n"
                                           "esac\n"
                                           "cp \"$src\" \"$out\"")
                                .arg(runs, halfWay, turn))
                .toLocal8Bit());
    // The header (17 bytes and the name, "a.mp4"), then the file.
    const auto whole = [&](int i) { return qsizetype(17 + 5 + sizes.value(i)); };
    if (fromCache) {
        trace.onFileStarted = [&](qint64) { QFile(turn).open(QIODevice::WriteOnly); };
        Device warm(
            whole, [](int) { return true; }, false);
        QVERIFY(fs->uploadFiles(jobOf(files)));
        QTRY_VERIFY_WITH_TIMEOUT(trace.ended, kJobTimeout);
        QCOMPARE(ConversionCache(qEnvironmentVariable("XDG_CACHE_HOME") + "/veltrane", 1 << 30).entries().size(), 3);
        reset();
        QFile::remove(runs);
        QFile::remove(turn);
        log.clear();
    }
    fs->runAhead = ahead;
    trace.onFileStarted = [&](qint64 index) {
        if (index == 1)
            QFile(turn).open(QIODevice::WriteOnly);
    };
    // The next file is under way once its conversion has got somewhere, or the cache has handed it
    // out.
    const auto nextReady = [&](int i) {
        if (i + 1 >= names.size())
            return true;
        const bool converting = i == 0 ? QFileInfo::exists(halfWay) : ranFor().contains(files.at(i + 1));
        return converting ||
               log.lines().filter(names.at(i + 1) + QStringLiteral(" is taken from the conversion cache")).size() == 1;
    };
    Device device(whole, nextReady, ahead);
    QVERIFY(fs->uploadFiles(jobOf(files)));
    QTRY_VERIFY_WITH_TIMEOUT(trace.ended, kJobTimeout);

    // On the wire: a connection per file, in the job's order, each its header and the whole file.
    QCOMPARE(device.received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = readWholeFile(files.at(i));
        const QString name = QFileInfo(names.at(i)).completeBaseName() + QStringLiteral(".mp4");
        QCOMPARE(device.received.at(i), FileFrames::fileHeader(3, bytes.size(), name.toUtf8()) + bytes);
    }
    // While a file waited for its acknowledgement, the next one was converting already; in its turn
    // it never is.
    QCOMPARE(device.readyAtAck, QList<bool>({ahead, ahead, true}));
    QCOMPARE(ranFor(), fromCache ? QStringList() : files);
    // The reports: the same, in the same order, however the files were converted. The second file's
    // progress so far comes first in its turn, then the rest as it comes; from the cache, all of it.
    const QStringList halfThenAll =
        fromCache ? QStringList{"converted 1 1.0000"} : QStringList{"converted 1 0.5000", "converted 1 1.0000"};
    QCOMPARE(trace.lines,
             QStringList({"job 3", "start 0/3 a.mp4", "TranscodeStarted", "converted 0 1.0000", "TranscodeFinished",
                          "sent 0.0000", "sent 0.8192", "sent 1.0000", "FileWritten", "FileUploaded a.mp4",
                          "start 1/3 b.mp4", "TranscodeStarted"}) +
                 halfThenAll +
                 QStringList({"TranscodeFinished", "sent 0.0000", "sent 1.0000", "FileWritten", "FileUploaded b.mp4",
                              "start 2/3 c.mp4", "TranscodeStarted", "converted 2 1.0000", "TranscodeFinished",
                              "sent 0.0000", "sent 0.4551", "sent 0.9102", "sent 1.0000", "FileWritten",
                              "FileUploaded c.mp4", "ended files 3, acknowledged 3, failed 0, unreachable 0"}));
    QVERIFY(!QFileInfo::exists(QFileInfo(fs->filePath).path()));
}

void TestRunAhead::cancelEndsBoth_data()
{
    QTest::addColumn<bool>("allOut");
    QTest::addColumn<QString>("summary");
    // The device stops reading in the middle of the first file.
    QTest::newRow("in the middle of the transfer")
        << false << "files 2, acknowledged 0, failed 0, unreachable 0, cancelled";
    // Every byte of the first file is out: its acknowledgement is awaited, then the job ends.
    QTest::newRow("once every byte is out") << true << "files 2, acknowledged 1, failed 0, unreachable 0, cancelled";
}

void TestRunAhead::cancelEndsBoth()
{
    QFETCH(bool, allOut);
    QFETCH(QString, summary);
    // The second file's ffmpeg runs until it is ended.
    const QString pidFile = tmp.filePath(QStringLiteral("pid-%1").arg(m_case));
    qputenv(
        "VELTRANE_FFMPEG",
        writeFakeFfmpeg(tmp.path(), QStringLiteral("case \"$src\" in *second.mov) echo $$ > '%1.tmp' && mv '%1.tmp' "
                                                   "'%1'; exec sleep 30;; esac; cp \"$src\" \"$out\"")
                                        .arg(pidFile))
            .toLocal8Bit());
    const QString first = tmp.filePath(QStringLiteral("first.mov"));
    const QString second = tmp.filePath(QStringLiteral("second.mov"));
    const qint64 size = allOut ? 20000 : 32 * 1024 * 1024; // more than both sides' buffers hold
    QVERIFY(writePatternFile(first, size) && writePatternFile(second, 7000));
    const auto running = [&] { return readPid(pidFile) > 0; };
    Device device([&](int) { return qsizetype(17 + 9 + size); }, [&](int) { return running(); }, true, allOut);
    if (allOut) {
        trace.onEvent = [&](qint64 type) {
            if (type == FileWritten)
                QVERIFY(fs->cancelJob());
        };
    }
    QVERIFY(fs->uploadFiles(jobOf({first, second})));
    QTRY_VERIFY_WITH_TIMEOUT(running(), kJobTimeout);
    const qint64 pid = readPid(pidFile);
    const QString workFolder = QFileInfo(fs->filePath).path();
    if (!allOut) {
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines.contains(QStringLiteral("sent 0.0000")), kJobTimeout);
        QVERIFY(QFileInfo::exists(workFolder + QStringLiteral("/out.mp4")));
        QVERIFY(fs->cancelJob());
    }
    QTRY_VERIFY_WITH_TIMEOUT(trace.ended, kJobTimeout);

    // The job is over, and with it the next file's ffmpeg; nothing of that file was reported or sent.
    QVERIFY(processEnded(pid));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QCOMPARE(trace.lines.last(), QStringLiteral("ended ") + summary);
    QCOMPARE(trace.lines.filter(QStringLiteral("start ")), QStringList({"start 0/2 first.mp4"}));
    QCOMPARE(trace.lines.filter(QStringLiteral("FileUploaded")).size(), allOut ? 1 : 0);
    QCOMPARE(device.received.size(), 1);
    // Nothing left behind: no work file, no part of a cache entry; the first file's entry is whole.
    QVERIFY(!QFileInfo::exists(workFolder));
    const QString cacheFolder = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/veltrane");
    const QList<ConversionCache::Entry> entries = ConversionCache(cacheFolder, 1 << 30).entries();
    QCOMPARE(entries.size(), 1);
    QStringList there = QDir(cacheFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(there, QStringList({entries.at(0).id + QStringLiteral(".mp4"), QStringLiteral("index.json")}));
    QTest::qWait(100);
    QCOMPARE(trace.lines.last(), QStringLiteral("ended ") + summary);

    // The client takes the next job.
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(tmp.path()).toLocal8Bit());
    SimFileChannel sim;
    QVERIFY(sim.start());
    reset();
    QVERIFY(fs->uploadFiles(jobOf({second})));
    QTRY_VERIFY_WITH_TIMEOUT(trace.ended, kJobTimeout);
    QVERIFY(trace.lines.contains(QStringLiteral("FileUploaded second.mp4")));
}

QTEST_GUILESS_MAIN(TestRunAhead)
#include "tst_runahead.moc"
