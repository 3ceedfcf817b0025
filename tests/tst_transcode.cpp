// Transcoding as part of an upload: ffmpeg's two argument lists, the single work file, what happens
// when ffmpeg is missing or fails, and a real conversion of a generated picture and video that
// reaches the simulated device as a playable H.264 file in the model's frame size.
#include "core/utils.h"
#include "platform/documents.h"
#include "support/logcapture.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kJobTimeout = 30000;

// Runs a program to its end; its standard output, or a null array when it failed.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

class EnvGuard
{
public:
    explicit EnvGuard(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

class TestTranscode : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    FileEventRecorder rec;
    LogCapture log;
    FileSocket *fs = nullptr;
    QString workFile;

private slots:
    void initTestCase();
    void init();
    void argumentLists_data();
    void argumentLists();
    void failures_data();
    void failures();
    void programsOwnFolder();
    void removesOnlyFiles_data();
    void removesOnlyFiles();
    void realConversion();
};

void TestTranscode::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils::shareInstance()->InitDefault();
    workFile = Documents::path() + QStringLiteral("/out.mp4");
}

void TestTranscode::init()
{
    fs = resetFileSocket(&rec);
    log.clear();
}

void TestTranscode::argumentLists_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("before"); // the arguments before the work file's path
    QTest::newRow("picture for a 65h") << "Dev_65H_01" << "photo.png"
                                       << QStringList{"-loop", "1", "-i", "@SRC", "-c:v", "libx264", "-vprofile",
                                                      "baseline", "-level", "31", "-s", "720x720", "-r", "24",
                                                      "-refs", "1", "-b:v", "2M", "-ac", "2", "-ar", "22050",
                                                      "-pix_fmt", "yuvj420p", "-t", "5"};
    QTest::newRow("video for a 50z") << "Dev_50z_01" << "holiday clip.mkv"
                                     << QStringList{"-i", "@SRC", "-c:v", "libx264", "-vprofile", "baseline", "-level",
                                                    "31", "-s", "512x512", "-r", "24", "-refs", "1", "-b:v", "1.5M",
                                                    "-ac", "2", "-ar", "22050", "-pix_fmt", "yuvj420p", "-strict",
                                                    "-2"};
    // Picked as a relative path: ffmpeg gets it absolute, so that it never reads as an option.
    QTest::newRow("relative path with a dash") << "Dev_50z_01" << "-dash.png"
                                               << QStringList{"-loop", "1", "-i", "@SRC", "-c:v", "libx264", "-vprofile",
                                                              "baseline", "-level", "31", "-s", "512x512", "-r", "24",
                                                              "-refs", "1", "-b:v", "1.5M", "-ac", "2", "-ar", "22050",
                                                              "-pix_fmt", "yuvj420p", "-t", "5"};
}

void TestTranscode::argumentLists()
{
    QFETCH(QString, device);
    QFETCH(QString, source);
    QFETCH(QStringList, before);
    Utils::shareInstance()->initIPAndResolutionWithName(device);
    EnvGuard guard("VELTRANE_FFMPEG");
    const QString argsFile = tmp.filePath(QStringLiteral("args.txt"));
    const QString marker = tmp.filePath(QStringLiteral("existed"));
    QFile::remove(marker);
    // Records its arguments one per line and whether a work file was there when it started; takes
    // a moment, so that the outcome visibly waits for it.
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(tmp.path(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                                       "[ -e \"$out\" ] && : > '%2'\n"
                                                       "sleep 0.2; cp \"$src\" \"$out\"")
                                            .arg(argsFile, marker))
                .toLocal8Bit());
    // The source's own name does not matter to ffmpeg (spaces included); the entry is named
    // after a plain copy.
    const QString path = tmp.filePath(source);
    QVERIFY(writePatternFile(path, 3000));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    QFile stale(workFile);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left from an earlier upload");
    stale.close();
    qint64 workSizeAtFinish = -1;
    rec.onEvent = [&](qint64 type) {
        if (type == TranscodeFinished)
            workSizeAtFinish = QFileInfo(workFile).size();
    };
    SimFileChannel sim;
    QVERIFY(sim.start());
    fileTransInfo job(1, QString());
    job.fileInfoArray.append(fileInfo::initWithName(QStringLiteral("entry.mp4"),
                                                    source.endsWith(QLatin1String(".png")) ? MediaPicture : MediaVideo,
                                                    source.startsWith(QLatin1Char('-')) ? source : path));
    QVERIFY(fs->uploadFiles(job));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QDir::setCurrent(cwd);

    QStringList expected = before;
    expected.replaceInStrings(QStringLiteral("@SRC"), QFileInfo(path).absoluteFilePath());
    expected << workFile;
    QCOMPARE(QString::fromUtf8(readWholeFile(argsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QVERIFY2(!QFile::exists(marker), "the work file of an earlier upload was not removed first");
    QCOMPARE(workSizeAtFinish, qint64(3000));
    QCOMPARE(fs->filePath, workFile);
    QCOMPARE(rec.types(), QList<qint64>({TranscodeStarted, TranscodeFinished, FileWritten, FileUploaded}));
    QVERIFY(log.contains(QStringLiteral("转码文件")));
    QVERIFY(log.contains(QStringLiteral("转码结束")));
}

void TestTranscode::failures_data()
{
    QTest::addColumn<QString>("ffmpegBody"); // empty: no ffmpeg where it is configured
    QTest::addColumn<QList<qint64>>("outcomes");
    QTest::addColumn<QString>("reason");
    const QString copy = QStringLiteral("cp \"$src\" \"$out\"");
    QTest::newRow("missing") << QString() << QList<qint64>({UploadFailed, UploadFailed, UploadFailed})
                             << "ffmpeg could not be started";
    QTest::newRow("non-zero exit") << "case \"$src\" in *bad*) echo broken >&2; exit 3;; esac; " + copy
                                   << QList<qint64>({FileUploaded, UploadFailed, FileUploaded})
                                   << "ffmpeg exited with status 3";
    QTest::newRow("crash") << "case \"$src\" in *bad*) kill -9 $$;; esac; " + copy
                           << QList<qint64>({FileUploaded, UploadFailed, FileUploaded}) << "ffmpeg crashed";
    QTest::newRow("no work file") << "case \"$src\" in *bad*) exit 0;; esac; " + copy
                                  << QList<qint64>({FileUploaded, UploadFailed, FileUploaded}) << "ffmpeg left no work file";
    QTest::newRow("empty work file") << "case \"$src\" in *bad*) : > \"$out\"; exit 0;; esac; " + copy
                                     << QList<qint64>({FileUploaded, UploadFailed, FileUploaded})
                                     << "ffmpeg left an empty work file";
}

void TestTranscode::failures()
{
    QFETCH(QString, ffmpegBody);
    QFETCH(QList<qint64>, outcomes);
    QFETCH(QString, reason);
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z"));
    EnvGuard guard("VELTRANE_FFMPEG");
    QTemporaryDir dir;
    qputenv("VELTRANE_FFMPEG", ffmpegBody.isEmpty() ? QByteArray("/nonexistent/ffmpeg")
                                                    : writeFakeFfmpeg(dir.path(), ffmpegBody).toLocal8Bit());
    QStringList files;
    for (const QString &name : {QStringLiteral("good1.mp4"), QStringLiteral("bad.mp4"), QStringLiteral("good2.mp4")}) {
        files << dir.filePath(name);
        QVERIFY(writePatternFile(files.last(), 2500));
    }
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf(files)));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), outcomes);
    // Every failure is reported after its transcoding has ended, and the job goes on.
    const QList<qint64> types = rec.types();
    QCOMPARE(types.count(TranscodeStarted), 3);
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (types.at(i) == UploadFailed)
            QCOMPARE(types.value(i - 1), qint64(TranscodeFinished));
    }
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("bad.mp4")).isEmpty());
    const QStringList why = log.lines().filter(QStringLiteral("Transcoding "));
    QVERIFY2(!why.isEmpty() && why.first().contains(reason), qPrintable(why.join(QLatin1Char('\n'))));
    QVERIFY2(fs->failureReason.startsWith(QLatin1String("transcoding failed: ")) && fs->failureReason.contains(reason),
             qPrintable(fs->failureReason));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
}

void TestTranscode::programsOwnFolder()
{
    EnvGuard documents("VELTRANE_DOCUMENTS");
    EnvGuard data("XDG_DATA_HOME");
    qunsetenv("VELTRANE_DOCUMENTS");
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString own = tmp.filePath(QStringLiteral("data/")) + QCoreApplication::applicationName();
    QCOMPARE(Documents::path(), own);
    QVERIFY(QFileInfo(own).isDir());
    QCOMPARE(Utils::shareInstance()->getDocumentPathWithFileName(QStringLiteral("out.mp4")), own + QStringLiteral("/out.mp4"));
}

void TestTranscode::removesOnlyFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a link to a folder") << "link" << true;
    QTest::newRow("nothing") << "none" << true;
}

void TestTranscode::removesOnlyFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.mp4"));
    const QString kept = dir.filePath(QStringLiteral("someones/photo.jpg"));
    QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
    QVERIFY(writePatternFile(kept, 10));
    if (kind == QLatin1String("file"))
        QVERIFY(writePatternFile(path, 10));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path) && QFile::copy(kept, path + QStringLiteral("/photo.jpg")));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(QFileInfo(kept).path(), path));
    Utils::shareInstance()->deleteFileWithPath(path);
    QCOMPARE(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), removed);
    // What a link pointed to is never touched.
    QVERIFY(QFileInfo::exists(kept));
    if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/photo.jpg")));
}

void TestTranscode::realConversion()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty())
        QSKIP("ffmpeg and ffprobe are needed for a real conversion (scripts/setup installs them)");
    EnvGuard guard("VELTRANE_FFMPEG");
    qunsetenv("VELTRANE_FFMPEG");
    const QString picture = tmp.filePath(QStringLiteral("card.png"));
    const QString video = tmp.filePath(QStringLiteral("motion.avi"));
    QVERIFY(!run(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", picture}).isNull());
    QVERIFY(!run(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=10", "-c:v",
                          "mpeg4", video})
                 .isNull());
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({picture, video})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded, FileUploaded}));

    const QList<std::pair<QString, double>> expected = {{QStringLiteral("card.mp4"), 5.0}, {QStringLiteral("motion.mp4"), 1.0}};
    for (const auto &[name, duration] : expected) {
        const QString stored = sim.server->pathOfReceivedFile(name);
        const QString probe = QString::fromUtf8(
            run(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,profile,width,height",
                          "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1", stored}));
        QVERIFY2(probe.contains(QLatin1String("codec_name=h264")), qPrintable(probe));
        QVERIFY2(probe.contains(QLatin1String("width=512")) && probe.contains(QLatin1String("height=512")), qPrintable(probe));
        QVERIFY2(probe.contains(QLatin1String("Baseline")), qPrintable(probe));
        const QString line = probe.split(QLatin1Char('\n')).filter(QStringLiteral("duration=")).value(0);
        QVERIFY2(qAbs(line.mid(9).toDouble() - duration) < 0.25, qPrintable(probe));
    }
}

QTEST_GUILESS_MAIN(TestTranscode)
#include "tst_transcode.moc"
