/*
 * Lets upload tests drive the shared file channel client against an in-process simulator and look
 * at what it reported. SimFileChannel::start listens and pins the client to the port;
 * resetFileSocket then attaches a FileEventRecorder, which stores each report and keeps `idle`
 * current for tests that wait. The rest supplies the surroundings: shell scripts standing in for
 * ffmpeg and ffprobe, checks on their processes, pattern files, and texts for comparing job
 * summaries.
 */
#include "support/uploadfixture.h"

#include "core/utils.h"
#include "sim/simlog.h"

#include <QFile>
#include <QFileInfo>

void FileEventRecorder::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    events.append({type, data, FileSocket::shareInstance()->currentIns});
    // Outside a job, the outcome of a play-list send (or of a job refused up front) ends the work.
    if (!m_inJob && (type == ListSent || type == UploadFailed || type == FileChannelLost))
        idle = true;
    // Called last, so the handler already finds the event stored and `idle` up to date.
    if (onEvent)
        onEvent(type);
}

void FileEventRecorder::getProgressOfFile(float value)
{
    progress.append(value);
    if (onProgress)
        onProgress(value);
}

void FileEventRecorder::fileJobStarted(qint64 fileCount)
{
    jobStarts.append(fileCount);
    m_inJob = true;
    // From here until fileJobEnded, a failed file or a lost channel is recorded but does not set
    // `idle`, since the job may still have files to go through.
    idle = false;
}

void FileEventRecorder::fileStarted(qint64 index, qint64 count, const QString &name)
{
    fileStarts.append(QStringLiteral("%1/%2 %3").arg(index).arg(count).arg(name));
}

void FileEventRecorder::transcodeProgress(qint64, double fraction)
{
    transcodeFractions.append(fraction);
    if (onTranscodeProgress)
        onTranscodeProgress(fraction);
}

void FileEventRecorder::fileJobEnded(const FileJobSummary &summary)
{
    jobEnds.append(summary);
    m_inJob = false;
    idle = true;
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
        if (e.type == FileUploaded || e.type == UploadFailed || e.type == ListSent || e.type == FileChannelLost ||
            e.type == AckTimedOut)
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
    jobStarts.clear();
    fileStarts.clear();
    transcodeFractions.clear();
    jobEnds.clear();
    idle = false;
    m_inJob = false;
    // The handlers go as well, so a test sets them after clear() or resetFileSocket(), not before.
    onEvent = nullptr;
    onProgress = nullptr;
    onTranscodeProgress = nullptr;
}

bool SimFileChannel::start()
{
    config.quiet = true;
    SimLog::setQuiet(true);
    // The server is given pointers to `state` and `config`; both are declared before it in the
    // struct and so outlive it.
    server = std::make_unique<SimFileServer>(&state, &config);
    QString error;
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Possible only after listen(), because port 0 leaves the choice to the system.
    pinFileChannel(server->port());
    return true;
}

FileSocket *resetFileSocket(FileEventRecorder *recorder)
{
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    fs->delegate = recorder;
    // Clearing comes last, so anything this recorder was told during the reset does not show up in
    // the test.
    recorder->clear();
    return fs;
}

void pinFileChannel(quint16 port)
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedFilePort = port;
}

namespace {

bool writeScript(const QString &path, const QString &script)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(script.toUtf8());
    // Closed before the script is made executable and run: Linux refuses to execute a file that is
    // still open for writing.
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString writeFakeFfmpeg(const QString &dir, const QString &body)
{
    const QString path = dir + QStringLiteral("/ffmpeg");
    // With "-i a.mov -y b.mp4" the loop leaves src=a.mov and out=b.mp4: `out` is overwritten by
    // each argument, so the last one stays. The loop does not shift, and `body` can still use
    // "$@".
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "src=; out=; prev=\n"
                                          "for a in \"$@\"; do\n"
                                          "  [ \"$prev\" = -i ] && src=$a\n"
                                          "  prev=$a; out=$a\n"
                                          "done\n") +
                           body + QLatin1Char('\n');
    if (!writeScript(path, script))
        return QString();
    // Its partner, unless the test has put one of its own there.
    if (!QFileInfo::exists(dir + QStringLiteral("/ffprobe")) && writeFakeFfprobe(dir).isEmpty())
        return QString();
    return path;
}

QString writeFakeFfprobe(const QString &dir, const QString &body)
{
    const QString path = dir + QStringLiteral("/ffprobe");
    const QString script =
        QStringLiteral("#!/bin/sh\n"
                       "src=; prev=\n"
                       "for a in \"$@\"; do\n"
                       "  [ \"$prev\" = -i ] && src=$a\n"
                       "  prev=$a\n"
                       "done\n") +
        (body.isEmpty() ? QStringLiteral("printf '[STREAM]\\ncodec_type=video\\nwidth=64\\nheight=64\\n"
                                         "[/STREAM]\\n[FORMAT]\\nformat_name=png_pipe\\n[/FORMAT]\\n'")
                        : body) +
        QLatin1Char('\n');
    return writeScript(path, script) ? path : QString();
}

QString writeSleepingFfmpeg(const QString &dir, const QString &pidFile, int seconds)
{
    // The id is written to a temporary name and then moved, so readPid() sees either no file or a
    // complete number. exec keeps the shell's process id, which makes the recorded id that of the
    // sleep itself.
    return writeFakeFfmpeg(
        dir, QStringLiteral("echo $$ > '%1.tmp' && mv '%1.tmp' '%1'\nexec sleep %2").arg(pidFile).arg(seconds));
}

qint64 readPid(const QString &pidFile)
{
    // A file that is not there yet reads as empty and converts to 0. Trimming drops the newline
    // echo added.
    return readWholeFile(pidFile).trimmed().toLongLong();
}

bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "PID (NAME) STATE ..."; the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    // In "812 (sleep) S 1" the last parenthesis is at 10, so the state letter is at 12, past the
    // blank. Z marks a process that has ended but has not been reaped by its parent.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

bool writePatternFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(65536, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(block.size(), size - done);
        // The byte depends on its offset in the file, not in the block: offset 300 gives 2100 + 1
        // = 2101, low byte 53. The division keeps the pattern from repeating every 256 bytes
        // (offset 0 gives 0, offset 256 gives 1), so data shifted by a whole 64 KiB block is
        // noticed.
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
    // An unreadable file and an empty one give the same result; check existence separately where
    // that matters.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

fileTransInfo jobOf(const QStringList &paths)
{
    fileTransInfo job(1, QString());
    job.prepareForTransform(paths);
    return job;
}

QString summaryText(const FileJobSummary &s)
{
    return QStringLiteral("files %1, acknowledged %2, failed %3, unreachable %4%5")
        .arg(s.files)
        .arg(s.acknowledged)
        .arg(s.failed)
        .arg(s.unreachable)
        .arg(s.cancelled ? QStringLiteral(", cancelled") : QString());
}

QStringList summaryTexts(const QList<FileJobSummary> &summaries)
{
    QStringList out;
    for (const FileJobSummary &s : summaries)
        out << summaryText(s);
    return out;
}
