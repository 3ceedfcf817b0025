// FileSocket, converting the files of a job into work files: the current one, and the next one
// while the current one is sent (see filesocket.cpp).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "upload/conversioncache.h"
#include "upload/transcoder.h"
#include "upload/workfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

void FileSocket::translateFile()
{
    Log::line(QStringLiteral("转码文件"));
    currentIns = TranscodeFile;
    if (!report(TranscodeStarted))
        return;
    if (m_ahead && m_ahead->index() == sendIndex) {
        // Converted, or still converting, while the file before it was sent.
        std::unique_ptr<FileConversion> done = std::move(m_conversion);
        if (done) {
            done->stop();
            done.release()->deleteLater();
        }
        m_conversion = std::move(m_ahead);
        filePath = m_conversion->workFile();
        listenToConversion();
        return;
    }
    dropConversions();
    if (fileType == MediaVideo || fileType == MediaPicture) {
        transcodeVideo(fileType == MediaVideo, fileOriPath);
        return;
    }
    m_conversion = makeConversion(sendIndex, fileType, fileOriPath, false);
    filePath.clear();
    listenToConversion();
}

void FileSocket::transcodeVideo(bool isVideo, const QString &path)
{
    dropConversions();
    m_conversion = makeConversion(sendIndex, isVideo ? MediaVideo : MediaPicture, path, false);
    filePath = m_conversion->workFile();
    listenToConversion();
}

std::unique_ptr<FileConversion> FileSocket::makeConversion(qint64 index, qint64 type, const QString &path, bool ahead)
{
    auto conversion = std::make_unique<FileConversion>();
    if (type != MediaVideo && type != MediaPicture) {
        // A vetted job holds only pictures and videos; anything else has nothing to convert it with.
        conversion->failAtOnce(index, QStringLiteral("its media type %1 cannot be converted").arg(type));
        return conversion;
    }
    const bool isVideo = type == MediaVideo;
    const QString out = QFileInfo(ahead ? WorkFolder::nextWorkFile() : WorkFolder::workFile()).absoluteFilePath();
    // Told before ffmpeg runs: it would only say that it exited with status 1.
    if (const QString folder = WorkFolder::unwritableFolder(out); !folder.isEmpty()) {
        conversion->failAtOnce(index, QStringLiteral("the folder %1 cannot be written").arg(folder),
                               Localize::text("tip_FolderNotWritable").arg(folder));
        return conversion;
    }
    // Removed first: ffmpeg is not asked to overwrite, and an entry of the cache is linked there.
    Util->deleteFileWithPath(out);
    const DeviceInfo &device = Util->deviceInfo;
    const QString size = device.deviceResolution + QLatin1Char('x') + device.deviceResolution;
    // An absolute path never reads as one of ffmpeg's options ("-...") or protocols ("name:...").
    const QString source = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    const WorkFolder::Input input = WorkFolder::plainInput(source);
    if (input.path.isEmpty() && !source.isEmpty()) {
        conversion->failAtOnce(index, QStringLiteral("its name has a \"%\" and no plain-named link to it can be made"));
        return conversion;
    }
    FileConversion::Setup setup;
    setup.index = index;
    setup.workFile = out;
    Transcoder::Run &run = setup.run;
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
    setup.watchdog = transcodeWatchdog;
    if (fileTransInfo.useCache && !source.isEmpty()) {
        const qint64 bound = ConversionCache::configuredBound();
        setup.cacheFolder = bound > 0 ? ConversionCache::defaultFolder() : QString();
        setup.cacheBound = bound;
        setup.source = source;
        setup.key.video = isVideo;
        setup.key.frameSize = size;
        setup.key.bitRate = device.deviceRate;
        setup.key.argumentsVersion = Transcoder::kArgumentsVersion;
    }
    conversion->start(setup);
    return conversion;
}

void FileSocket::listenToConversion()
{
    const QString picked = QFileInfo(fileOriPath).fileName();
    m_conversion->listen([this](double fraction) { onTranscodeProgress(fraction); },
                         [this, picked](const FileConversion::Outcome &outcome) {
                             onTranscodeFinished(outcome.ok, outcome.reason,
                                                 outcome.unreadable ? Localize::text("tip_NotReadableMedia").arg(picked)
                                                                    : outcome.shownReason);
                         });
}

void FileSocket::startAhead()
{
    if (!runAhead || !m_jobRunning || m_cancelRequested || m_ahead || sendIndex + 1 >= fileCount)
        return;
    const fileInfo &next = fileTransInfo.fileInfoArray.at(sendIndex + 1);
    Log::line(QStringLiteral("%1 is converted while %2 is sent").arg(next.fileName, fileName));
    m_ahead = makeConversion(sendIndex + 1, next.fileType, next.filePath, true);
}

void FileSocket::dropConversions()
{
    for (std::unique_ptr<FileConversion> *slot : {&m_conversion, &m_ahead}) {
        if (!*slot)
            continue;
        (*slot)->stop();
        // It may be inside its own report now (this very drop may come from there).
        slot->release()->deleteLater();
    }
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
    if (failure.isEmpty()) {
        // A file converted ahead takes the name of the file that is sent; the one before it is done.
        const QString out = QFileInfo(WorkFolder::workFile()).absoluteFilePath();
        if (filePath != out) {
            Util->deleteFileWithPath(out);
            if (QFile::rename(filePath, out))
                filePath = out;
            else
                failure = QStringLiteral("the work file %1 cannot be renamed to %2").arg(filePath, out);
        }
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
    // While this file is sent, the next one is converted; nothing about it is reported yet.
    startAhead();
    connectFileServer();
}
