// Uploads through the conversion cache, in-process against the simulated device: a file sent once
// to a display is sent again to another display of the same size and bit rate without converting
// it, and converted again where anything of its key differs or the job goes without the cache; a
// damaged entry is converted again and never sent; an entry evicted while it is sent (a resumed
// transfer included) still arrives whole; the tool's second upload to a second display converts
// nothing. The stand-in for ffmpeg counts its runs.
#include "core/utils.h"
#include "support/logcapture.h"
#include "support/simprocess.h"
#include "support/uploadfixture.h"
#include "upload/conversioncache.h"
#include "upload/filesocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kJobTimeout = 20000;

// What the stand-in for ffmpeg makes of a file: its bytes behind a mark of the frame size and bit
// rate asked for, so that a file from the cache shows what it was converted for.
QString stampingBody(const QString &runs)
{
    return QStringLiteral(
               "echo \"$src\" >> '%1'\n"
               "size=; rate=; prev=\n"
               "for a in \"$@\"; do [ \"$prev\" = -s ] && size=$a; [ \"$prev\" = -b:v ] && rate=$a; prev=$a; "
               "done\n"
               "{ printf '%s %s\\n' \"$size\" \"$rate\"; cat \"$src\"; } > \"$out\"")
        .arg(runs);
}

} // namespace

class TestUploadCache : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString runs; // one line per run of the stand-in
    FileEventRecorder rec;
    LogCapture log;
    FileSocket *fs = nullptr;
    int m_case = 0;

    int ffmpegRuns() const { return int(readWholeFile(runs).count('\n')); }

    QString cacheFolder() const { return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/veltrane"); }

    // One job against a fresh simulated device of model `model`; the device's copy of each file.
    QList<QByteArray> upload(const QStringList &files, const QString &model, bool useCache = true,
                             SimConfig config = SimConfig())
    {
        Utils::shareInstance()->initIPAndResolutionWithName(model);
        SimFileChannel sim;
        sim.config = config;
        if (!sim.start())
            return {};
        rec.clear();
        fileTransInfo job = jobOf(files);
        job.useCache = useCache;
        if (!fs->uploadFiles(job) || !QTest::qWaitFor([this] { return rec.idle; }, kJobTimeout))
            return {};
        QList<QByteArray> received;
        for (const QString &f : files)
            received << readWholeFile(sim.server->pathOfReceivedFile(QFileInfo(f).completeBaseName() + ".mp4"));
        return received;
    }

private slots:
    void initTestCase();
    void init();
    void reuse_data();
    void reuse();
    void damagedEntry_data();
    void damagedEntry();
    void evictedWhileSent();
    void toolSecondDisplay();
    void syncWithoutTheCache_data();
    void syncWithoutTheCache();
};

void TestUploadCache::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils::shareInstance()->InitDefault();
    runs = tmp.filePath(QStringLiteral("runs"));
    const QString ffmpeg = writeFakeFfmpeg(tmp.path(), stampingBody(runs));
    QVERIFY(!ffmpeg.isEmpty());
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    qputenv("VELTRANE_CACHE_BYTES", "64M");
}

void TestUploadCache::init()
{
    // Every test case starts with a cache of its own.
    qputenv("XDG_CACHE_HOME", tmp.filePath(QStringLiteral("cache-%1").arg(++m_case)).toLocal8Bit());
    QFile::remove(runs);
    fs = resetFileSocket(&rec);
    log.clear();
}

void TestUploadCache::reuse_data()
{
    QTest::addColumn<QString>("firstModel");
    QTest::addColumn<QString>("secondModel");
    QTest::addColumn<bool>("secondUsesCache");
    QTest::addColumn<bool>("converted"); // the second upload ran ffmpeg
    QTest::newRow("the same model") << "dev_65h_1"
                                    << "dev_65h_1" << true << false;
    QTest::newRow("another model of the same size and bit rate") << "dev_50z_1"
                                                                 << "dev_65z_1" << true << false;
    QTest::newRow("the same size, another bit rate") << "dev_65s_1"
                                                     << "dev_65h_1" << true << true;
    QTest::newRow("another size") << "dev_65h_1"
                                  << "dev_100z_1" << true << true;
    QTest::newRow("a job without the cache") << "dev_65h_1"
                                             << "dev_65h_1" << false << true;
}

void TestUploadCache::reuse()
{
    QFETCH(QString, firstModel);
    QFETCH(QString, secondModel);
    QFETCH(bool, secondUsesCache);
    QFETCH(bool, converted);
    // A video, and a picture of the same bytes: converted as a picture, which is another conversion.
    const QString video = tmp.filePath(QStringLiteral("clip.mov"));
    const QString picture = tmp.filePath(QStringLiteral("still.png"));
    QVERIFY(writePatternFile(video, 9000) && writePatternFile(picture, 9000));
    const QList<QByteArray> sent = upload({video, picture}, firstModel);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded, FileUploaded}));
    QCOMPARE(ffmpegRuns(), 2);
    QCOMPARE(ConversionCache(cacheFolder(), 1 << 30).entries().size(), 2);

    const QList<QByteArray> again = upload({video, picture}, secondModel, secondUsesCache);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded, FileUploaded}));
    QCOMPARE(ffmpegRuns(), converted ? 4 : 2);
    QCOMPARE(again.size(), 2);
    const Utils *u = Utils::shareInstance();
    const QByteArray mark =
        QStringLiteral("%1x%1 %2\n").arg(u->deviceInfo.deviceResolution, u->deviceInfo.deviceRate).toUtf8();
    for (const QByteArray &file : again)
        QVERIFY2(file.startsWith(mark), file.left(20).constData());
    // What the device gets from the cache is what was converted the first time, byte for byte.
    if (!converted)
        QCOMPARE(again, sent);
    QCOMPARE(log.lines().filter(QStringLiteral("is taken from the conversion cache")).size(), converted ? 0 : 2);
    // Each file still reports its conversion, so the window and the tool show the same course.
    const QList<qint64> perFile = {TranscodeStarted, TranscodeFinished, FileWritten, FileUploaded};
    QCOMPARE(rec.types(), perFile + perFile);
    QCOMPARE(rec.transcodeFractions, QList<double>({1.0, 1.0}));
    // A job without the cache leaves it as it was.
    QCOMPARE(ConversionCache(cacheFolder(), 1 << 30).entries().size(), converted && secondUsesCache ? 4 : 2);
}

void TestUploadCache::damagedEntry_data()
{
    QTest::addColumn<QString>("harm");
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("removed") << "remove";
}

void TestUploadCache::damagedEntry()
{
    QFETCH(QString, harm);
    const QString video = tmp.filePath(QStringLiteral("damaged.mov"));
    QVERIFY(writePatternFile(video, 20000));
    const QList<QByteArray> sent = upload({video}, QStringLiteral("dev_65h_1"));
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    const QList<ConversionCache::Entry> entries = ConversionCache(cacheFolder(), 1 << 30).entries();
    QCOMPARE(entries.size(), 1);
    const QString entry = ConversionCache(cacheFolder(), 1 << 30).entryPath(entries.at(0).id);
    if (harm == QLatin1String("truncate")) {
        QVERIFY(QFile::resize(entry, 10000));
    } else if (harm == QLatin1String("flip")) {
        QByteArray bytes = readWholeFile(entry);
        bytes[15000] = char(bytes[15000] ^ 0x01);
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    } else {
        QVERIFY(QFile::remove(entry));
    }

    const QList<QByteArray> again = upload({video}, QStringLiteral("dev_65h_1"));
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(ffmpegRuns(), 2); // converted again
    QCOMPARE(again, sent);
    QVERIFY(log.lines().filter(QStringLiteral("converted again")).size() == 1);
    // And kept whole again.
    const QList<ConversionCache::Entry> now = ConversionCache(cacheFolder(), 1 << 30).entries();
    QCOMPARE(now.size(), 1);
    QCOMPARE(readWholeFile(ConversionCache(cacheFolder(), 1 << 30).entryPath(now.at(0).id)), again.at(0));
}

void TestUploadCache::evictedWhileSent()
{
    const QString video = tmp.filePath(QStringLiteral("evicted.mov"));
    QVERIFY(writePatternFile(video, 3 * 1024 * 1024));
    const QList<QByteArray> sent = upload({video}, QStringLiteral("dev_65h_1"));
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    // Sent again from the cache to another display. Another program empties the cache once a third
    // is out, and the connection drops after 2 MiB, so the rest is read again from the work file.
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_65h_1"));
    SimFileChannel sim;
    sim.config.dropAfterBytes = 2 * 1024 * 1024;
    QVERIFY(sim.start());
    rec.clear();
    bool evicted = false;
    rec.onProgress = [&](float p) {
        if (evicted || p < 0.3f)
            return;
        evicted = true;
        QStringList lines;
        ConversionCache(cacheFolder(), 0).trim(&lines);
    };
    QVERIFY(fs->uploadFiles(jobOf({video})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QVERIFY(evicted);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(ffmpegRuns(), 1);
    QVERIFY(log.contains(QStringLiteral("断点续传")));
    QVERIFY(ConversionCache(cacheFolder(), 1 << 30).entries().isEmpty());
    QCOMPARE(readWholeFile(sim.server->pathOfReceivedFile(QStringLiteral("evicted.mp4"))), sent.at(0));
}

void TestUploadCache::toolSecondDisplay()
{
    // The tool, as a person runs it: one display, then a second one of the same model, then one
    // of another size. The cache is the one of this user, shared by every run.
    const QString picture = tmp.filePath(QStringLiteral("poster.png"));
    QVERIFY(writePatternFile(picture, 4000));
    const QMap<QString, QString> env{{QStringLiteral("XDG_CACHE_HOME"), qEnvironmentVariable("XDG_CACHE_HOME")},
                                     {QStringLiteral("VELTRANE_CACHE_BYTES"), QStringLiteral("64M")}};
    QList<QByteArray> received;
    const QStringList models{QStringLiteral("Dev_65H_01"), QStringLiteral("Dev_65H_02"), QStringLiteral("Dev_100S_01")};
    for (const QString &model : models) {
        SimProcess sim;
        const QString store = tmp.filePath(QStringLiteral("store-%1").arg(model));
        QVERIFY(sim.start({QStringLiteral("--store"), store}));
        const CliRun r = runCli(sim.controlPort, sim.filePort, {"--name", model, "upload", picture}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(QLatin1String("poster.mp4\t")), qPrintable(r.out));
        received << readWholeFile(store + QStringLiteral("/poster.mp4"));
    }
    QCOMPARE(ffmpegRuns(), 2);
    QCOMPARE(received.at(1), received.at(0));
    QVERIFY(received.at(0).startsWith("720x720 2M\n"));
    QVERIFY(received.at(2).startsWith("1024x1024 1.5M\n"));
}

void TestUploadCache::syncWithoutTheCache_data()
{
    QTest::addColumn<QStringList>("options"); // of the second sync
    QTest::addColumn<int>("runs");            // of ffmpeg, both syncs together
    QTest::newRow("the cache") << QStringList() << 1;
    QTest::newRow("--no-cache") << QStringList{QStringLiteral("--no-cache")} << 2;
}

void TestUploadCache::syncWithoutTheCache()
{
    // A folder synced to a display, then to a second display of the same model: converted once,
    // unless the second sync says --no-cache.
    QFETCH(QStringList, options);
    QFETCH(int, runs);
    QTemporaryDir folder;
    QVERIFY(writePatternFile(folder.filePath(QStringLiteral("poster.png")), 4000));
    const QMap<QString, QString> env{{QStringLiteral("XDG_CACHE_HOME"), qEnvironmentVariable("XDG_CACHE_HOME")},
                                     {QStringLiteral("VELTRANE_CACHE_BYTES"), QStringLiteral("64M")}};
    for (int display = 0; display < 2; ++display) {
        SimProcess sim;
        QVERIFY(sim.start(
            {QStringLiteral("--store"), tmp.filePath(QStringLiteral("sync-%1-%2").arg(m_case).arg(display))}));
        const QStringList sync =
            QStringList{QStringLiteral("--name"), QStringLiteral("Dev_65H_0%1").arg(display), QStringLiteral("sync")} +
            (display == 1 ? options : QStringList()) + QStringList{folder.path()};
        const CliRun r = runCli(sim.controlPort, sim.filePort, sync, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }
    QCOMPARE(ffmpegRuns(), runs);
}

QTEST_GUILESS_MAIN(TestUploadCache)
#include "tst_uploadcache.moc"
