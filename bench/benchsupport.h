#pragma once

// What the benchmarks share: a simulator in a process of its own, work files, peak memory.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace BenchSupport {

constexpr qint64 MiB = 1024 * 1024;

// Starts veltrane-devicesim (next to the benchmarks' folder) on ports the system picks, keeping
// received files in `store`, with `extra` options (faults); returns its file channel's port, 0 when
// it did not start.
inline quint16 startSimulator(QProcess &sim, const QString &store, quint16 *controlPort = nullptr,
                              const QStringList &extra = {})
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/veltrane-devicesim");
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(path, QStringList{QStringLiteral("--file-port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                                QStringLiteral("0"), QStringLiteral("--quiet"), QStringLiteral("--store"), store} +
                        extra);
    quint16 file = 0;
    QElapsedTimer wait;
    wait.start();
    while (file == 0 && wait.elapsed() < 10000 && sim.waitForReadyRead(1000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("file-port "))
                file = quint16(line.mid(10).toUInt());
            else if (line.startsWith("control-port ") && controlPort)
                *controlPort = quint16(line.mid(13).toUInt());
        }
    }
    if (file == 0)
        std::fprintf(stderr, "the simulator (%s) did not start\n", qPrintable(path));
    return file;
}

// A file of `size` bytes of a repeating pattern.
inline bool writeFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(MiB, Qt::Uninitialized);
    for (qint64 i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + i / 4093) & 0xff);
    for (qint64 done = 0; done < size; done += block.size())
        if (f.write(block) != block.size())
            return false;
    return true;
}

// A field of /proc/self/status in KiB (VmHWM: the peak, VmRSS: now); -1 where there is none.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline bool writeScript(const QString &path, const char *script)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(script);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The stand-in for ffmpeg, so that a figure is the program's and not ffmpeg's: the picked file
// (after -i) copied to the work file (the last argument). Beside it the stand-in for ffprobe, which
// finds a picture in every file. Returns the stand-in's path, empty when it could not be written.
inline QString writeFfmpegStandIn(const QString &dir)
{
    const QString path = dir + QStringLiteral("/ffmpeg-stand-in");
    const bool written = writeScript(path, "#!/bin/sh\n"
                                           "src=; out=; prev=\n"
                                           "for a in \"$@\"; do\n"
                                           "  [ \"$prev\" = -i ] && src=$a\n"
                                           "  prev=$a; out=$a\n"
                                           "done\n"
                                           "exec cp \"$src\" \"$out\"\n") &&
                         writeScript(dir + QStringLiteral("/ffprobe"),
                                     "#!/bin/sh\n"
                                     "printf '[STREAM]\\ncodec_type=video\\nwidth=64\\nheight=64\\n[/STREAM]\\n"
                                     "[FORMAT]\\nformat_name=png_pipe\\n[/FORMAT]\\n'\n");
    return written ? path : QString();
}

} // namespace BenchSupport
