// What ffmpeg may read, and the look ffprobe takes at each file first: ffprobe's answer as the
// transcoder reads it; hostile files (a play-list or a concatenation list named like a video or a
// picture, text named like a picture, a broken or sound-only video) refused before ffmpeg runs,
// with a message that names them and nothing sent; ffmpeg alone refusing the play-list too; every
// accepted extension still converting; what ffmpeg and ffprobe get from us (no password, a private
// umask); and ffprobe that hangs, crashes, is missing or answers nonsense.
#include "core/utils.h"
#include "platform/localize.h"
#include "support/logcapture.h"
#include "support/uploadfixture.h"
#include "upload/probeanswer.h"
#include "upload/transcoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kJobTimeout = 60000;

QString realFfmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString realFfprobe()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

// Runs ffmpeg to make a sample; true when it succeeded.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(realFfmpeg(), QStringList{"-v", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// "codec,width,height" of the first video stream.
QString videoOf(const QString &file)
{
    QProcess p;
    p.start(realFfprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                            "-of", "csv=p=0", file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

class EnvGuard
{
public:
    explicit EnvGuard(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {}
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

class TestMediaProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    FileEventRecorder rec;
    LogCapture log;
    FileSocket *fs = nullptr;
    QString video; // a real video, what a hostile file points at
    QString tools; // the real ffmpeg behind a stand-in that says it ran, the real ffprobe beside it
    QString ffmpegRan;

private slots:
    void initTestCase();
    void init();
    void answers_data();
    void answers();
    void refusedBeforeFfmpeg_data();
    void refusedBeforeFfmpeg();
    void ffmpegAloneReadsOnlyThePickedFile();
    void everyAcceptedExtensionConverts();
    void whatTheChildrenGet();
    void probeFailures_data();
    void probeFailures();
};

void TestMediaProbe::initTestCase()
{
    QVERIFY(tmp.isValid());
    Localize::install(QLocale(QLocale::English));
    Utils::shareInstance()->InitDefault();
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    if (realFfmpeg().isEmpty() || realFfprobe().isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    video = tmp.filePath(QStringLiteral("private.avi"));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v", "mpeg4", video}));
    tools = tmp.filePath(QStringLiteral("tools"));
    QVERIFY(QDir().mkpath(tools));
    ffmpegRan = tmp.filePath(QStringLiteral("ffmpeg-ran"));
    QVERIFY(QFile::link(realFfprobe(), tools + QStringLiteral("/ffprobe")));
    QVERIFY(
        !writeFakeFfmpeg(tools, QStringLiteral("echo \"$src\" >> '%1'\nexec '%2' \"$@\"").arg(ffmpegRan, realFfmpeg()))
             .isEmpty());
}

void TestMediaProbe::init()
{
    fs = resetFileSocket(&rec);
    log.clear();
    QFile::remove(ffmpegRan);
    qputenv("VELTRANE_FFMPEG", (tools + QStringLiteral("/ffmpeg")).toLocal8Bit());
}

void TestMediaProbe::answers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("streams");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("convertible");
    const QByteArray picture = "[STREAM]\ncodec_type=video\nwidth=64\nheight=48\n[/STREAM]\n"
                               "[FORMAT]\nformat_name=png_pipe\n[/FORMAT]\n";
    QTest::newRow("a picture") << picture << true << "png_pipe" << 1 << 64 << 48 << true;
    QTest::newRow("line ends of two bytes")
        << QByteArray(picture).replace("\n", "\r\n") << true << "png_pipe" << 1 << 64 << 48 << true;
    QTest::newRow("a video with sound, a demuxer of several names")
        << QByteArray("[STREAM]\ncodec_type=audio\n[/STREAM]\n[STREAM]\ncodec_type=video\nwidth=720\nheight=480\n"
                      "[/STREAM]\n[FORMAT]\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n[/FORMAT]\n")
        << true << "mov,mp4,m4a,3gp,3g2,mj2" << 2 << 720 << 480 << true;
    // What ffprobe says of text named like a picture.
    QTest::newRow("a picture without a size")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=0\nheight=0\n[/STREAM]\n[FORMAT]\nformat_name=image2\n"
                      "[/FORMAT]\n")
        << true << "image2" << 1 << 0 << 0 << false;
    QTest::newRow("a size not known")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=N/A\nheight=48\n[/STREAM]\n[FORMAT]\nformat_name=avi\n"
                      "[/FORMAT]\n")
        << true << "avi" << 1 << 0 << 0 << false;
    QTest::newRow("a size too large to be one")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=1000000000\nheight=48\n[/STREAM]\n[FORMAT]\n"
                      "format_name=avi\n[/FORMAT]\n")
        << true << "avi" << 1 << 0 << 0 << false;
    QTest::newRow("sound only") << QByteArray("[STREAM]\ncodec_type=audio\n[/STREAM]\n[FORMAT]\nformat_name=mov,mp4\n"
                                              "[/FORMAT]\n")
                                << true << "mov,mp4" << 1 << 0 << 0 << false;
    // ffmpeg refuses it itself; the answer is not taken on trust either.
    QTest::newRow("a demuxer that is not allowed")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=64\nheight=48\n[/STREAM]\n[FORMAT]\nformat_name=hls\n"
                      "[/FORMAT]\n")
        << true << "hls" << 1 << 64 << 48 << false;
    QTest::newRow("a name that only contains an allowed one")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=64\nheight=48\n[/STREAM]\n[FORMAT]\nformat_name=movie\n"
                      "[/FORMAT]\n")
        << true << "movie" << 1 << 64 << 48 << false;
    QTest::newRow("the first video stream with a size counts")
        << QByteArray("[STREAM]\ncodec_type=video\nwidth=0\nheight=0\n[/STREAM]\n[STREAM]\ncodec_type=video\n"
                      "width=32\nheight=16\n[/STREAM]\n[STREAM]\ncodec_type=video\nwidth=8\nheight=8\n[/STREAM]\n"
                      "[FORMAT]\nformat_name=matroska,webm\n[/FORMAT]\n")
        << true << "matroska,webm" << 3 << 32 << 16 << true;
    QTest::newRow("a section inside a stream")
        << QByteArray("[STREAM]\ncodec_type=video\n[SIDE_DATA]\nwidth=5\n[/SIDE_DATA]\nwidth=64\nheight=48\n"
                      "[/STREAM]\n[FORMAT]\nformat_name=flv\n[/FORMAT]\n")
        << true << "flv" << 1 << 64 << 48 << true;
    QTest::newRow("nothing") << QByteArray() << true << "" << 0 << 0 << 0 << false;
    QTest::newRow("a section never closed")
        << QByteArray("[STREAM]\ncodec_type=video\n") << false << "" << 0 << 0 << 0 << false;
    QTest::newRow("closed without being opened") << QByteArray("[/STREAM]\n") << false << "" << 0 << 0 << 0 << false;
    QTest::newRow("closed in the wrong order")
        << QByteArray("[STREAM]\n[FORMAT]\n[/STREAM]\n[/FORMAT]\n") << false << "" << 0 << 0 << 0 << false;
    QTest::newRow("a line that is neither")
        << QByteArray(picture).replace("width=64", "width 64") << false << "" << 0 << 0 << 0 << false;
    QTest::newRow("two format sections") << picture + QByteArray("[FORMAT]\nformat_name=avi\n[/FORMAT]\n") << false
                                         << "" << 0 << 0 << 0 << false;
    QTest::newRow("nested too deep") << QByteArray("[A]\n[B]\n[C]\n[D]\n[E]\n[/E]\n[/D]\n[/C]\n[/B]\n[/A]\n") << false
                                     << "" << 0 << 0 << 0 << false;
    QTest::newRow("cut off") << picture.first(picture.size() - 10) << false << "" << 0 << 0 << 0 << false;
}

void TestMediaProbe::answers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    QFETCH(QString, format);
    QFETCH(int, streams);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, convertible);
    const std::optional<ProbeAnswer> answer = ProbeAnswer::parse(text);
    QCOMPARE(answer.has_value(), parsed);
    if (!answer)
        return;
    QCOMPARE(answer->formatName, format);
    QCOMPARE(answer->streams, qint64(streams));
    QCOMPARE(answer->width, qint64(width));
    QCOMPARE(answer->height, qint64(height));
    QCOMPARE(answer->isConvertible(), convertible);
}

void TestMediaProbe::refusedBeforeFfmpeg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // @VIDEO: the real video's path
    QTest::addColumn<QString>("why");        // in the log
    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n@VIDEO\n#EXT-X-ENDLIST\n";
    QTest::newRow("a play-list named like a video") << "holiday.mp4" << hls << "ffprobe cannot read it";
    QTest::newRow("a play-list named like a picture") << "holiday.jpg" << hls << "ffprobe cannot read it";
    QTest::newRow("a concatenation list named like a video")
        << "reel.mkv" << QByteArray("ffconcat version 1.0\nfile '@VIDEO'\n") << "ffprobe cannot read it";
    // ffmpeg would loop on it until the watchdog ends it a minute later.
    QTest::newRow("text named like a picture")
        << "notes.jpg" << QByteArray("just some words\n") << "its picture has no size (image2)";
    QTest::newRow("a broken video") << "broken.mp4" << QByteArray("@HEAD") << "moov atom not found";
    QTest::newRow("sound only") << "song.mp4" << QByteArray("@SOUND") << "it holds no picture or video stream";
}

void TestMediaProbe::refusedBeforeFfmpeg()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content == "@HEAD") {
        const QString whole = dir.filePath(QStringLiteral("whole.mp4"));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", whole}));
        QVERIFY(writeText(path, readWholeFile(whole).first(1500)));
    } else if (content == "@SOUND") {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "mp4", path}));
    } else {
        QVERIFY(writeText(path, QByteArray(content).replace("@VIDEO", video.toUtf8())));
    }
    SimFileChannel sim;
    QVERIFY(sim.start());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fs->uploadFiles(jobOf({path})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    const qint64 ms = clock.elapsed();
    qInfo("%s refused in %lld ms", qPrintable(name), ms);

    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed}));
    QCOMPARE(fs->failureReason, Localize::text("tip_NotReadableMedia").arg(name));
    QCOMPARE(fs->failureReason, QStringLiteral("%1 is not a picture or video that can be read").arg(name));
    QVERIFY2(!QFileInfo::exists(ffmpegRan), "ffmpeg was started");
    QVERIFY(sim.server->pathOfReceivedFile(QFileInfo(name).completeBaseName() + QStringLiteral(".mp4")).isEmpty());
    QVERIFY(sim.state.playlist.isEmpty());
    const QStringList lines = log.lines().filter(QStringLiteral("Transcoding "));
    QVERIFY2(!lines.isEmpty() && lines.first().contains(why), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // The fault was a minute's wait for the watchdog; ffprobe answers in a fraction of a second.
    QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
}

void TestMediaProbe::ffmpegAloneReadsOnlyThePickedFile()
{
    // Without the probe, ffmpeg's own limits keep it from the video the play-list names.
    QTemporaryDir dir;
    const QString playlist = dir.filePath(QStringLiteral("holiday.mp4"));
    QVERIFY(writeText(playlist,
                      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + video.toUtf8() + "\n#EXT-X-ENDLIST\n"));
    const QStringList args = Transcoder::arguments(true, playlist, QStringLiteral("64x64"), QStringLiteral("1M"),
                                                   dir.filePath(QStringLiteral("out.mp4")));
    const QStringList unlimited = args.mid(4);
    QCOMPARE(args.first(4), QStringList({"-protocol_whitelist", "file", "-format_whitelist",
                                         ProbeAnswer::demuxers().join(QLatin1Char(','))}));
    QCOMPARE(unlimited.first(), QStringLiteral("-i"));
    for (const bool limited : {false, true}) {
        QFile::remove(dir.filePath(QStringLiteral("out.mp4")));
        Transcoder transcoder;
        Transcoder::Run run;
        run.program = realFfmpeg();
        run.arguments = limited ? args : unlimited;
        std::optional<Transcoder::Result> result;
        transcoder.start(run, [&](const Transcoder::Result &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kJobTimeout);
        // Left to guess, ffmpeg converts the other video: the fixture shows the fault.
        QCOMPARE(result->ok, !limited);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("out.mp4"))).size() > 0, !limited);
    }
    const QStringList said = log.lines().filter(QStringLiteral("Format not on whitelist"));
    QVERIFY2(!said.isEmpty() && said.first().startsWith(QLatin1String("[hls @ ")), qPrintable(log.lines().join('\n')));
}

void TestMediaProbe::everyAcceptedExtensionConverts()
{
    QTemporaryDir dir;
    const QString still = QStringLiteral("testsrc=size=64x48");
    const QString moving = QStringLiteral("testsrc=duration=1:size=64x48:rate=10");
    struct Sample
    {
        QString name;
        QStringList make; // ffmpeg's arguments before the output
    };
    const QList<Sample> samples = {
        {"a.bmp", {"-f", "lavfi", "-i", still, "-frames:v", "1"}},
        {"b.png", {"-f", "lavfi", "-i", still, "-frames:v", "1"}},
        {"c.jpg", {"-f", "lavfi", "-i", still, "-frames:v", "1"}},
        {"d.jpeg", {"-f", "lavfi", "-i", still, "-frames:v", "1"}},
        // Known by its content, not by its name.
        {"e.jpg", {"-f", "lavfi", "-i", still, "-frames:v", "1", "-f", "image2", "-c:v", "png"}},
        {"f.gif", {"-f", "lavfi", "-i", moving}},
        {"g.mp4", {"-f", "lavfi", "-i", moving}},
        {"h.mov", {"-f", "lavfi", "-i", moving}},
        {"i.flv", {"-f", "lavfi", "-i", moving}},
        {"j.avi", {"-f", "lavfi", "-i", moving}},
        {"k.mkv", {"-f", "lavfi", "-i", moving}},
        {"l.wmv", {"-f", "lavfi", "-i", moving}},
        {"m.rmvb", {"-f", "lavfi", "-i", moving, "-f", "rm"}},
        {"N.PNG", {"-f", "lavfi", "-i", still, "-frames:v", "1", "-f", "image2", "-c:v", "png"}},
    };
    QStringList paths;
    for (const Sample &s : samples) {
        paths << dir.filePath(s.name);
        QVERIFY2(ffmpeg(s.make + QStringList{paths.last()}), qPrintable(s.name));
    }
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf(paths)));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, 4 * kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>(samples.size(), FileUploaded));
    for (const Sample &s : samples) {
        const QString stored = sim.server->pathOfReceivedFile(QFileInfo(s.name).completeBaseName() + ".mp4");
        QCOMPARE(videoOf(stored), QStringLiteral("h264,512,512"));
    }
    // ffprobe said which demuxer read each; these are all of them.
    for (const char *demuxer : {"bmp_pipe", "png_pipe", "jpeg_pipe", "gif", "mov,mp4,m4a,3gp,3g2,mj2", "flv", "avi",
                                "matroska,webm", "asf", "rm"})
        QVERIFY2(log.lines().filter(QStringLiteral("ffprobe: %1, ").arg(QLatin1String(demuxer))).size() > 0, demuxer);
}

void TestMediaProbe::whatTheChildrenGet()
{
    EnvGuard password("VELTRANE_PASSWORD");
    qputenv("VELTRANE_PASSWORD", "secret-of-the-device");
    QTemporaryDir dir;
    const QString seen = dir.filePath(QStringLiteral("seen"));
    const QString record = QStringLiteral("echo \"%1 password=${VELTRANE_PASSWORD-none} umask=$(umask)\" >> '%2'\n");
    QVERIFY(!writeFakeFfprobe(dir.path(), record.arg(QStringLiteral("ffprobe"), seen) +
                                              QStringLiteral("printf '[STREAM]\\ncodec_type=video\\nwidth=8\\n"
                                                             "height=8\\n[/STREAM]\\n[FORMAT]\\n"
                                                             "format_name=png_pipe\\n[/FORMAT]\\n'"))
                 .isEmpty());
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(dir.path(), record.arg(QStringLiteral("ffmpeg"), seen) +
                                                               QStringLiteral("cp \"$src\" \"$out\""))
                                   .toLocal8Bit());
    const QString picture = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(writePatternFile(picture, 1000));
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({picture})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(QString::fromUtf8(readWholeFile(seen)),
             QStringLiteral("ffprobe password=none umask=0077\nffmpeg password=none umask=0077\n"));
    // The password stays where it was.
    QCOMPARE(qgetenv("VELTRANE_PASSWORD"), QByteArray("secret-of-the-device"));
}

void TestMediaProbe::probeFailures_data()
{
    QTest::addColumn<QString>("ffprobeBody"); // "@MISSING": none is found
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("reason");
    QTest::newRow("hangs") << QStringLiteral("echo $$ > \"$pidfile\"; exec sleep 30") << false
                           << "ffprobe gave no answer within 0.3 s";
    QTest::newRow("crashes") << QStringLiteral("kill -9 $$") << false << "ffprobe crashed";
    QTest::newRow("is missing") << QStringLiteral("@MISSING") << false
                                << "ffprobe was not found (next to ffmpeg or on the search path)";
    QTest::newRow("cannot be started") << QStringLiteral("@NOTEXECUTABLE") << false << "ffprobe could not be started";
    QTest::newRow("answers nonsense") << QStringLiteral("echo '[STREAM'") << true
                                      << "ffprobe's answer is not one it gives for a file it has read";
    QTest::newRow("refuses the file") << QStringLiteral("echo 'x: Invalid data found' >&2; exit 1") << true
                                      << "ffprobe cannot read it (exit status 1): x: Invalid data found";
}

void TestMediaProbe::probeFailures()
{
    QFETCH(QString, ffprobeBody);
    QFETCH(bool, unreadable);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString ran = dir.filePath(QStringLiteral("ran"));
    EnvGuard pid("pidfile");
    qputenv("pidfile", pidFile.toLocal8Bit());
    const QString probe = writeFakeFfprobe(dir.path(), ffprobeBody);
    Transcoder::Run run;
    run.program = writeFakeFfmpeg(dir.path(), QStringLiteral(": > '%1'").arg(ran));
    run.probe = Transcoder::Probe{probe, {QStringLiteral("-i"), QStringLiteral("x.png")}, 300};
    if (ffprobeBody == QLatin1String("@MISSING"))
        run.probe->program.clear();
    if (ffprobeBody == QLatin1String("@NOTEXECUTABLE"))
        QVERIFY(QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner));
    Transcoder transcoder;
    std::optional<Transcoder::Result> result;
    transcoder.start(run, [&](const Transcoder::Result &r) { result = r; });
    QVERIFY(!result); // never from inside start()
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kJobTimeout);
    QVERIFY(!result->ok);
    QCOMPARE(result->unreadable, unreadable);
    QVERIFY2(result->reason.startsWith(reason), qPrintable(result->reason));
    QVERIFY2(!QFileInfo::exists(ran), "ffmpeg was started");
    if (QFileInfo::exists(pidFile))
        QVERIFY(processEnded(readPid(pidFile)));
    QVERIFY(!transcoder.isRunning());
}

QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
