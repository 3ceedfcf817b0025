// The window's speed: start-up, the longest stall of its event loop while files are uploaded, and
// how long a full play-list takes to load and show. Offscreen, against the simulator in a process
// of its own.
//
//   bench_window                         runs everything and prints the figures
//   bench_window --startup               (internal) one start of the window in a fresh process
//   bench_window --stall PORT FILE       (internal) a 256 MiB upload with the window open
//   bench_window --transcode PORT FILE   (internal) a transcoded upload with the window open
#include "bench/benchsupport.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/userdefaults.h"
#include "ui/playlist/playlisttableview.h"
#include "ui/playlist/showplaylistviewcontroller.h"
#include "ui/window/masterwindowcontroller.h"
#include "ui/window/viewcontroller.h"
#include "upload/filesocket.h"
#include "upload/playlistmodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

using BenchSupport::MiB;

// Milliseconds since this process was started by the system (not since main()).
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Field 22 (starttime, in clock ticks since boot) follows the command name in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void quietLog()
{
    Log::installSink([](const QString &) {});
}

// --- child: one start, the way app/main.cpp starts ---

int startupOnce()
{
    const double beforeApp = msSinceProcessStart();
    Localize::install(QLocale(QLocale::English));
    auto *window = new MasterWindowController;
    window->show();
    QTimer::singleShot(0, window, [window, beforeApp] {
        // The event loop has run once after show(): the window is up and idle.
        const double shown = msSinceProcessStart();
        QElapsedTimer block;
        block.start();
        window->applicationDidFinishLaunching();
        const double blocked = double(block.nsecsElapsed()) / 1e6;
        std::printf("beforeApp %.1f shown %.1f block %.1f\n", beforeApp, shown, blocked);
        qApp->quit();
    });
    return qApp->exec();
}

// The lateness of a 5 ms repeating timer: how long the loop could not answer.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            worst = std::max(worst, now - m_last - 5.0);
            m_last = now;
            ++ticks;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double worst = 0;
    qint64 ticks = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
};

struct WindowUnderTest
{
    MasterWindowController window;
    ViewController *vc = window.viewController();
    WindowUnderTest()
    {
        window.show();
        vc->findChild<QPushButton *>(QStringLiteral("btnPlayList"))->click();
    }
};

void pinFiles(quint16 port)
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedFilePort = port;
}

bool finished(qint64 type)
{
    return type == FileUploaded || type == UploadFailed || type == FileChannelLost || type == AckTimedOut;
}

// The window stays the file channel's delegate; this one only watches for the end.
class EndWatch : public FileSocketDelegate
{
public:
    explicit EndWatch(FileSocketDelegate *window) : m_window(window) {}
    qint64 event = 0;
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override
    {
        m_window->FileSokcetdealWithRecvData(data, type);
        if (finished(type)) {
            event = type;
            QTimer::singleShot(100, qApp, [] { qApp->quit(); });
        }
    }
    void getProgressOfFile(float progress) override { m_window->getProgressOfFile(progress); }

private:
    FileSocketDelegate *m_window;
};

// --- child: a 256 MiB work file through the file channel, the window showing its progress ---

int stallOnce(quint16 port, const QString &file)
{
    quietLog();
    WindowUnderTest w;
    pinFiles(port);
    FileSocket *fs = FileSocket::shareInstance();
    EndWatch watch(w.vc);
    fs->delegate = &watch;
    fileTransInfo job(1, QString());
    job.fileInfoArray.append(fileInfo::initWithName(QStringLiteral("bench.mp4"), MediaVideo, file));
    fs->fileTransInfo = job;
    fs->fileCount = 1;
    fs->setfileInfoForUpload(0);
    fs->filePath = file;
    fs->currentIns = UploadFile;
    w.vc->showPlaylistViewController->setProgressShown(true);
    StallMeter meter;
    QElapsedTimer timer;
    QTimer::singleShot(50, qApp, [&] {
        meter.start();
        timer.start();
        fs->connectFileServer();
    });
    qApp->exec();
    std::printf("event %lld seconds %.3f stall %.2f ticks %lld\n", qint64(watch.event),
                double(timer.nsecsElapsed()) / 1e9, meter.worst, meter.ticks);
    return watch.event == FileUploaded ? 0 : 1;
}

// --- child: a video transcoded by ffmpeg and uploaded, started as the play-list screen starts it ---

int transcodeOnce(quint16 port, const QString &video)
{
    quietLog();
    WindowUnderTest w;
    pinFiles(port);
    Utils::shareInstance()->deviceInfo = DeviceInfo::fromDeviceName(QStringLiteral("bench_65z_01"));
    FileSocket *fs = FileSocket::shareInstance();
    EndWatch watch(w.vc);
    fs->delegate = &watch;
    StallMeter meter;
    QElapsedTimer timer;
    QTimer::singleShot(50, qApp, [&] {
        meter.start();
        timer.start();
        w.vc->showPlaylistViewController->uploadFiles({video});
    });
    qApp->exec();
    std::printf("event %lld seconds %.3f stall %.2f ticks %lld\n", qint64(watch.event),
                double(timer.nsecsElapsed()) / 1e9, meter.worst, meter.ticks);
    return watch.event == FileUploaded ? 0 : 1;
}

// --- in the parent: a full list loaded and drawn ---

double listLoadMs(int entries)
{
    quietLog();
    WindowUnderTest w;
    ShowPlaylistViewController *screen = w.vc->showPlaylistViewController;
    QString text;
    for (int i = 0; i < entries; ++i)
        text += QStringLiteral("clip_%1_with_a_longer_name.mp4,%2.5M,%3,\r\n").arg(i).arg(i % 90).arg(i % 7);
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        screen->contentArray->clear();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        screen->contentArray->analyzeListString(text);
        screen->findChild<PlaylistTableView *>(QStringLiteral("playList"))->viewport()->repaint();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return screen->itemCount() == entries ? best : -1;
}

QByteArray runChild(const QStringList &args, const QString &documents)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), documents);
    // A conversion cache of the run's own, never a person's.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), documents + QStringLiteral("-cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput().trimmed();
}

double field(const QByteArray &line, const char *name)
{
    const QList<QByteArray> f = line.split(' ');
    const qsizetype i = f.indexOf(QByteArray(name));
    return i >= 0 && i + 1 < f.size() ? f.at(i + 1).toDouble() : -1;
}

int runAll()
{
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QDir(shm).exists() ? shm + QStringLiteral("/veltrane-bench-XXXXXX") : QString());
    if (!dir.isValid())
        return 1;
    const QString work = dir.filePath(QStringLiteral("work256.mp4"));
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    const QString docs = dir.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    QDir().mkpath(dir.filePath(QStringLiteral("store")));
    if (!BenchSupport::writeFile(work, 256 * MiB))
        return 1;
    // Ten seconds of a moving test picture, for a transcoding of a realistic length.
    const int ff =
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc=duration=10:size=1280x720:rate=25"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), video});
    const bool haveVideo = ff == 0 && QFile::exists(video);

    QProcess sim;
    const quint16 port = BenchSupport::startSimulator(sim, dir.filePath(QStringLiteral("store")));
    if (port == 0)
        return 1;

    double bestShown = 1e9, bestBlock = 1e9;
    for (int round = 0; round < 5; ++round) {
        const QByteArray r = runChild({QStringLiteral("--startup")}, docs);
        if (r.isEmpty())
            return 1;
        bestShown = std::min(bestShown, field(r, "shown"));
        bestBlock = std::min(bestBlock, field(r, "block"));
    }
    double worstStall = 0, seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        const QByteArray r = runChild({QStringLiteral("--stall"), QString::number(port), work}, docs);
        if (r.isEmpty())
            return 1;
        worstStall = std::max(worstStall, field(r, "stall"));
        seconds = std::min(seconds, field(r, "seconds"));
    }
    double transcodeStall = -1, transcodeSeconds = -1;
    if (haveVideo) {
        const QByteArray r = runChild({QStringLiteral("--transcode"), QString::number(port), video}, docs);
        // A failed transcoded upload is a failed run, not a skipped measurement.
        if (r.isEmpty())
            return 1;
        transcodeStall = field(r, "stall");
        transcodeSeconds = field(r, "seconds");
    }
    sim.kill();
    sim.waitForFinished();
    const double list = listLoadMs(255);

    std::printf("start-up of the window, offscreen (best of 5):\n");
    std::printf("  process start to window shown and idle   %7.1f ms  (target within 1000 ms)\n", bestShown);
    std::printf("  then the launch block                    %7.1f ms  (1000 ms by design)\n", bestBlock);
    std::printf("event loop with the window open, 5 ms timer lateness (worst of 3 rounds):\n");
    std::printf("  256 MiB upload, %.0f MB/s              %7.2f ms  (target at most 16 ms)\n",
                256.0 * MiB / 1e6 / seconds, worstStall);
    if (transcodeStall >= 0)
        std::printf("  10 s video transcoded and uploaded (%.1f s) %5.2f ms  (target at most 16 ms)\n",
                    transcodeSeconds, transcodeStall);
    else
        std::printf("  transcoded upload: skipped (no ffmpeg to make the test video)\n");
    std::printf("a play-list of 255 entries loaded and drawn (best of 20) %5.2f ms  (target within 16 ms)\n", list);
    const bool met = bestShown <= 1000 && worstStall <= 16 && (transcodeStall < 0 || transcodeStall <= 16) &&
                     list >= 0 && list <= 16;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--startup"))
        return startupOnce();
    if (args.size() == 4 && args.at(1) == QLatin1String("--stall"))
        return stallOnce(quint16(args.at(2).toUInt()), args.at(3));
    if (args.size() == 4 && args.at(1) == QLatin1String("--transcode"))
        return transcodeOnce(quint16(args.at(2).toUInt()), args.at(3));
    return runAll();
}
