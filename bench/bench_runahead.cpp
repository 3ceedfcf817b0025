// How long a person waits for a job of five 20-second 720p videos: veltrane-cli uploads them to the
// simulator (both real programs) and is timed from its start to its exit, once with each file
// converted in its turn (VELTRANE_RUN_AHEAD=0, the way it was) and once with the next file converted
// while one is sent. Over a link throttled to a Wi-Fi rate (tc's token bucket, 24 Mbit/s, on the
// loopback device of a private network namespace, with Wi-Fi's packet size of 1500 bytes), and over
// plain loopback. The conversion cache is
// off, so every run converts every file.
//
//   bench_runahead [--groups N]   N groups of three runs back to back, one way, the other and the
//                                 first again, in turns which is the outer one (default 5)
//
// It runs itself again inside a private network namespace of its own (unshare -rn, else unshare -n
// as root), so the throttle touches nothing else; where none can be made, it says so and stops.
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFiles = 5;
constexpr int kClipSeconds = 20;
constexpr double kThrottledTarget = 0.85;
constexpr char kInside[] = "VELTRANE_BENCH_IN_NETNS";
const QStringList kThrottle{"qdisc", "add",    "dev",   "lo",     "root",    "tbf",
                            "rate",  "24mbit", "burst", "32kbit", "latency", "400ms"};

struct Figures
{
    double median = 0, min = 0, max = 0;
};

Figures figuresOf(QList<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return {seconds.at(seconds.size() / 2), seconds.first(), seconds.last()};
}

int run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// Starts this program again inside a private network namespace; its exit status, or -1 when no
// namespace can be made here.
int inNamespace(const QStringList &args)
{
    for (const QString &mode : {QStringLiteral("-rn"), QStringLiteral("-n")}) {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {mode, QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            continue;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("unshare"), QStringList{mode, QCoreApplication::applicationFilePath()} + args);
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
    }
    return -1;
}

// Five different clips, as a phone makes them: 1280x720, 30 frames a second, H.264.
bool makeClips(const QString &dir, QStringList *clips)
{
    for (int i = 0; i < kFiles; ++i) {
        const QString clip = dir + QStringLiteral("/clip%1.mp4").arg(i + 1);
        const int rc = run(QStringLiteral("ffmpeg"),
                           {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=size=1280x720:rate=30:duration=%1").arg(kClipSeconds), "-vf",
                            QStringLiteral("hue=h=%1").arg(i * 72), "-c:v", "libx264", "-preset", "veryfast", "-crf",
                            "20", "-pix_fmt", "yuv420p", clip});
        if (rc != 0)
            return false;
        *clips << clip;
    }
    return true;
}

// One job by the tool against a fresh simulator: seconds from its start to its exit, or -1.
double timedJob(const QString &dir, const QStringList &clips, bool ahead, int runIndex)
{
    const QString tag = QStringLiteral("run%1-%2").arg(runIndex).arg(ahead ? "ahead" : "sequential");
    const QString store = dir + QStringLiteral("/store-") + tag;
    QDir().mkpath(store);
    QProcess sim;
    quint16 controlPort = 0;
    const quint16 filePort = BenchSupport::startSimulator(sim, store, &controlPort);
    if (filePort == 0 || controlPort == 0)
        return -1;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), dir + QStringLiteral("/documents"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache-") + tag);
    env.insert(QStringLiteral("VELTRANE_CACHE_BYTES"), QStringLiteral("0"));
    env.insert(QStringLiteral("VELTRANE_RUN_AHEAD"), ahead ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.remove(QStringLiteral("VELTRANE_PASSWORD"));
    env.remove(QStringLiteral("VELTRANE_FFMPEG"));
    tool.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/veltrane-cli"),
               QStringList{"--device", "127.0.0.1", "--control-port", QString::number(controlPort), "--file-port",
                           QString::number(filePort), "--name", "Dev_65H_01", "upload"} +
                   clips);
    const bool ended = tool.waitForFinished(600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    sim.kill();
    sim.waitForFinished(5000);
    const int sent = QDir(store).entryList({QStringLiteral("clip*.mp4")}, QDir::Files).size();
    if (!ended || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || sent != kFiles) {
        std::fprintf(stderr, "bench_runahead: the %s job ended otherwise (status %d, %d files sent):\n%s\n",
                     qPrintable(tag), tool.exitCode(), sent, tool.readAllStandardError().constData());
        return -1;
    }
    QDir(store).removeRecursively();
    return seconds;
}

struct Phase
{
    Figures sequential, ahead;
    // Of each group of three runs back to back (one way, the other, the first again), the ratio of
    // the two ways' means: a machine that others share gets busier and quieter by the minute, and
    // the group's outer runs take the same of that drift on both sides of the middle one.
    Figures ratio;
};

bool measure(const QString &dir, const QStringList &clips, int groups, Phase *phase)
{
    QList<double> sequential, ahead, ratios;
    for (int g = 0; g < groups; ++g) {
        // Which way is the outer one alternates, so that neither is always in the middle.
        const bool outerAhead = g % 2 != 0;
        double sums[2] = {0, 0}; // sequential, ahead
        int counts[2] = {0, 0};
        for (const bool runsAhead : {outerAhead, !outerAhead, outerAhead}) {
            const double s = timedJob(dir, clips, runsAhead, int(sequential.size() + ahead.size()));
            if (s < 0)
                return false;
            (runsAhead ? ahead : sequential) << s;
            sums[runsAhead] += s;
            ++counts[runsAhead];
            std::fprintf(stderr, "  group %d, %s: %.2f s\n", g + 1, runsAhead ? "next file ahead" : "each in its turn",
                         s);
        }
        ratios << (sums[1] / counts[1]) / (sums[0] / counts[0]);
    }
    phase->sequential = figuresOf(sequential);
    phase->ahead = figuresOf(ahead);
    phase->ratio = figuresOf(ratios);
    return true;
}

void print(const char *title, const Phase &p)
{
    std::printf("%s\n", title);
    std::printf("  each file converted in its turn   %6.2f s  (%.2f to %.2f)\n", p.sequential.median, p.sequential.min,
                p.sequential.max);
    std::printf("  the next file converted ahead     %6.2f s  (%.2f to %.2f)\n", p.ahead.median, p.ahead.min,
                p.ahead.max);
}

int inside(int groups)
{
    if (run(QStringLiteral("ip"), {"link", "set", "lo", "up"}) != 0) {
        std::fprintf(stderr, "bench_runahead: the namespace's loopback device does not come up\n");
        return 1;
    }
    QTemporaryDir dir;
    QStringList clips;
    if (!dir.isValid() || !makeClips(dir.path(), &clips)) {
        std::fprintf(stderr, "bench_runahead: ffmpeg could not make the clips\n");
        return 1;
    }
    QDir().mkpath(dir.filePath(QStringLiteral("documents")));
    std::printf(
        "veltrane-cli uploads %d clips of %d s, 1280x720, to veltrane-devicesim as a 720x720 model (2 Mbit/s), "
        "start to exit;\nmedian (min to max) of the runs of each way, and of the ratio of the two ways in each of %d "
        "groups of three runs back to back:\n",
        kFiles, kClipSeconds, groups);
    // Wi-Fi's packets: the token bucket's burst (4 KB) is far below loopback's packets of 64 KiB,
    // which it would drop.
    if (run(QStringLiteral("ip"), {"link", "set", "lo", "mtu", "1500"}) != 0 ||
        run(QStringLiteral("tc"), kThrottle) != 0) {
        std::printf("bench_runahead: skipped: tc cannot throttle the namespace's loopback device\n");
        return 0;
    }
    Phase throttled;
    if (!measure(dir.path(), clips, groups, &throttled))
        return 1;
    if (run(QStringLiteral("tc"), {"qdisc", "del", "dev", "lo", "root"}) != 0 ||
        run(QStringLiteral("ip"), {"link", "set", "lo", "mtu", "65536"}) != 0) {
        std::fprintf(stderr, "bench_runahead: the throttle cannot be taken off again\n");
        return 1;
    }
    Phase loopback;
    if (!measure(dir.path(), clips, groups, &loopback))
        return 1;
    print("over a link of 24 Mbit/s (tc tbf):", throttled);
    std::printf("  ratio in the groups              %6.2f  (%.2f to %.2f)  (target at most %.2f)\n",
                throttled.ratio.median, throttled.ratio.min, throttled.ratio.max, kThrottledTarget);
    print("over loopback:", loopback);
    std::printf("  ratio in the groups              %6.2f  (%.2f to %.2f)  (target at most 1.00)\n",
                loopback.ratio.median, loopback.ratio.min, loopback.ratio.max);
    const bool met = throttled.ratio.median <= kThrottledTarget && loopback.ratio.median <= 1.0;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int groups = 5;
    if (args.size() == 2 && args.at(0) == QLatin1String("--groups") && args.at(1).toInt() > 0)
        groups = qMin(args.at(1).toInt(), 30);
    else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_runahead [--groups N]\n");
        return 2;
    }
    if (qEnvironmentVariable(kInside) == QLatin1String("1"))
        return inside(groups);
    const int rc = inNamespace(args);
    if (rc < 0) {
        std::printf("bench_runahead: skipped: no private network namespace can be made here (unshare -rn and "
                    "unshare -n both failed)\n");
        return 0;
    }
    return rc;
}
