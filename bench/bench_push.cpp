// Memory under a flood of bytes nobody asked for: the window with its control connection idle, and
// the tool during an upload, against the simulator (a process of its own) pushing 1 GiB at them.
//
//   bench_push                          runs everything and prints the figures
//   bench_push --window CONTROL FILE    (internal) the window offscreen, connected, then left idle
//
// The window: a fresh process shows the window offscreen, connects as a person does (Connect on the
// connect screen) and waits until the play-list and the status are in and nothing is under way; its
// resident size (VmRSS) then is the start. The simulator pushes 0.3 s after its last answer; for the
// next 3 s the process samples its resident size every 10 ms, and the figure is the highest sample
// minus the start.
//
// The tool: `veltrane-cli upload` of a 256 MiB video, ffmpeg replaced by a stand-in that copies it
// (so the figure is the tool's and not ffmpeg's). The simulator pushes at its file connection as soon
// as the file comes in, and at its control connection once that has been idle for 0.3 s. The figure
// is the peak resident size the system reports when the tool exits (wait4), minus the median peak
// of the reference runs.
//
// Each is run five times against a simulator that pushes, and five times against one that pushes
// nothing (the reference); median, min and max. Target: under the push, resident memory grows by
// less than 16 MiB in every run, and every run ends as it must: the window back on the connect screen
// saying that the connection is lost, the tool with exit status 1 and the reason; the reference
// runs stay connected, and upload with exit status 0.
#include "bench/benchsupport.h"
#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "platform/wifiinterface.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/window/masterwindowcontroller.h"
#include "ui/window/viewcontroller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char **environ;

namespace {

using BenchSupport::MiB;

constexpr int kRuns = 5;
constexpr qint64 kPushBytes = 1024 * MiB;
constexpr qint64 kTargetKiB = 16 * 1024;
constexpr int kIdleWatchMs = 3000;
constexpr int kConnectBoundMs = 20000;
constexpr int kToolBoundMs = 120000;

// --- child: the window, connected and left idle ---

class NoWifi : public WifiInterface
{
public:
    QString interfaceName() const override { return QStringLiteral("wlan0"); }
    QString ssid() const override { return QString(); }
    QList<QString> cachedScanResults() const override { return {}; }
};

int windowOnce(quint16 controlPort, quint16 filePort)
{
    Log::installSink([](const QString &) {});
    Localize::install(QLocale(QLocale::English));
    // The computer's own NetworkManager has nothing to say here.
    WifiInterface::setFactory([] { return std::make_unique<NoWifi>(); });
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedControlPort = controlPort;
    u->pinnedFilePort = filePort;
    MasterWindowController window;
    window.show();
    ViewController *vc = window.viewController();
    controlSocket *control = controlSocket::shareInstance();

    qint64 idleKiB = -1, highestKiB = 0;
    bool connectedAtEnd = false;
    QElapsedTimer clock, idle;
    clock.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (idleKiB < 0) {
            const bool ready = vc->currentContentViewType == ContentPlayList && !control->isDisconnected() &&
                               control->currentIns == -1 && MainQueue::pending() == 0 && u->deviceStatus();
            if (ready) {
                idleKiB = BenchSupport::statusKiB("VmRSS");
                idle.start();
            } else if (clock.elapsed() > kConnectBoundMs) {
                qApp->exit(1);
            }
            return;
        }
        highestKiB = std::max(highestKiB, BenchSupport::statusKiB("VmRSS"));
        if (idle.elapsed() >= kIdleWatchMs) {
            connectedAtEnd = !control->isDisconnected();
            qApp->quit();
        }
    });
    QTimer::singleShot(0, &window, [&] {
        vc->connectViewController->findChild<QPushButton *>(QStringLiteral("btnConnectDevice"))->click();
        poll.start();
    });
    if (qApp->exec() != 0) {
        std::fprintf(stderr, "the window did not connect and settle within %d s\n", kConnectBoundMs / 1000);
        return 1;
    }
    const QString message = vc->findChild<QLabel *>(QStringLiteral("textOperationInfo"))->text().simplified();
    // What a person reads: the connect screen, and the message of a closed connection.
    const bool told = vc->currentContentViewType == ContentConnect &&
                      message.startsWith(Localize::text("tip_InsSocketDisconnect").chopped(1));
    std::printf("idle %lld highest %lld connected %d told %d message %s\n", idleKiB, highestKiB, connectedAtEnd ? 1 : 0,
                told ? 1 : 0, message.toUtf8().constData());
    return 0;
}

// --- in the parent ---

struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

QByteArray field(const QByteArray &line, const char *name)
{
    const QList<QByteArray> f = line.split(' ');
    const qsizetype i = f.indexOf(QByteArray(name));
    return i >= 0 && i + 1 < f.size() ? f.at(i + 1) : QByteArray();
}

QStringList pushOptions(bool push)
{
    return push ? QStringList{QStringLiteral("--push-unasked"), QString::number(kPushBytes)} : QStringList{};
}

struct Run
{
    double figure = -1;   // KiB; -1 when the run gave none
    bool behaved = false; // it ended as it must
};

// One window run against a fresh simulator: the growth of its resident size.
Run windowRun(const QTemporaryDir &dir, bool push, QByteArray *message)
{
    Run run;
    QProcess sim;
    quint16 controlPort = 0;
    const quint16 filePort =
        BenchSupport::startSimulator(sim, dir.filePath(QStringLiteral("store")), &controlPort, pushOptions(push));
    if (filePort == 0 || controlPort == 0)
        return run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--window"), QString::number(controlPort), QString::number(filePort)});
    const bool finished = p.waitForFinished(kConnectBoundMs + kIdleWatchMs + 30000);
    if (!finished)
        p.kill();
    sim.kill();
    sim.waitForFinished();
    const QByteArray line = p.readAllStandardOutput().trimmed();
    if (!finished || p.exitCode() != 0 || line.isEmpty())
        return run;
    const qint64 idle = field(line, "idle").toLongLong();
    const qint64 highest = field(line, "highest").toLongLong();
    *message = line.mid(line.indexOf("message ") + 8);
    const bool connected = field(line, "connected") == "1";
    const bool told = field(line, "told") == "1";
    run.figure = double(std::max<qint64>(0, highest - idle));
    run.behaved = push ? !connected && told : connected;
    if (!run.behaved)
        std::fprintf(stderr, "a window run %s the push ended %s (%s); growth %.0f KiB\n", push ? "under" : "without",
                     connected ? "connected" : "disconnected", message->constData(), run.figure);
    return run;
}

struct ToolRun
{
    int exitCode = -1;
    qint64 peakKiB = -1;
};

// Runs the tool with its output to /dev/null and its errors to `errors`, and takes its peak
// resident size from the system as it exits.
ToolRun spawnTool(const QStringList &args, const QString &errors)
{
    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/veltrane-cli"));
    QList<QByteArray> bytes{program};
    for (const QString &a : args)
        bytes << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray errorPath = QFile::encodeName(errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (rc != 0)
        return run;
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return run;
        if (waited.elapsed() > kToolBoundMs) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return run;
        }
        QThread::msleep(5);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss; // KiB on Linux
    return run;
}

// One upload by the tool against a fresh simulator: its peak resident size.
Run toolRun(const QTemporaryDir &dir, const QString &video, bool push, QByteArray *message)
{
    Run run;
    QProcess sim;
    quint16 controlPort = 0;
    const quint16 filePort =
        BenchSupport::startSimulator(sim, dir.filePath(QStringLiteral("store")), &controlPort, pushOptions(push));
    if (filePort == 0 || controlPort == 0)
        return run;
    const QString errors = dir.filePath(QStringLiteral("tool-errors.txt"));
    const ToolRun tool =
        spawnTool({QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--control-port"),
                   QString::number(controlPort), QStringLiteral("--file-port"), QString::number(filePort),
                   QStringLiteral("--name"), QStringLiteral("Bench_65z_01"), QStringLiteral("upload"), video},
                  errors);
    sim.kill();
    sim.waitForFinished();
    QFile f(errors);
    // The last line is the tool's verdict; the ones before it show the progress.
    *message = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n').last() : QByteArray();
    run.figure = double(tool.peakKiB);
    run.behaved = tool.peakKiB >= 0 && tool.exitCode == (push ? 1 : 0);
    if (!run.behaved)
        std::fprintf(stderr, "a tool run %s the push exited with %d (%s); peak %lld KiB\n", push ? "under" : "without",
                     tool.exitCode, message->constData(), tool.peakKiB);
    return run;
}

void print(const char *what, const Figures &f, double scale, const char *unit)
{
    std::printf("  %-46s median %7.1f  min %7.1f  max %7.1f %s\n", what, f.median() / scale, f.min() / scale,
                f.max() / scale, unit);
}

int runAll()
{
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QDir(shm).exists() ? shm + QStringLiteral("/veltrane-bench-XXXXXX") : QString());
    if (!dir.isValid())
        return 1;
    for (const char *sub : {"store", "docs", "config", "runtime"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(sub)));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    const QString standIn = BenchSupport::writeFfmpegStandIn(dir.path());
    if (standIn.isEmpty() || !BenchSupport::writeFile(video, 256 * MiB))
        return 1;
    qputenv("VELTRANE_FFMPEG", standIn.toUtf8());
    qputenv("VELTRANE_DOCUMENTS", dir.filePath(QStringLiteral("docs")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toUtf8());
    // Every run converts (here: copies) its file, as the figures before the conversion cache did.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("VELTRANE_CACHE_BYTES", "0");

    Figures windowPush, windowIdle, toolPush, toolPlain;
    QByteArray windowMessage, toolMessage, ignored;
    bool behaved = true;
    const auto take = [&behaved](Figures &into, const Run &run) {
        behaved = behaved && run.behaved;
        if (run.figure >= 0)
            into.add(run.figure);
    };
    // Interleaved, so that a busy spell of the machine falls on both.
    for (int round = 0; round < kRuns; ++round) {
        take(windowPush, windowRun(dir, true, &windowMessage));
        take(windowIdle, windowRun(dir, false, &ignored));
        take(toolPush, toolRun(dir, video, true, &toolMessage));
        take(toolPlain, toolRun(dir, video, false, &ignored));
    }
    Figures toolGrowth;
    for (const double peak : toolPush.values)
        toolGrowth.add(std::max(0.0, peak - toolPlain.median()));

    std::printf("1 GiB pushed unasked by the simulator (%d runs each; KiB shown as MiB):\n", kRuns);
    std::printf("window, offscreen, connected and idle; growth of its resident size over 3 s:\n");
    print("pushed at its idle control connection", windowPush, 1024, "MiB");
    print("reference: nothing pushed", windowIdle, 1024, "MiB");
    std::printf("  it said: %s\n", windowMessage.constData());
    std::printf("tool, uploading a 256 MiB video; peak resident size:\n");
    print("pushed at both of its connections", toolPush, 1024, "MiB");
    print("reference: nothing pushed", toolPlain, 1024, "MiB");
    print("growth over the reference's median", toolGrowth, 1024, "MiB");
    std::printf("  it said: %s\n", toolMessage.constData());
    std::printf("target: growth under the push below 16 MiB in every run\n");
    const bool met = behaved && windowPush.values.size() == size_t(kRuns) &&
                     toolGrowth.values.size() == size_t(kRuns) && windowPush.max() < kTargetKiB &&
                     toolGrowth.max() < kTargetKiB;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--window") == 0) {
        QApplication app(argc, argv);
        return windowOnce(quint16(QByteArray(argv[2]).toUInt()), quint16(QByteArray(argv[3]).toUInt()));
    }
    QCoreApplication app(argc, argv);
    return runAll();
}
