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

// Records what the file channel reports. `idle` turns true once a report has been handled and the
// client is idle afterwards: the job (or play-list send) is over.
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

    QList<qint64> types() const;
    // Only the outcomes: FileUploaded, UploadFailed, ListSent, FileChannelLost, AckTimedOut.
    QList<qint64> outcomes() const;
    QList<fileInfo> uploaded() const;
    void clear();

    QList<Event> events;
    QList<float> progress;
    bool idle = false;
    std::function<void(qint64 type)> onEvent; // called during each report, after it is recorded
    std::function<void(float progress)> onProgress;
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
// after those are set. The default copies the input to the output.
QString writeFakeFfmpeg(const QString &dir, const QString &body = QStringLiteral("cp \"$src\" \"$out\""));

// A file of `size` bytes of a repeating, position-dependent pattern.
bool writePatternFile(const QString &path, qint64 size);
QByteArray readWholeFile(const QString &path);

// A job of the given files, vetted against an empty list.
fileTransInfo jobOf(const QStringList &paths);
