#include "support/uploadfixture.h"

#include "core/utils.h"
#include "sim/simlog.h"

#include <QFile>
#include <QTimer>

void FileEventRecorder::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    FileSocket *fs = FileSocket::shareInstance();
    events.append({type, data, fs->currentIns});
    idle = false;
    // Looked at once the client has finished the step that reported, as a window would.
    QTimer::singleShot(0, this, [this, fs] {
        if (fs->currentIns == -1)
            idle = true;
    });
    if (onEvent)
        onEvent(type);
}

void FileEventRecorder::getProgressOfFile(float value)
{
    progress.append(value);
    if (onProgress)
        onProgress(value);
}

QList<qint64> FileEventRecorder::types() const
{
    QList<qint64> out;
    for (const Event &e : events)
        out.append(e.type);
    return out;
}

QList<qint64> FileEventRecorder::outcomes() const
{
    QList<qint64> out;
    for (const Event &e : events) {
        if (e.type == FileUploaded || e.type == UploadFailed || e.type == ListSent || e.type == FileChannelLost
            || e.type == AckTimedOut)
            out.append(e.type);
    }
    return out;
}

QList<fileInfo> FileEventRecorder::uploaded() const
{
    QList<fileInfo> out;
    for (const Event &e : events) {
        if (e.type == FileUploaded && e.data)
            out.append(*e.data);
    }
    return out;
}

void FileEventRecorder::clear()
{
    events.clear();
    progress.clear();
    idle = false;
    onEvent = nullptr;
    onProgress = nullptr;
}

bool SimFileChannel::start()
{
    config.quiet = true;
    SimLog::setQuiet(true);
    server = std::make_unique<SimFileServer>(&state, &config);
    QString error;
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    pinFileChannel(server->port());
    return true;
}

FileSocket *resetFileSocket(FileEventRecorder *recorder)
{
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    fs->delegate = recorder;
    recorder->clear();
    return fs;
}

void pinFileChannel(quint16 port)
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedFilePort = port;
}

QString writeFakeFfmpeg(const QString &dir, const QString &body)
{
    const QString path = dir + QStringLiteral("/ffmpeg");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "src=; out=; prev=\n"
                               "for a in \"$@\"; do\n"
                               "  [ \"$prev\" = -i ] && src=$a\n"
                               "  prev=$a; out=$a\n"
                               "done\n")
        + body + QLatin1Char('\n');
    f.write(script.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool writePatternFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(65536, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(block.size(), size - done);
        for (qint64 i = 0; i < n; ++i)
            block[i] = char(((done + i) * 7 + (done + i) / 251) & 0xff);
        if (f.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

fileTransInfo jobOf(const QStringList &paths)
{
    fileTransInfo job(1, QString());
    job.prepareForTransform(paths);
    return job;
}
