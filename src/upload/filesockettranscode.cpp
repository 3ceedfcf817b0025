// FileSocket, converting the current file of a job into the work file (see filesocket.cpp).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "upload/transcoder.h"
#include "upload/workfolder.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>

void FileSocket::translateFile()
{
    Log::line(QStringLiteral("转码文件"));
    currentIns = TranscodeFile;
    if (!report(TranscodeStarted))
        return;
    if (fileType == MediaVideo || fileType == MediaPicture) {
        transcodeVideo(fileType == MediaVideo, fileOriPath);
        return;
    }
    // A vetted job holds only pictures and videos; anything else has nothing to convert it with.
    filePath.clear();
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] { onTranscodeFinished(false, QStringLiteral("its media type %1 cannot be converted").arg(fileType)); },
        Qt::QueuedConnection);
}

void FileSocket::transcodeVideo(bool isVideo, const QString &path)
{
    // Told before ffmpeg runs: it would only say that it exited with status 1.
    if (const QString folder = WorkFolder::unwritableFolder(); !folder.isEmpty()) {
        filePath.clear();
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, folder] {
                onTranscodeFinished(false, QStringLiteral("the folder %1 cannot be written").arg(folder),
                                    Localize::text("tip_FolderNotWritable").arg(folder));
            },
            Qt::QueuedConnection);
        return;
    }
    // The work file of this process, removed first: ffmpeg is not asked to overwrite.
    const QString out = QFileInfo(WorkFolder::workFile()).absoluteFilePath();
    Util->deleteFileWithPath(out);
    filePath = out;
    const DeviceInfo &device = Util->deviceInfo;
    const QString size = device.deviceResolution + QLatin1Char('x') + device.deviceResolution;
    // An absolute path never reads as one of ffmpeg's options ("-...") or protocols ("name:...").
    const QString source = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    const WorkFolder::Input input = WorkFolder::plainInput(source);
    const QPointer<QObject> context(m_context.get());
    if (input.path.isEmpty() && !source.isEmpty()) {
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                onTranscodeFinished(false,
                                    QStringLiteral("its name has a \"%\" and no plain-named link to it can be made"));
            },
            Qt::QueuedConnection);
        return;
    }
    Transcoder::Run run;
    run.program = Transcoder::findFfmpeg();
    run.arguments = Transcoder::arguments(isVideo, input.path, size, device.deviceRate, out);
    run.workingDirectory = input.workingDirectory;
    // A looped picture's input has no length; the cut of the output is the measure.
    run.knownDuration = isVideo ? 0 : Transcoder::kPictureSeconds;
    // Whatever the picked file's name promises, only a picture or a video gets as far as ffmpeg.
    Transcoder::Probe probe;
    probe.program = Transcoder::findFfprobe(run.program);
    probe.arguments = Transcoder::probeArguments(input.path);
    probe.timeoutMs = transcodeProbeMs;
    run.probe = probe;
    m_transcoder->watchdog = transcodeWatchdog;
    const QString picked = QFileInfo(path).fileName();
    m_transcoder->start(
        run,
        [this, context, picked](const Transcoder::Result &result) {
            if (!context)
                return;
            onTranscodeFinished(result.ok, result.reason,
                                result.unreadable ? Localize::text("tip_NotReadableMedia").arg(picked) : QString());
        },
        [this, context](double fraction) {
            if (context)
                onTranscodeProgress(fraction);
        });
}

void FileSocket::onTranscodeProgress(double fraction)
{
    if (!(fraction > m_transcodeReported))
        return;
    m_transcodeReported = qMin(fraction, 1.0);
    if (delegate)
        delegate->transcodeProgress(sendIndex, m_transcodeReported);
}

void FileSocket::onTranscodeFinished(bool ok, const QString &reason, const QString &shownReason)
{
    QString failure = reason;
    if (ok) {
        const QFileInfo work(filePath);
        if (!work.isFile())
            failure = QStringLiteral("ffmpeg left no work file");
        else if (work.size() == 0)
            failure = QStringLiteral("ffmpeg left an empty work file");
    }
    const quint64 epoch = m_epoch;
    // Its last progress line rarely reads exactly the whole length.
    if (failure.isEmpty())
        onTranscodeProgress(1.0);
    if (epoch != m_epoch || !report(TranscodeFinished))
        return;
    if (!failure.isEmpty()) {
        // Sending what a failed conversion left would put a broken entry on the device.
        Log::line(QStringLiteral("Transcoding %1 failed (%2); the file is not sent").arg(fileName, failure));
        countFile(FileOutcome::Failed);
        if (fail(UploadFailed,
                 shownReason.isEmpty() ? QStringLiteral("transcoding failed: %1").arg(failure) : shownReason))
            goOnWithNextFile();
        return;
    }
    currentIns = UploadFile;
    m_headerWritten = false;
    connectFileServer();
}
