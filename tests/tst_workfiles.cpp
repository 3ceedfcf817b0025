// The program's own files on the computer: the data folder, the work folder and what is in them
// are their owner's alone; what a killed upload left behind goes at the next start (in-process, of
// the tool and of the window), and nothing else does; a folder that cannot be written is named
// before ffmpeg runs.
#include "core/utils.h"
#include "platform/documents.h"
#include "platform/localize.h"
#include "support/logcapture.h"
#include "support/simprocess.h"
#include "support/uploadfixture.h"
#include "upload/workfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs uploads and clear-ups in temporary folders and then looks at the disk: rights, what is gone
// and what is still there. VELTRANE_DOCUMENTS moves the data folder and VELTRANE_FFMPEG puts a
// small script in place of ffmpeg, which leaves a trace file when it runs; EnvGuard puts both
// variables back. Uploads in this process go through the FileSocket that init() renews for each
// row, to a simulated device, and the recorder's idle flag tells when they have ended. The tool
// and the window are started as processes of their own.
constexpr int kJobTimeout = 30000;
// Mode 600, for files; folders add ExeOwner to it, which makes 700.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Remembers a variable when it is made and puts it back when it goes out of scope, also when a
// failed QVERIFY returns early. Make it before the qputenv() it is meant to undo.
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
    // Only the pointer is kept, so the name has to outlive the guard; the tests pass literals.
    const char *m_name;
    // Tells a variable that was unset from one that was empty, as qgetenv() gives an empty value
    // for both.
    bool m_had;
    QByteArray m_value;
};

// "700", as stat prints it, of what is at `path` itself (a link is not followed).
QString modeOf(const QString &path)
{
    // If stat fails the result is an empty string, which matches no mode the tests expect.
    QProcess p;
    p.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The number of a process that has ended.
qint64 endedPid()
{
    // Starts a process that ends at once and waits for it, so the number did belong to a process
    // but does not any more. Gives 0 if it could not be started, which the caller checks.
    QProcess p;
    p.start(QStringLiteral("true"), QStringList());
    if (!p.waitForStarted(5000))
        return 0;
    // Read before the wait, because QProcess gives 0 once the process has finished.
    const qint64 pid = p.processId();
    p.waitForFinished(5000);
    return pid;
}

// Replaces what was there. False means that the file could not be opened or not all was taken, so
// unwritable() can also use it to find out whether a folder lets it write.
bool writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestWorkFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    FileEventRecorder rec;
    LogCapture log;
    FileSocket *fs = nullptr;

private slots:
    void initTestCase();
    void init();
    void ownersAlone();
    void leftovers_data();
    void leftovers();
    void unwritable_data();
    void unwritable();
};

void TestWorkFiles::initTestCase()
{
    QVERIFY(tmp.isValid());
    Localize::install(QLocale(QLocale::English));
}

// The Utils object is shared by the whole process, so each row sets it back to its defaults and
// names the device again, then gets a new FileSocket that reports to rec.
void TestWorkFiles::init()
{
    Utils::shareInstance()->InitDefault();
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    fs = resetFileSocket(&rec);
    log.clear();
}

// Lets an upload create the data folder and the work folder, has the script note their rights
// while they exist, and then saves the play list over a copy that others could read.
void TestWorkFiles::ownersAlone()
{
    EnvGuard documents("VELTRANE_DOCUMENTS");
    EnvGuard ffmpeg("VELTRANE_FFMPEG");
    // Made by us: not there yet, nor is the folder above it.
    const QString docs = tmp.filePath(QStringLiteral("fresh/above/documents"));
    qputenv("VELTRANE_DOCUMENTS", docs.toLocal8Bit());
    QTemporaryDir dir;
    const QString seen = dir.filePath(QStringLiteral("seen"));
    // Reports the rights of the work folder and of the work file it wrote, as ffmpeg would write it.
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(dir.path(), QStringLiteral("cp \"$src\" \"$out\"; stat -c %a \"$(dirname \"$out\")\" "
                                                       "\"$out\" > '%1'")
                                            .arg(seen))
                .toLocal8Bit());
    const QString picture = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(writePatternFile(picture, 1000));
    SimFileChannel sim;
    QVERIFY(sim.start());
    // True means the job was accepted; the outcome is known only when the recorder goes idle.
    QVERIFY(fs->uploadFiles(jobOf({picture})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    // Two lines in the order stat was given its arguments: the work folder with 700, then the file
    // in it with 600.
    QCOMPARE(QString::fromUtf8(readWholeFile(seen)), QStringLiteral("700\n600\n"));
    QCOMPARE(modeOf(docs), QStringLiteral("700"));

    // The play-list copy, also when an earlier one was readable by everyone.
    Utils *utils = Utils::shareInstance();
    // init() ran before VELTRANE_DOCUMENTS was changed, so the defaults are set once more; the
    // next check shows that the play list's path now lies in the new folder.
    utils->InitDefault();
    utils->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    QCOMPARE(utils->fileListPath, docs + QStringLiteral("/playlist.txt"));
    QVERIFY(writeFile(utils->fileListPath, "old"));
    // Makes it 644, so that saving has to tighten the rights of an existing file and not only set
    // them on a new one.
    QVERIFY(QFile::setPermissions(utils->fileListPath, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(utils->saveFileListToStorage("a.mp4,1.0M,1,\r\n"));
    QCOMPARE(readWholeFile(utils->fileListPath), QByteArray("a.mp4,1.0M,1,\r\n"));
    QCOMPARE(modeOf(utils->fileListPath), QStringLiteral("600"));
}

void TestWorkFiles::leftovers_data()
{
    QTest::addColumn<QString>("who"); // what starts and clears up
    QTest::newRow("in this process") << "here";
    QTest::newRow("the tool's upload") << "tool";
    QTest::newRow("the window") << "window";
}

// Builds one scene of folders and has it cleared up in one of three ways; the checks at the end
// are the same for all of them.
void TestWorkFiles::leftovers()
{
    QFETCH(QString, who);
    EnvGuard documents("VELTRANE_DOCUMENTS");
    QTemporaryDir dir;
    const QString docs = dir.filePath(QStringLiteral("documents"));
    QVERIFY(QDir().mkpath(docs));
    qputenv("VELTRANE_DOCUMENTS", docs.toLocal8Bit());
    // A run's folder carries the number of its process, so process 4711 would have transcode-4711.
    const auto folder = [&](qint64 pid) -> QString { return docs + QStringLiteral("/transcode-%1").arg(pid); };
    // Ended runs: one left only our files, one has someone else's file too.
    const qint64 ended1 = endedPid(), ended2 = endedPid(), ended3 = endedPid();
    QVERIFY(ended1 > 0 && ended2 > 0 && ended3 > 0);
    QVERIFY(QDir().mkpath(folder(ended1)) && QDir().mkpath(folder(ended2)));
    // The link named input points to nothing, so a check that follows links would not see it. It
    // has to be removed as well, or the folder would not be empty and would stay.
    QVERIFY(writeFile(folder(ended1) + QStringLiteral("/out.mp4")) &&
            writeFile(folder(ended1) + QStringLiteral("/input.png")) &&
            QFile::link(QStringLiteral("/nonexistent/x%d.png"), folder(ended1) + QStringLiteral("/input")));
    // The work file goes, but holiday.jpg is not one of ours: it stays and keeps its folder.
    QVERIFY(writeFile(folder(ended2) + QStringLiteral("/out.mp4")) &&
            writeFile(folder(ended2) + QStringLiteral("/holiday.jpg")));
    // A run that is still going (this one), and a link with a run's name to a folder elsewhere.
    const qint64 running = QCoreApplication::applicationPid();
    // For the tool and the window this is the folder of another process, one that is still alive.
    QVERIFY(QDir().mkpath(folder(running)) && writeFile(folder(running) + QStringLiteral("/out.mp4")));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere) && writeFile(elsewhere + QStringLiteral("/out.mp4")));
    // The name is that of an ended run, but it is a link: neither the link nor the file behind it
    // may go.
    QVERIFY(QFile::link(elsewhere, folder(ended3)));
    // Not a run's folder at all.
    const QString other = docs + QStringLiteral("/transcode-12ab");
    // The part after the dash begins with digits but is not a number, so reading only the 12 would
    // take it for a run.
    QVERIFY(QDir().mkpath(other) && writeFile(other + QStringLiteral("/out.mp4")));

    if (who == QLatin1String("here")) {
        WorkFolder::removeLeftovers();
    } else if (who == QLatin1String("tool")) {
        // Cleared up at the upload's start, before the file is even looked at.
        const CliRun r = runTool({QStringLiteral("upload"), dir.filePath(QStringLiteral("missing.png"))},
                                 {{QStringLiteral("VELTRANE_DOCUMENTS"), docs}});
        QVERIFY2(r.exitCode == 1 && r.err.contains(QLatin1String("missing.png: no such file")), qPrintable(r.err));
    } else {
        QTcpServer closed; // a device address where nothing answers
        // Port 0 lets the system pick a free port. Once the server is closed nothing listens
        // there, and the window gets the number for all its device ports.
        QVERIFY(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        // The runtime folder has to be its owner's alone, with mode 700, as the XDG rules ask.
        QVERIFY(QDir().mkdir(runtime, kOwnerOnly | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), docs);
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Leads nowhere, so the window cannot reach this computer's own NetworkManager.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        QProcess window;
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::MergedChannels);
        window.start(builtBinary(QStringLiteral("app/veltrane")),
                     {"--device", "127.0.0.1", "--control-port", port, "--file-port", port, "--ssdp-port", port});
        QVERIFY(window.waitForStarted(10000));
        // The folders go one after the other.
        const bool cleared = QTest::qWaitFor(
            [&] {
                // Both have to be gone: stopping the window after the first could cut off the
                // clearing of the second.
                return !QFileInfo::exists(folder(ended1)) &&
                       !QFileInfo::exists(folder(ended2) + QStringLiteral("/out.mp4"));
            },
            20000);
        // Stopped before the result is checked, since a failed check returns at once, and so that
        // its whole output is there for the message.
        window.terminate();
        if (!window.waitForFinished(10000)) {
            window.kill();
            window.waitForFinished(5000);
        }
        QVERIFY2(cleared, window.readAll().constData());
    }

    QVERIFY(!QFileInfo::exists(folder(ended1)));
    QVERIFY(!QFileInfo::exists(folder(ended2) + QStringLiteral("/out.mp4")));
    QVERIFY(QFileInfo::exists(folder(ended2) + QStringLiteral("/holiday.jpg")));
    QVERIFY(QFileInfo::exists(folder(running) + QStringLiteral("/out.mp4")));
    // Looks at the link itself, where exists() would answer for the folder behind it.
    QVERIFY(QFileInfo(folder(ended3)).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/out.mp4")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/out.mp4")));
}

// The kind column chooses what stands in the way; the named column is the folder the message must
// name, which is the one that cannot be made or written, not always the work folder.
void TestWorkFiles::unwritable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named"); // relative to the temporary folder; @PID: this process
    QTest::newRow("a file where the data folder belongs") << "file above"
                                                          << "blocker/documents";
    QTest::newRow("a file where the work folder belongs") << "file as work folder"
                                                          << "documents/transcode-@PID";
    QTest::newRow("a read-only data folder") << "read-only data folder"
                                             << "documents";
    QTest::newRow("a read-only work folder") << "read-only work folder"
                                             << "documents/transcode-@PID";
}

// Puts one obstacle in the way, uploads a picture and expects a failure that names the folder,
// with no program started and nothing received by the device.
void TestWorkFiles::unwritable()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    EnvGuard documents("VELTRANE_DOCUMENTS");
    EnvGuard ffmpeg("VELTRANE_FFMPEG");
    QTemporaryDir dir;
    // Both scripts do nothing but create this file, so its absence at the end shows that neither
    // was run.
    const QString ran = dir.filePath(QStringLiteral("ran"));
    writeFakeFfprobe(dir.path(), QStringLiteral(": > '%1'").arg(ran));
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(dir.path(), QStringLiteral(": > '%1'").arg(ran)).toLocal8Bit());
    const QString picture = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(writePatternFile(picture, 1000));
    const QString docs = dir.filePath(kind == QLatin1String("file above") ? QStringLiteral("blocker/documents")
                                                                          : QStringLiteral("documents"));
    const QString work = docs + QStringLiteral("/transcode-%1").arg(QCoreApplication::applicationPid());
    // Mode 500: the folder can be listed and entered, but nothing can be created in it.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    // The folder whose rights were taken away, to be given back later; empty in the rows where a
    // file is the obstacle.
    QString locked;
    if (kind == QLatin1String("file above")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("blocker"))));
    } else if (kind == QLatin1String("file as work folder")) {
        QVERIFY(QDir().mkpath(docs) && writeFile(work));
    } else if (kind == QLatin1String("read-only data folder")) {
        QVERIFY(QDir().mkpath(docs) && QFile::setPermissions(docs, readOnly));
        locked = docs;
    } else {
        QVERIFY(QDir().mkpath(work) && QFile::setPermissions(work, readOnly));
        locked = work;
    }
    qputenv("VELTRANE_DOCUMENTS", docs.toLocal8Bit());
    // Rights do not hold root back, so the obstacle is tried out first. If the probe can be
    // written the row would prove nothing, and it is skipped after the rights are given back.
    if (!locked.isEmpty() && writeFile(locked + QStringLiteral("/probe"))) {
        QFile::setPermissions(locked, kOwnerOnly | QFile::ExeOwner);
        QSKIP("this user may write into a read-only folder (root); tst_cli_upload tries a read-only file system");
    }
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({picture})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    // Given back before the checks, because a failed one returns at once and the temporary folder
    // could then not be emptied.
    if (!locked.isEmpty())
        QFile::setPermissions(locked, kOwnerOnly | QFile::ExeOwner);

    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed}));
    const QString folder = dir.filePath(
        QString(named).replace(QStringLiteral("@PID"), QString::number(QCoreApplication::applicationPid())));
    // With @PID replaced, the path must match the one in the message exactly.
    QCOMPARE(fs->failureReason, QStringLiteral("the folder %1 cannot be written").arg(folder));
    QVERIFY2(!QFileInfo::exists(ran), "ffprobe or ffmpeg was started");
    // The picture would have arrived as pic.mp4; no path for it means the device received no such
    // file.
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("pic.mp4")).isEmpty());
}

// Needs no display itself; the window of leftovers() is a separate process that uses the offscreen
// platform.
QTEST_GUILESS_MAIN(TestWorkFiles)
#include "tst_workfiles.moc"
