// Progress a person can read: the transfer rate and the time left from samples at the times a
// clock gives (warm-up, smoothing, left-out samples, a resumed file, a new file, a trickle), the
// texts of each phase, of the queued files and of the time left, and one real job of three files
// whose reports carry the name, "2 of 3", the bytes, the percentage and the files still queued.
#include "core/utils.h"
#include "platform/localize.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"
#include "upload/transferrate.h"
#include "upload/uploadjob.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(UploadProgress)

namespace {

// Samples as (ms, bytes) pairs; a pair (-1, -1) restarts for a new file.
using Samples = QList<QPair<qint64, qint64>>;

Samples steady(qint64 fromMs, qint64 toMs, qint64 stepMs, double bytesPerSecond, qint64 fromBytes = 0)
{
    Samples s;
    for (qint64 t = fromMs; t <= toMs; t += stepMs)
        s.append({t, fromBytes + qint64(double(t - fromMs) * bytesPerSecond / 1000.0)});
    return s;
}

UploadProgress progress(UploadProgress::Phase phase, qint64 index, qint64 count, double part)
{
    UploadProgress p;
    p.phase = phase;
    p.index = index;
    p.count = count;
    p.name = QStringLiteral("clip.mp4");
    p.conversion = phase == UploadProgress::Converting ? part : 1.0;
    p.transfer = phase == UploadProgress::Sending ? part : phase == UploadProgress::Waiting ? 1.0 : 0.0;
    return p;
}

} // namespace

class TestUploadProgress : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void initTestCase();
    void rate_data();
    void rate();
    void texts_data();
    void texts();
    void fileEnds_data();
    void fileEnds();
    void aRealJob();
};

void TestUploadProgress::initTestCase()
{
    QVERIFY(tmp.isValid());
    Localize::install(QLocale(QLocale::English));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestUploadProgress::rate_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<double>("rate"); // 0: not known
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<qint64>("secondsLeft");

    QTest::newRow("warming up") << Samples{{0, 0}, {200, 400000}, {400, 800000}} << 0.0 << qint64(1000) << qint64(-1);
    QTest::newRow("known after the warm-up, the average since the start")
        << Samples{{0, 0}, {200, 100000}, {500, 1000000}} << 2000000.0 << qint64(5000000) << qint64(3);
    QTest::newRow("steady") << steady(1000, 6000, 100, 1000000.0) << 1000000.0 << qint64(2500000) << qint64(3);
    // Doubled after 2 s: six seconds later the figure has come most of the way, without overshoot.
    Samples faster = steady(0, 2000, 100, 1000000.0);
    faster += steady(2100, 8000, 100, 2000000.0, 2200000);
    QTest::newRow("a change of speed is followed") << faster << -1.0 << qint64(0) << qint64(0);
    // A slice handed over 20 ms after the last sample says nothing of the rate.
    QTest::newRow("samples too close are left out")
        << Samples{{0, 0}, {500, 500000}, {520, 900000}} << 1000000.0 << qint64(1000000) << qint64(1);
    // A resumed file starts again from what the display holds: the bytes go back.
    Samples resumed = steady(0, 1000, 100, 1000000.0);
    resumed += steady(1500, 2500, 100, 1000000.0, 200000);
    QTest::newRow("a resumed file") << resumed << 1000000.0 << qint64(4000000) << qint64(4);
    // A new file: its own bytes from its first sample, the rate so far as the start value.
    Samples next = steady(0, 1000, 100, 1000000.0);
    next.append({-1, -1});
    next += steady(3000, 3300, 100, 1000000.0);
    QTest::newRow("a new file goes on from the last rate") << next << 1000000.0 << qint64(1500000) << qint64(2);
    QTest::newRow("a trickle that would take days")
        << Samples{{0, 0}, {1000, 1}} << 1.0 << qint64(10000000) << qint64(-1);
    QTest::newRow("nothing left") << steady(0, 1000, 100, 1000000.0) << 1000000.0 << qint64(0) << qint64(0);
}

void TestUploadProgress::rate()
{
    QFETCH(Samples, samples);
    QFETCH(double, rate);
    QFETCH(qint64, bytesLeft);
    QFETCH(qint64, secondsLeft);
    TransferRate r;
    for (const auto &[ms, bytes] : samples) {
        if (ms < 0)
            r.restart();
        else
            r.sample(ms, bytes);
    }
    if (rate < 0) {
        // Between 1 and 2 MB/s, and well on its way to 2.
        QVERIFY2(r.bytesPerSecond() > 1800000.0 && r.bytesPerSecond() <= 2000000.0,
                 qPrintable(QString::number(r.bytesPerSecond())));
        return;
    }
    QCOMPARE(r.isKnown(), rate > 0);
    QVERIFY2(std::abs(r.bytesPerSecond() - rate) <= rate * 0.001, qPrintable(QString::number(r.bytesPerSecond())));
    QCOMPARE(r.secondsLeft(bytesLeft), secondsLeft);
}

void TestUploadProgress::texts_data()
{
    QTest::addColumn<UploadProgress>("progress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("queued");
    using P = UploadProgress;
    QTest::newRow("converting, one file") << progress(P::Converting, 0, 1, 0.305) << "Converting clip.mp4: 30%"
                                          << "";
    UploadProgress second = progress(P::Converting, 1, 5, 0.5);
    second.queued = QStringList{"c.mp4", "d.mp4", "e.mp4"};
    QTest::newRow("converting, the second of five") << second << "Converting clip.mp4 (2 of 5): 50%"
                                                    << "Waiting to be sent: c.mp4, d.mp4, e.mp4";
    QTest::newRow("sending, rate not known yet") << progress(P::Sending, 1, 2, 0.42) << "Sending clip.mp4 (2 of 2): 42%"
                                                 << "";
    UploadProgress fast = progress(P::Sending, 0, 2, 0.421);
    fast.bytesPerSecond = 1.3 * 1024 * 1024;
    fast.secondsLeft = 8;
    fast.queued = QStringList{QStringLiteral("b\tc.mp4")};
    QTest::newRow("sending, seconds left") << fast << "Sending clip.mp4 (1 of 2): 42% at 1.3 MB/s, about 8 s left"
                                           << "Waiting to be sent: b\\tc.mp4";
    UploadProgress slow = progress(P::Sending, 0, 1, 0.1);
    slow.bytesPerSecond = 200 * 1024;
    slow.secondsLeft = 61;
    QTest::newRow("sending, minutes left") << slow << "Sending clip.mp4: 10% at 200.0 kB/s, about 2 min left"
                                           << "";
    QTest::newRow("waiting") << progress(P::Waiting, 2, 3, 1.0) << "Waiting for the display to take clip.mp4 (3 of 3)"
                             << "";
}

void TestUploadProgress::texts()
{
    QFETCH(UploadProgress, progress);
    QFETCH(QString, text);
    QFETCH(QString, queued);
    QCOMPARE(UploadJob::progressText(progress), text);
    QCOMPARE(UploadJob::queuedText(progress), queued);
    Localize::install(QLocale(QLocale::Chinese, QLocale::China));
    const QString zh = UploadJob::progressText(progress) + UploadJob::queuedText(progress);
    Localize::install(QLocale(QLocale::English));
    QVERIFY2(!zh.contains(QLatin1String("txt_")), qPrintable(zh));
}

void TestUploadProgress::fileEnds_data()
{
    QTest::addColumn<qint64>("event");
    QTest::addColumn<bool>("conversionFailed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("acknowledged") << qint64(FileUploaded) << false << "/m/clip.mov"
                                  << ""
                                  << "clip.mp4 is on the display.";
    QTest::newRow("not converted") << qint64(UploadFailed) << true << "/m/clip.mov"
                                   << "ffmpeg crashed"
                                   << "clip.mov could not be converted for the display (ffmpeg crashed).";
    QTest::newRow("the channel lost") << qint64(FileChannelLost) << false << "/m/clip.mov"
                                      << "the connection to 10.0.0.2:8002 was lost"
                                      << "clip.mov could not be sent to the display (the connection to 10.0.0.2:8002 "
                                         "was lost).";
    QTest::newRow("no acknowledgement, no reason") << qint64(AckTimedOut) << false << "/m/a\nb.mov"
                                                   << ""
                                                   << "a\\nb.mov could not be added to the display (no reason was "
                                                      "given).";
}

void TestUploadProgress::fileEnds()
{
    QFETCH(qint64, event);
    QFETCH(bool, conversionFailed);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    UploadFileEnd end;
    end.name = QStringLiteral("clip.mp4");
    end.path = path;
    end.event = event;
    end.reason = reason;
    end.conversionFailed = conversionFailed;
    QCOMPARE(UploadJob::fileEndText(end), text);
}

// Three files through the simulated file channel: each report names its file and place, the bytes
// rise to the work file's size, the files after it are queued; with a clock that moves a second at
// each look, the rate is known once a file has had two samples, and the time left agrees with it.
void TestUploadProgress::aRealJob()
{
    const QString ffmpeg = writeFakeFfmpeg(tmp.path());
    QVERIFY(!ffmpeg.isEmpty());
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    Utils::shareInstance()->InitDefault();
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    SimFileChannel sim;
    QVERIFY(sim.start());
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    UploadJob job(fs);
    qint64 now = 0;
    job.setClock([&now] { return now += 1000; });
    fs->delegate = &job;
    QList<UploadProgress> reports;
    bool finished = false;
    connect(&job, &UploadJob::progress, this, [&](const UploadProgress &p) { reports << p; });
    connect(&job, &UploadJob::finished, this, [&] { finished = true; });
    const QList<qint64> sizes = {300000, 1 << 20, 50000};
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << tmp.filePath(QStringLiteral("f%1.mov").arg(i));
        QVERIFY(writePatternFile(paths.last(), sizes.at(i)));
    }
    fileTransInfo files(1, QString());
    QVERIFY(files.accept(paths).isEmpty());
    QVERIFY(fs->uploadFiles(files));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    fs->delegate = nullptr;
    qputenv("VELTRANE_FFMPEG", previous);

    const QStringList names = {"f0.mp4", "f1.mp4", "f2.mp4"};
    for (qint64 i = 0; i < 3; ++i) {
        qint64 lastDone = -1;
        int samples = 0;
        bool waited = false;
        for (const UploadProgress &p : std::as_const(reports)) {
            if (p.index != i)
                continue;
            QCOMPARE(p.count, qint64(3));
            QCOMPARE(p.name, names.at(i));
            QCOMPARE(p.path, paths.at(i));
            QCOMPARE(p.queued, names.mid(i + 1));
            if (p.phase == UploadProgress::Sending && p.bytesTotal > 0) {
                // The fake ffmpeg copies: the work file is the picked file.
                QCOMPARE(p.bytesTotal, sizes.at(i));
                QVERIFY(p.bytesDone >= lastDone);
                lastDone = p.bytesDone;
                QCOMPARE(p.percent(), int(p.transfer * 100.0));
                // A second apart, two samples make a rate.
                if (++samples >= 2)
                    QVERIFY(p.bytesPerSecond > 0);
                if (p.bytesPerSecond > 0)
                    QCOMPARE(p.secondsLeft, qint64(std::ceil(double(p.bytesTotal - p.bytesDone) / p.bytesPerSecond)));
                else
                    QCOMPARE(p.secondsLeft, qint64(-1));
            }
            if (p.phase == UploadProgress::Waiting) {
                waited = true;
                QCOMPARE(p.bytesDone, sizes.at(i));
                QCOMPARE(p.percent(), 100);
                QCOMPARE(p.secondsLeft, qint64(0));
            }
        }
        QCOMPARE(lastDone, sizes.at(i));
        QVERIFY(waited);
    }
}

QTEST_GUILESS_MAIN(TestUploadProgress)
#include "tst_uploadprogress.moc"
