#pragma once

#include "sim/simconfig.h"
#include "sim/simfileserver.h"
#include "sim/simstate.h"
#include "upload/filesocket.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Records what the file channel reports. `idle` turns true when the client says the work is over:
// a job with fileJobEnded, a play-list send with its one outcome.
class FileEventRecorder : public QObject, public FileSocketDelegate
{
public:
    struct Event
    {
        qint64 type;
        std::optional<fileInfo> data;
        qint64 currentIns; // as the delegate saw it during the report
    };

    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override;
    void fileJobStarted(qint64 fileCount) override;
    void fileStarted(qint64 index, qint64 count, const QString &name) override;
    void transcodeProgress(qint64 index, double fraction) override;
    void fileJobEnded(const FileJobSummary &summary) override;

    QList<qint64> types() const;
    // Only the outcomes: FileUploaded, UploadFailed, ListSent, FileChannelLost, AckTimedOut.
    QList<qint64> outcomes() const;
    QList<fileInfo> uploaded() const;
    void clear();

    QList<Event> events;
    QList<float> progress;
    QList<qint64> jobStarts;          // the file count of each fileJobStarted
    QStringList fileStarts;           // "index/count name" of each fileStarted
    QList<double> transcodeFractions; // of every transcodeProgress
    QList<FileJobSummary> jobEnds;
    bool idle = false;
    std::function<void(qint64 type)> onEvent; // called during each report, after it is recorded
    std::function<void(float progress)> onProgress;
    std::function<void(double fraction)> onTranscodeProgress;

private:
    bool m_inJob = false;
};

// The device's file channel in-process, on a port the system picks, with the file channel client
// pinned to it, reset and reporting to `recorder`.
struct SimFileChannel
{
    SimState state;
    SimConfig config;
    std::unique_ptr<SimFileServer> server;

    bool start(); // listens and pins the client to it
};

// Resets the shared client and makes `recorder` its delegate.
FileSocket *resetFileSocket(FileEventRecorder *recorder);
// Pins the client to 127.0.0.1 and the port.
void pinFileChannel(quint16 port);

// Writes an executable stand-in for ffmpeg named "ffmpeg" into `dir` and returns its path. The
// script sees ffmpeg's arguments with $src the input (after -i) and $out the last one; `body` runs
// after those are set. The default copies the input to the output. Unless `dir` has an "ffprobe"
// already, the stand-in of writeFakeFfprobe with its default answer goes beside it.
QString writeFakeFfmpeg(const QString &dir, const QString &body = QStringLiteral("cp \"$src\" \"$out\""));
// Writes a stand-in for ffprobe named "ffprobe" into `dir`: `body` runs with $src its input (after
// -i); empty, it answers that the input is a 64x64 picture.
QString writeFakeFfprobe(const QString &dir, const QString &body = QString());

// A stand-in for ffmpeg that writes its process id to `pidFile` and then sleeps for `seconds`
// (the same process: it execs sleep).
QString writeSleepingFfmpeg(const QString &dir, const QString &pidFile, int seconds = 30);
// The process id a sleeping stand-in wrote; 0 until it has.
qint64 readPid(const QString &pidFile);
// True once the process is gone (or only a zombie is left of it).
bool processEnded(qint64 pid);

// A file of `size` bytes of a repeating, position-dependent pattern.
bool writePatternFile(const QString &path, qint64 size);
QByteArray readWholeFile(const QString &path);

// "files F, acknowledged A, failed X, unreachable U" and ", cancelled", for comparisons.
QString summaryText(const FileJobSummary &summary);
QStringList summaryTexts(const QList<FileJobSummary> &summaries);

// A job of the given files, vetted against an empty list.
fileTransInfo jobOf(const QStringList &paths);
