// How long a person waits to hear that a file is no picture or video: veltrane-cli uploads a text
// file named like a picture to the simulator (a process of its own, over loopback) and is timed
// from its start to its exit with the refusal. In the same run, as references: the tool refusing
// a missing file before it reaches the device (what a run of the tool costs at the least), and
// the tool uploading a real picture of the same name (ffprobe, ffmpeg and the transfer).
//
//   bench_refusal       runs everything and prints the figures
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 7;
constexpr double kTargetSeconds = 2.0;

struct Figures
{
    double median = 0, min = 0, max = 0;
};

Figures figuresOf(QList<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return {seconds.at(seconds.size() / 2), seconds.first(), seconds.last()};
}

// One run of the tool; its time in seconds, or -1 when it did not end with `exitCode`.
double timedUpload(const QStringList &pin, const QString &file, const QString &documents, int exitCode)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), documents);
    // The picture is converted in every run, as a first upload of it is.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), documents + QStringLiteral("-cache"));
    env.insert(QStringLiteral("VELTRANE_CACHE_BYTES"), QStringLiteral("0"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.remove(QStringLiteral("VELTRANE_PASSWORD"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/veltrane-cli"),
               pin +
                   QStringList{QStringLiteral("--name"), QStringLiteral("Dev_50z_01"), QStringLiteral("upload"), file});
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != exitCode) {
        std::fprintf(stderr, "bench_refusal: the upload of %s ended otherwise (status %d):\n%s\n", qPrintable(file),
                     tool.exitCode(), tool.readAll().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    const QString documents = dir.filePath(QStringLiteral("documents"));
    QDir().mkpath(store);
    const QString fake = dir.filePath(QStringLiteral("fake/notes.jpg"));
    const QString real = dir.filePath(QStringLiteral("real.jpg"));
    QDir().mkpath(QFileInfo(fake).path());
    QFile text(fake);
    if (!text.open(QIODevice::WriteOnly) || text.write("these are notes, not a picture\n") < 0) {
        std::fprintf(stderr, "bench_refusal: cannot write %s\n", qPrintable(fake));
        return 1;
    }
    text.close();
    if (QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480",
                                                     "-frames:v", "1", real}) != 0) {
        std::fprintf(stderr, "bench_refusal: ffmpeg could not make the picture\n");
        return 1;
    }
    QProcess sim;
    quint16 controlPort = 0;
    const quint16 filePort = BenchSupport::startSimulator(sim, store, &controlPort);
    if (filePort == 0 || controlPort == 0)
        return 1;
    const QStringList pin = {QStringLiteral("--device"),       QStringLiteral("127.0.0.1"),
                             QStringLiteral("--control-port"), QString::number(controlPort),
                             QStringLiteral("--file-port"),    QString::number(filePort)};

    QList<double> refused, missing, uploaded;
    for (int round = 0; round < kRounds; ++round) {
        const double r = timedUpload(pin, fake, documents, 1);
        const double m = timedUpload(pin, dir.filePath(QStringLiteral("missing.jpg")), documents, 1);
        // A name of its own each time: the device's list refuses a name it has already.
        const QString copy = dir.filePath(QStringLiteral("photo%1.jpg").arg(round));
        QFile::copy(real, copy);
        const double u = timedUpload(pin, copy, documents, 0);
        if (r < 0 || m < 0 || u < 0)
            return 1;
        refused << r;
        missing << m;
        uploaded << u;
    }
    sim.kill();
    sim.waitForFinished(3000);

    const Figures f = figuresOf(refused), m = figuresOf(missing), u = figuresOf(uploaded);
    std::printf("veltrane-cli upload against veltrane-devicesim, start to exit, median (min to max) of %d runs:\n",
                kRounds);
    std::printf("  text named like a picture, refused  %6.3f s  (%.3f to %.3f)  (target within %.1f s)\n", f.median,
                f.min, f.max, kTargetSeconds);
    std::printf("  a missing file, refused at once      %6.3f s  (%.3f to %.3f)\n", m.median, m.min, m.max);
    std::printf("  a real 640x480 picture, uploaded     %6.3f s  (%.3f to %.3f)\n", u.median, u.min, u.max);
    const bool met = f.max <= kTargetSeconds;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
