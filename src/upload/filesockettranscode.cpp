// FileSocket, converting the current file of a job into the work file (see filesocket.cpp).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/log.h"
#include "upload/transcoder.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>

void FileSocket::translateFile()
{
    Log::line(QStringLiteral("转码文件"));
    currentIns = TranscodeFile;
    report(TranscodeStarted);
    if (fileType == MediaVideo || fileType == MediaPicture) {
        transcodeVideo(fileType == MediaVideo, fileOriPath);
        return;
    }
    // A vetted job holds only pictures and videos; anything else has nothing to convert it with.
    filePath.clear();
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            onTranscodeFinished(false, QStringLiteral("its media type %1 cannot be converted").arg(fileType));
        },
        Qt::QueuedConnection);
}

void FileSocket::transcodeVideo(bool isVideo, const QString &path)
{
    // One work file for every upload, removed first: ffmpeg is not asked to overwrite.
    const QString out = QFileInfo(Util->getDocumentPathWithFileName(QStringLiteral("out.mp4"))).absoluteFilePath();
    Util->deleteFileWithPath(out);
    filePath = out;
    const DeviceInfo &device = Util->deviceInfo;
    const QString size = device.deviceResolution + QLatin1Char('x') + device.deviceResolution;
    // An absolute path never reads as one of ffmpeg's options ("-...") or protocols ("name:...").
    const QString source = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    const QStringList args = Transcoder::arguments(isVideo, source, size, device.deviceRate, out);
    const QPointer<QObject> context(m_context.get());
    m_transcoder->start(Transcoder::findFfmpeg(), args, [this, context](const Transcoder::Result &result) {
        if (context)
            onTranscodeFinished(result.ok, result.reason);
    });
}

void FileSocket::onTranscodeFinished(bool ok, const QString &reason)
{
    report(TranscodeFinished);
    QString failure = reason;
    if (ok) {
        const QFileInfo work(filePath);
        if (!work.isFile())
            failure = QStringLiteral("ffmpeg left no work file");
        else if (work.size() == 0)
            failure = QStringLiteral("ffmpeg left an empty work file");
    }
    if (!failure.isEmpty()) {
        // Sending what a failed conversion left would put a broken entry on the device.
        Log::line(QStringLiteral("Transcoding %1 failed (%2); the file is not sent").arg(fileName, failure));
        fail(UploadFailed, QStringLiteral("transcoding failed: %1").arg(failure));
        goOnWithNextFile();
        return;
    }
    currentIns = UploadFile;
    m_headerWritten = false;
    connectFileServer();
}
