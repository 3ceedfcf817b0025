// What x264's presets would buy: the time of a video's conversion with the argument list uploads
// use (Transcoder::arguments), as it is (x264's default, medium) and with "-preset faster" and
// "-preset veryfast" added, and the picture's quality (SSIM, ffmpeg's ssim filter, against the
// source scaled the same way), for three kinds of content at the frame size and bit rate of every
// model. A preset earns its place in the argument list only if it is at least 20% faster with an
// SSIM within 0.002 of medium's in every cell.
//
//   bench_presets [--rounds N]    N timed conversions of each (default 3), interleaved
#include "upload/transcoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSeconds = 10;
constexpr double kFaster = 0.8;      // at most this much of medium's time
constexpr double kSsimSlack = 0.002; // at most this much below medium's SSIM

struct Content
{
    const char *name;
    QString source; // lavfi graph
};

struct Model
{
    const char *size;
    const char *rate;
};

const Model kModels[] = {{"512", "1.5M"}, {"720", "1.5M"}, {"720", "2M"}, {"768", "1.5M"}, {"1024", "1.5M"}};
const char *const kPresets[] = {"medium", "faster", "veryfast"};

QList<Content> contents()
{
    const QString frame = QStringLiteral("size=1280x720:rate=24");
    return {{"testsrc2", QStringLiteral("testsrc2=%1").arg(frame)},
            {"mandelbrot", QStringLiteral("mandelbrot=%1").arg(frame)},
            // Grain that changes with every frame, as a dim room gives a phone's camera.
            {"noisy", QStringLiteral("testsrc2=%1,noise=alls=40:allf=t+u").arg(frame)}};
}

bool ffmpeg(const QStringList &args, QByteArray *errors = nullptr)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode() == 0;
}

// The upload's own argument list for a video, with a preset added after the codec (none for medium).
QStringList conversionArguments(const QString &source, const Model &m, const QString &preset, const QString &out)
{
    QStringList args =
        Transcoder::arguments(true, source, QStringLiteral("%1x%1").arg(m.size), QString::fromLatin1(m.rate), out);
    if (preset != QLatin1String("medium")) {
        const qsizetype codec = args.indexOf(QStringLiteral("libx264"));
        args.insert(codec + 1, preset);
        args.insert(codec + 1, QStringLiteral("-preset"));
    }
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args;
}

// SSIM "All" of `converted` against `source` scaled to the same frame and range.
double ssimOf(const QString &converted, const QString &source, const Model &m)
{
    QByteArray said;
    const QString graph = QStringLiteral("[1:v]scale=%1:%1,format=yuvj420p[ref];[0:v]format=yuvj420p[out];"
                                         "[out][ref]ssim")
                              .arg(m.size);
    if (!ffmpeg({"-v", "info", "-nostats", "-i", converted, "-i", source, "-lavfi", graph, "-f", "null", "-"}, &said))
        return -1;
    static const QRegularExpression all(QStringLiteral("SSIM .* All:([0-9.]+)"));
    const QRegularExpressionMatch match = all.match(QString::fromUtf8(said));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Cell
{
    double seconds = 0, min = 0, max = 0, ssim = 0;
    qint64 bytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    int rounds = 3;
    if (args.size() == 2 && args.at(0) == QLatin1String("--rounds") && args.at(1).toInt() > 0)
        rounds = qMin(args.at(1).toInt(), 20);
    else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_presets [--rounds N]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("x264 presets for the upload's conversion of a %d s 1280x720 video (24 frames a second), "
                "median (min to max) of %d runs;\nratio: of medium's time; SSIM against the source scaled the "
                "same way, and its difference to medium's\n\n",
                kSeconds, rounds);
    std::printf("%-10s %-10s %-8s %22s %6s %8s %8s %9s\n", "content", "frame", "preset", "seconds", "ratio", "SSIM",
                "dSSIM", "KiB");
    bool qualifies[3] = {true, true, true};
    for (const Content &c : contents()) {
        // The source, made once, at the quality a phone's video has. SSIM is taken against it as it
        // decodes, so its own losses do not count.
        const QString source = dir.filePath(QStringLiteral("%1.mp4").arg(c.name));
        if (!ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", c.source, "-t", QString::number(kSeconds), "-c:v",
                     "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", source})) {
            std::fprintf(stderr, "bench_presets: ffmpeg could not make the %s source\n", c.name);
            return 1;
        }
        for (const Model &m : kModels) {
            Cell cells[3];
            QList<double> times[3];
            for (int r = 0; r < rounds; ++r) {
                for (int k = 0; k < 3; ++k) {
                    // Each round in another order, so that a machine that gets busier favours none.
                    const int p = (k + r) % 3;
                    const QString out = dir.filePath(QStringLiteral("out-%1.mp4").arg(kPresets[p]));
                    QFile::remove(out);
                    QElapsedTimer clock;
                    clock.start();
                    if (!ffmpeg(conversionArguments(source, m, QString::fromLatin1(kPresets[p]), out))) {
                        std::fprintf(stderr, "bench_presets: the %s conversion failed\n", kPresets[p]);
                        return 1;
                    }
                    times[p] << clock.nsecsElapsed() / 1e9;
                }
            }
            for (int p = 0; p < 3; ++p) {
                const QString out = dir.filePath(QStringLiteral("out-%1.mp4").arg(kPresets[p]));
                cells[p].seconds = median(times[p]);
                cells[p].min = *std::min_element(times[p].begin(), times[p].end());
                cells[p].max = *std::max_element(times[p].begin(), times[p].end());
                cells[p].ssim = ssimOf(out, source, m);
                cells[p].bytes = QFile(out).size();
                if (cells[p].ssim < 0) {
                    std::fprintf(stderr, "bench_presets: no SSIM for %s\n", qPrintable(out));
                    return 1;
                }
            }
            for (int p = 0; p < 3; ++p) {
                const double ratio = cells[p].seconds / cells[0].seconds;
                const double delta = cells[p].ssim - cells[0].ssim;
                if (p > 0 && (ratio > kFaster || delta < -kSsimSlack))
                    qualifies[p] = false;
                const QString seconds = QStringLiteral("%1 (%2 to %3)")
                                            .arg(cells[p].seconds, 0, 'f', 2)
                                            .arg(cells[p].min, 0, 'f', 2)
                                            .arg(cells[p].max, 0, 'f', 2);
                std::printf("%-10s %-10s %-8s %22s %6.2f %8.4f %+8.4f %9lld\n", c.name,
                            qPrintable(QStringLiteral("%1/%2").arg(m.size, m.rate)), kPresets[p], qPrintable(seconds),
                            ratio, cells[p].ssim, delta, cells[p].bytes / 1024);
            }
            std::fflush(stdout);
        }
    }
    const char *chosen = qualifies[2] ? "veryfast" : qualifies[1] ? "faster" : nullptr;
    std::printf("\n%s\n", chosen ? qPrintable(QStringLiteral("-preset %1 qualifies in every cell").arg(chosen))
                                 : "no preset is 20% faster with an SSIM within 0.002 of medium's in every cell: "
                                   "the argument list keeps x264's default");
    return 0;
}
