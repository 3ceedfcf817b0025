// Transcoding as part of an upload: ffmpeg's two argument lists, the work file of this process and
// where it lives, what happens when ffmpeg is missing, fails, stalls or runs far too long, what of
// its output is logged, that it never outlives the upload, a picture name with "%", and a real
// conversion of generated pictures and a video that reaches the simulated device as a playable
// H.264 file in the model's frame size.
#include "core/utils.h"
#include "platform/documents.h"
#include "platform/log.h"
#include "support/logcapture.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"
#include "upload/transcoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Milliseconds a test waits for a job to go idle or for a fake ffmpeg to write its pid. The wait
// ends as soon as its condition holds, so only a failing test spends the whole time.
constexpr int kJobTimeout = 30000;

// Runs a program to its end; its standard output, or a null array when it failed.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    // The program gets end of file at once when it reads its standard input, as ffmpeg does for
    // key commands, instead of an open pipe.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // waitForFinished() also returns false when the program could not be started, so that case, a
    // run longer than a minute, a crash and a non-zero status all give the null array.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    // A successful ffmpeg that writes to a file prints nothing, and Qt may hand that back as a
    // null array. It becomes an empty, non-null one, because callers tell failure from success by
    // isNull() alone.
    return out.isNull() ? QByteArray("") : out;
}

// Puts an environment variable back when the scope ends, including when a failed QVERIFY returns
// early. It has to be constructed before the variable is changed, since it remembers the value it
// finds at that moment.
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
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char *m_name;
    // Kept apart from the value, because a variable that was set but empty has to come back as
    // set, and one that was not set has to be unset again.
    bool m_had;
    QByteArray m_value;
};

} // namespace

// Most upload tests here follow one path: choose the device, point VELTRANE_FFMPEG at a small
// shell script standing in for ffmpeg, start a simulated device, call uploadFiles() and wait until
// the recorder is idle. Only then do they look at the recorded events, the log and what the device
// received. The Utils instance is shared by all of them, so an upload test names its device itself
// and does not rely on an earlier one.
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
    void watchdog_data();
    void watchdog();
    void outputInModeration();
    void ffmpegEndsWithTheUpload_data();
    void ffmpegEndsWithTheUpload();
    void percentInTheName();
    void programsOwnFolder();
    void removesOnlyFiles_data();
    void removesOnlyFiles();
    void realConversion();
};

void TestTranscode::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils::shareInstance()->InitDefault();
    // A folder of this process's own, so that two uploads at once never share a work file.
    workFile = Documents::path() + QStringLiteral("/transcode-%1/out.mp4").arg(QCoreApplication::applicationPid());
}

// Qt Test calls this before every test function and again before each row of its data, so that log
// lines of one row cannot satisfy the checks of the next.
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
    // Only the picked file, through the demuxers of the accepted extensions: never what a file's
    // content names.
    const QStringList limits{"-protocol_whitelist", "file", "-format_whitelist",
                             "image2,png_pipe,bmp_pipe,jpeg_pipe,gif,avi,asf,matroska,rm,mov,flv"};
    // A picture is one frame, so -loop 1 before the input repeats it and -t 5 ends it after five
    // seconds; without -t the repetition would have no end. This device gets 720x720 at 2M.
    QTest::newRow("picture for a 65h") << "Dev_65H_01"
                                       << "photo.png"
                                       << limits + QStringList{"-loop",   "1",         "-i",       "@SRC",     "-c:v",
                                                               "libx264", "-vprofile", "baseline", "-level",   "31",
                                                               "-s",      "720x720",   "-r",       "24",       "-refs",
                                                               "1",       "-b:v",      "2M",       "-ac",      "2",
                                                               "-ar",     "22050",     "-pix_fmt", "yuvj420p", "-t",
                                                               "5"};
    // Another device changes only the frame size and bit rate, here 512x512 and 1.5M. A video has
    // a length of its own, so -loop and -t are absent, and -strict -2 comes last instead.
    QTest::newRow("video for a 50z") << "Dev_50z_01"
                                     << "holiday clip.mkv"
                                     << limits + QStringList{"-i",       "@SRC",     "-c:v",    "libx264", "-vprofile",
                                                             "baseline", "-level",   "31",      "-s",      "512x512",
                                                             "-r",       "24",       "-refs",   "1",       "-b:v",
                                                             "1.5M",     "-ac",      "2",       "-ar",     "22050",
                                                             "-pix_fmt", "yuvj420p", "-strict", "-2"};
    // Picked as a relative path: ffmpeg gets it absolute, so that it never reads as an option.
    QTest::newRow("relative path with a dash")
        << "Dev_50z_01"
        << "-dash.png"
        << limits + QStringList{"-loop",    "1",        "-i",       "@SRC", "-c:v",    "libx264", "-vprofile",
                                "baseline", "-level",   "31",       "-s",   "512x512", "-r",      "24",
                                "-refs",    "1",        "-b:v",     "1.5M", "-ac",     "2",       "-ar",
                                "22050",    "-pix_fmt", "yuvj420p", "-t",   "5"};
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
    // The temporary folder is shared by all rows, so a marker left by an earlier row would look
    // like a work file that had not been removed.
    QFile::remove(marker);
    // Records its arguments one per line and whether a work file was there when it started; takes
    // a moment, so that the outcome visibly waits for it.
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(tmp.path(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                                                          "[ -e \"$out\" ] && : > '%2'\n"
                                                                          "sleep 0.2; cp \"$src\" \"$out\"")
                                                               .arg(argsFile, marker))
                                   .toLocal8Bit());
    // The source's own name does not matter to ffmpeg (spaces included); the entry is named
    // after a plain copy.
    const QString path = tmp.filePath(source);
    QVERIFY(writePatternFile(path, 3000));
    // The row with the dash picks its file by a relative path, which resolves only while the
    // temporary folder is current. The old folder comes back once the job is idle, not earlier,
    // because the path is used during the job.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    // Plants a leftover work file at the very path the job will use. The folder has to be made
    // first, since a finished job removes it; the script creates the marker if the leftover is
    // still there when it starts.
    QVERIFY(QDir().mkpath(QFileInfo(workFile).path()));
    QFile stale(workFile);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left from an earlier upload");
    stale.close();
    // The size has to be taken inside the event, as the work file is gone by the time the job is
    // idle. The value -1 stays if the event never comes, so it cannot be mistaken for a file of 0
    // or 3000 bytes.
    qint64 workSizeAtFinish = -1;
    rec.onEvent = [&](qint64 type) {
        if (type == TranscodeFinished)
            workSizeAtFinish = QFileInfo(workFile).size();
    };
    SimFileChannel sim;
    QVERIFY(sim.start());
    fileTransInfo job(1, QString());
    // The entry's name differs from the source's on purpose, and the kind follows the extension,
    // which decides between the picture and the video argument list.
    job.fileInfoArray.append(fileInfo::initWithName(QStringLiteral("entry.mp4"),
                                                    source.endsWith(QLatin1String(".png")) ? MediaPicture : MediaVideo,
                                                    source.startsWith(QLatin1Char('-')) ? source : path));
    QVERIFY(fs->uploadFiles(job));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QDir::setCurrent(cwd);

    QStringList expected = before;
    // The placeholder becomes the absolute path in every row, also where the file was picked as
    // "-dash.png": it was resolved against the temporary folder, which was current during the job.
    expected.replaceInStrings(QStringLiteral("@SRC"), QFileInfo(path).absoluteFilePath());
    expected << workFile;
    // The script prints one argument per line, so "holiday clip.mkv" has to arrive as a single
    // line, which shows that the space did not split it. Skipping empty parts drops the piece
    // after the last newline.
    QCOMPARE(QString::fromUtf8(readWholeFile(argsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QVERIFY2(!QFile::exists(marker), "the work file of an earlier upload was not removed first");
    QCOMPARE(workSizeAtFinish, qint64(3000));
    QCOMPARE(fs->filePath, workFile);
    // Removed once the job is over.
    QVERIFY(!QFileInfo::exists(QFileInfo(workFile).path()));
    // An exact comparison: one start and one finish, and nothing is written to the device before
    // the transcoding has finished.
    QCOMPARE(rec.types(), QList<qint64>({TranscodeStarted, TranscodeFinished, FileWritten, FileUploaded}));
    QVERIFY(log.contains(QStringLiteral("转码文件")));
    QVERIFY(log.contains(QStringLiteral("转码结束")));
}

// Except in the first row, the script misbehaves only for a source path containing "bad" and
// copies the others, so the outcomes show one failure between two successes. With no ffmpeg at
// all, each of the three files fails.
void TestTranscode::failures_data()
{
    QTest::addColumn<QString>("ffmpegBody"); // empty: no ffmpeg where it is configured (ffprobe is there)
    QTest::addColumn<QList<qint64>>("outcomes");
    QTest::addColumn<QString>("reason");
    const QString copy = QStringLiteral("cp \"$src\" \"$out\"");
    QTest::newRow("missing") << QString() << QList<qint64>({UploadFailed, UploadFailed, UploadFailed})
                             << "ffmpeg could not be started";
    QTest::newRow("non-zero exit") << "case \"$src\" in *bad*) echo broken >&2; exit 3;; esac; " + copy
                                   << QList<qint64>({FileUploaded, UploadFailed, FileUploaded})
                                   << "ffmpeg exited with status 3";
    // The shell kills itself with a signal, so QProcess reports a crash and there is no exit
    // status to name in the reason.
    QTest::newRow("crash") << "case \"$src\" in *bad*) kill -9 $$;; esac; " + copy
                           << QList<qint64>({FileUploaded, UploadFailed, FileUploaded}) << "ffmpeg crashed";
    QTest::newRow("no work file") << "case \"$src\" in *bad*) exit 0;; esac; " + copy
                                  << QList<qint64>({FileUploaded, UploadFailed, FileUploaded})
                                  << "ffmpeg left no work file";
    // The redirection creates a file of zero bytes and the script exits with 0. Neither the status
    // nor the file's existence reveals this failure, only its size.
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
    const QString ffmpeg = writeFakeFfmpeg(dir.path(), ffmpegBody);
    // The fake is written first and only ffmpeg itself is deleted, so that this row differs from
    // the others by that one missing program.
    if (ffmpegBody.isEmpty())
        QVERIFY(QFile::remove(ffmpeg));
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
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
    // Three starts are expected even where ffmpeg cannot be launched: the event announces the
    // attempt, not a running process.
    QCOMPARE(types.count(TranscodeStarted), 3);
    // value() answers 0 for an index outside the list, where at() would assert, so a failure
    // recorded as the very first event is compared like any other.
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (types.at(i) == UploadFailed)
            QCOMPARE(types.value(i - 1), qint64(TranscodeFinished));
    }
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("bad.mp4")).isEmpty());
    // Only the first matching line is checked, since the row without ffmpeg logs a reason for each
    // file.
    const QStringList why = log.lines().filter(QStringLiteral("Transcoding "));
    QVERIFY2(!why.isEmpty() && why.first().contains(reason), qPrintable(why.join(QLatin1Char('\n'))));
    QVERIFY2(fs->failureReason.startsWith(QLatin1String("transcoding failed: ")) && fs->failureReason.contains(reason),
             qPrintable(fs->failureReason));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
}

// Each row shortens one limit to 300 ms and leaves the other at 60000 ms, longer than the whole
// test may take, so only the limit being tested can end ffmpeg.
void TestTranscode::watchdog_data()
{
    QTest::addColumn<QString>("ffmpegBody");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("budgetBaseMs");
    QTest::addColumn<QString>("reason");
    // An undecodable input: ffmpeg stays silent and never gets anywhere.
    QTest::newRow("no progress") << QStringLiteral("exec sleep 30") << 300 << 60000
                                 << QStringLiteral("ffmpeg made no progress for");
    // Progress without end: half a second of input still converting after far longer.
    QTest::newRow("far longer than its length")
        << QStringLiteral("echo '  Duration: 00:00:00.50, start: 0.000000, bitrate: 1 kb/s' >&2\n"
                          "i=0; while [ $i -lt 200 ]; do i=$((i+1)); "
                          "printf 'frame=%d time=00:00:%02d.00 bitrate=1\\r' $i $i >&2; sleep 0.05; done")
        << 60000 << 300 << QStringLiteral("far longer than 0.50 s of video warrants");
}

void TestTranscode::watchdog()
{
    QFETCH(QString, ffmpegBody);
    QFETCH(int, stallMs);
    QFETCH(int, budgetBaseMs);
    QFETCH(QString, reason);
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z"));
    EnvGuard guard("VELTRANE_FFMPEG");
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(dir.path(), QStringLiteral("echo $$ > '%1'\n").arg(pidFile) + ffmpegBody).toLocal8Bit());
    const QString video = dir.filePath(QStringLiteral("stuck.mp4"));
    QVERIFY(writePatternFile(video, 2000));
    SimFileChannel sim;
    QVERIFY(sim.start());
    // The limits must be set before uploadFiles(), so that they already hold when the transcoding
    // begins.
    fs->transcodeWatchdog.stallMs = stallMs;
    fs->transcodeWatchdog.budgetBaseMs = budgetBaseMs;
    fs->transcodeWatchdog.budgetPerSecondMs = 1000;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fs->uploadFiles(jobOf({video})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    // Five seconds lie well below the 30 s and 10 s the two scripts would take by themselves, so
    // getting here in time means ffmpeg was stopped and did not simply finish.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed}));
    QVERIFY2(fs->failureReason.contains(reason), qPrintable(fs->failureReason));
    QVERIFY(processEnded(readPid(pidFile)));
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("stuck.mp4")).isEmpty());
}

void TestTranscode::outputInModeration()
{
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z"));
    EnvGuard guard("VELTRANE_FFMPEG");
    QTemporaryDir dir;
    // Thousands of progress lines, then one error over and over, then its last words.
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(dir.path(),
                            QStringLiteral("i=0; while [ $i -lt 3000 ]; do i=$((i+1)); "
                                           "printf 'frame=%d fps=0.0 q=0.0 size=0kB time=00:00:01.%02d bitrate=N/A\\r' "
                                           "$i $((i % 100)) >&2; done\n"
                                           "j=0; while [ $j -lt 50 ]; do j=$((j+1)); "
                                           "echo \"[png @ 0x1] Invalid PNG signature $j.\" >&2; done\n"
                                           "echo 'Stream mapping:' >&2; echo 'last words' >&2\n"
                                           "cp \"$src\" \"$out\""))
                .toLocal8Bit());
    const QString video = dir.filePath(QStringLiteral("chatty.mp4"));
    QVERIFY(writePatternFile(video, 2000));
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({video})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));

    const QStringList lines = log.lines();
    // The progress lines end in a carriage return, not a newline, and must still be recognised one
    // by one and kept out of the log.
    QCOMPARE(lines.filter(QStringLiteral("frame=")).size(), 0);
    // The first errors as they came, the rest summed up, then the last lines.
    for (int j : {1, 20, 45, 50})
        QVERIFY2(lines.contains(QStringLiteral("[png @ 0x1] Invalid PNG signature %1.").arg(j)),
                 qPrintable(QString::number(j)));
    // Of 50 errors the first 20 are logged as they come, so number 21 is the first one held back
    // and 50 - 20 = 30 are counted in the summary. Numbers 45 and 50 appear because they belong to
    // the last lines: 45 is the eighth line from the end of the output.
    QVERIFY(!lines.contains(QStringLiteral("[png @ 0x1] Invalid PNG signature 21.")));
    QVERIFY(lines.contains(QStringLiteral("ffmpeg wrote 30 error lines after the first 20; its last lines follow")));
    QVERIFY(lines.contains(QStringLiteral("last words")));
    // A limit on the whole log, so that the 3000 progress lines cannot slip in under some other
    // wording either.
    QVERIFY2(lines.size() < 60, qPrintable(QString::number(lines.size())));
}

void TestTranscode::ffmpegEndsWithTheUpload_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the transcoder is destroyed") << "destroyed";
    QTest::newRow("the event loop quits") << "quit";
    QTest::newRow("main returns") << "return";
    QTest::newRow("exit() is called") << "exit";
}

// Destroying the transcoder can be tried in this process. The other ways end an event loop or the
// program, which would take the test run with it, so they happen in a child process.
void TestTranscode::ffmpegEndsWithTheUpload()
{
    QFETCH(QString, way);
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString ffmpeg = writeSleepingFfmpeg(dir.path(), pidFile, 60);
    if (way == QLatin1String("destroyed")) {
        auto transcoder = std::make_unique<Transcoder>();
        Transcoder::Run run;
        run.program = ffmpeg;
        // QFAIL inside the callback leaves only the callback, but Qt Test still records the
        // failure, so a call made during or after the destruction fails the test.
        transcoder->start(run, [](const Transcoder::Result &) { QFAIL("a stopped run has no outcome"); });
        // The script must be running before the transcoder goes; otherwise the check below would
        // pass without any process having been stopped.
        QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, kJobTimeout);
        transcoder.reset();
        QVERIFY(processEnded(readPid(pidFile)));
        return;
    }
    // An upload in a process of its own, ended in that way while ffmpeg would run on for a minute.
    const QString source = dir.filePath(QStringLiteral("long.mp4"));
    QVERIFY(writePatternFile(source, 1000));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set for the child alone. This process's environment stays as it was, so no
    // guard is needed.
    env.insert(QStringLiteral("VELTRANE_FFMPEG"), ffmpeg);
    child.setProcessEnvironment(env);
    // Starts this same test program again. With its own name these make the five arguments by
    // which main() recognises the child mode.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--upload-child"), way, pidFile, source});
    // Longer than the 15 s after which the child gives up by itself, so a stuck child normally
    // ends before this wait does.
    QVERIFY2(child.waitForFinished(20000), "the child did not end");
    const qint64 pid = readPid(pidFile);
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(pid), 3000);
    // Only this way prints a line. It shows that ffmpeg had already ended when the event loop
    // returned, and not just at some point while the process was shutting down.
    if (way == QLatin1String("quit"))
        QCOMPARE(child.readAllStandardOutput(), QByteArray("ffmpeg had ended when the event loop returned\n"));
}

void TestTranscode::percentInTheName()
{
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z"));
    EnvGuard guard("VELTRANE_FFMPEG");
    QTemporaryDir dir;
    const QString argsFile = dir.filePath(QStringLiteral("args.txt"));
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(dir.path(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                                                          "cp \"$src\" \"$out\"")
                                                               .arg(argsFile))
                                   .toLocal8Bit());
    // ffmpeg would read "x%d.png" as a sequence and find x1.png.
    const QString picked = dir.filePath(QStringLiteral("x%d.png"));
    // The two files differ in size, 3000 and 5000 bytes, so comparing the received bytes with the
    // picked file shows which of them was read.
    QVERIFY(writePatternFile(picked, 3000));
    QVERIFY(writePatternFile(dir.filePath(QStringLiteral("x1.png")), 5000));
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({picked})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    const QStringList args = QString::fromUtf8(readWholeFile(argsFile)).split(QLatin1Char('\n'));
    const QString input = args.value(args.indexOf(QStringLiteral("-i")) + 1);
    QVERIFY2(!input.isEmpty() && !input.contains(QLatin1Char('%')), qPrintable(input));
    QCOMPARE(readWholeFile(sim.server->pathOfReceivedFile(QStringLiteral("x%d.mp4"))), readWholeFile(picked));
    QVERIFY(log.contains(QStringLiteral("%1 is read through %2: ffmpeg would take its \"%\" for a frame number")
                             .arg(picked, QFileInfo(workFile).path() + QStringLiteral("/input.png"))));
    // The link went with the work folder.
    QVERIFY(!QFileInfo::exists(QFileInfo(workFile).path()));
}

void TestTranscode::programsOwnFolder()
{
    EnvGuard documents("VELTRANE_DOCUMENTS");
    EnvGuard data("XDG_DATA_HOME");
    // Without this variable the folder comes from XDG_DATA_HOME and the application's name. Both
    // guards restore the environment afterwards, because the work file's path was worked out once
    // from the original setting and later tests depend on it.
    qunsetenv("VELTRANE_DOCUMENTS");
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString own = tmp.filePath(QStringLiteral("data/")) + QCoreApplication::applicationName();
    QCOMPARE(Documents::path(), own);
    // The test never creates this folder, so finding it shows that asking for the path also makes
    // it.
    QVERIFY(QFileInfo(own).isDir());
    QCOMPARE(Utils::shareInstance()->getDocumentPathWithFileName(QStringLiteral("out.mp4")),
             own + QStringLiteral("/out.mp4"));
}

void TestTranscode::removesOnlyFiles_data()
{
    QTest::addColumn<QString>("kind");
    // Whether the path is free afterwards, not whether something was deleted: it is true for a
    // path where there was nothing to begin with.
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
    // exists() follows a link, so a link whose target is gone would count as absent. isSymLink()
    // looks at the link itself and catches one that was left behind.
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
    // Without a configured path the program has to find the installed ffmpeg itself; the guard
    // above brings any setting back.
    qunsetenv("VELTRANE_FFMPEG");
    const QString picture = tmp.filePath(QStringLiteral("card.png"));
    const QString video = tmp.filePath(QStringLiteral("motion.avi"));
    QVERIFY(!run(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", picture})
                 .isNull());
    QVERIFY(!run(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=10", "-c:v",
                          "mpeg4", video})
                 .isNull());
    // A red picture whose name ffmpeg would read as a sequence, beside the blue one it would find.
    const QString red = tmp.filePath(QStringLiteral("tint%d.png"));
    const QString blue = tmp.filePath(QStringLiteral("tint1.png"));
    // With -update 1 ffmpeg writes to the name exactly as given. Otherwise it would take the "%d"
    // in the red picture's name for a frame number and write to another file.
    for (const auto &[path, colour] : {std::pair{red, "red"}, std::pair{blue, "blue"}})
        QVERIFY(!run(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("color=c=%1:s=64x64").arg(colour), "-frames:v", "1", "-update", "1", path})
                     .isNull());
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({picture, video, red})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded, FileUploaded, FileUploaded}));
    // Transcoding progress rose to the whole for each file.
    QCOMPARE(rec.transcodeFractions.count(1.0), 3);
    // Within one file each fraction must be larger than the one before. A drop is allowed only
    // right after 1.0, where the next file begins: 0.5, 1.0, 0.2 passes, while 0.5, 0.5 does not.
    for (qsizetype i = 1; i < rec.transcodeFractions.size(); ++i)
        QVERIFY(rec.transcodeFractions.at(i) > rec.transcodeFractions.at(i - 1) ||
                rec.transcodeFractions.at(i - 1) == 1.0);

    // One pixel of the first frame: the picked picture's colour.
    const QByteArray pixel =
        run(ffmpeg, {"-v", "error", "-i", sim.server->pathOfReceivedFile(QStringLiteral("tint%d.mp4")), "-frames:v",
                     "1", "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // One pixel in rgb24 is three bytes: red, green, blue. Blue would fail both limits below,
    // which leave room for the colour shift of a lossy conversion. The cast to quint8 matters
    // because char may be signed, and 254 would then read as -2.
    QCOMPARE(pixel.size(), 3);
    QVERIFY2(quint8(pixel.at(0)) > 180 && quint8(pixel.at(2)) < 80, qPrintable(pixel.toHex()));

    // The picture lasts the five seconds given by -t, and the video keeps the one second it was
    // generated with.
    const QList<std::pair<QString, double>> expected = {{QStringLiteral("card.mp4"), 5.0},
                                                        {QStringLiteral("motion.mp4"), 1.0}};
    for (const auto &[name, duration] : expected) {
        const QString stored = sim.server->pathOfReceivedFile(name);
        const QString probe =
            QString::fromUtf8(run(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=codec_name,profile,width,height", "-show_entries",
                                            "format=duration", "-of", "default=noprint_wrappers=1", stored}));
        QVERIFY2(probe.contains(QLatin1String("codec_name=h264")), qPrintable(probe));
        QVERIFY2(probe.contains(QLatin1String("width=512")) && probe.contains(QLatin1String("height=512")),
                 qPrintable(probe));
        QVERIFY2(probe.contains(QLatin1String("Baseline")), qPrintable(probe));
        // mid(9) skips the nine characters of "duration=". If the line is missing, the text is
        // empty and converts to 0, which is further than 0.25 from either expected length, so the
        // check fails.
        const QString line = probe.split(QLatin1Char('\n')).filter(QStringLiteral("duration=")).value(0);
        QVERIFY2(qAbs(line.mid(9).toDouble() - duration) < 0.25, qPrintable(probe));
    }
}

namespace {

// An upload in this process, ended in the given way once ffmpeg runs.
int uploadChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString way = QString::fromLocal8Bit(argv[2]);
    const QString pidFile = QString::fromLocal8Bit(argv[3]);
    // Log lines are dropped, so that they cannot mix with the output the parent compares exactly.
    Log::installSink([](const QString &) {});
    Utils::shareInstance()->InitDefault();
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    fileTransInfo job(1, QString());
    job.fileInfoArray.append(
        fileInfo::initWithName(QStringLiteral("long.mp4"), MediaVideo, QString::fromLocal8Bit(argv[4])));
    if (!fs->uploadFiles(job))
        return 2;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // The upload is ended only after ffmpeg has written its pid; until then the timer simply
        // fires again 10 ms later.
        if (readPid(pidFile) <= 0)
            return;
        poll.stop();
        // std::exit() does not unwind the stack, so the application object and the other locals
        // here are never destroyed, and ffmpeg has to be stopped without their destructors.
        if (way == QLatin1String("exit"))
            std::exit(0);
        if (way == QLatin1String("quit"))
            QCoreApplication::quit();
        else
            loop.quit();
    });
    poll.start(10);
    // A way out if ffmpeg never starts. The parent then finds no pid and fails, without waiting
    // for its own limit.
    QTimer::singleShot(15000, &app, [] { std::exit(3); });
    if (way == QLatin1String("quit")) {
        app.exec();
        std::printf("%s\n", processEnded(readPid(pidFile)) ? "ffmpeg had ended when the event loop returned"
                                                           : "ffmpeg still ran when the event loop returned");
        return 0;
    }
    // The application's own loop never runs in this case, so aboutToQuit is not emitted and
    // stopping ffmpeg cannot depend on it.
    loop.exec(); // as the tool waits: a loop of its own, not the application's
    return 0;
}

} // namespace

// Written out instead of using a Qt Test macro, because the child mode has to branch off before
// the application object exists: uploadChild() creates its own, and a process may have only one.
int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--upload-child") == 0)
        return uploadChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestTranscode test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transcode.moc"
