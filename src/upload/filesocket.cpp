// The face of the file channel client and the sequencing of a job. FileSocket spans four files, one
// concern each: this one, filesockettranscode.cpp (converting the current file), filesocketconnection.cpp
// (the connection: header, slices, acknowledgement, resume) and filesocketlist.cpp (the play-list send).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/log.h"
#include "upload/fileframes.h"
#include "upload/transcoder.h"

#include <QObject>

#include <mutex>

void FileSocketDelegate::FileSokcetdealWithRecvData(const std::optional<fileInfo> &, qint64) {}
void FileSocketDelegate::getProgressOfFile(float) {}
namespace {
constexpr int kMaxJobFiles = 255; // the count travels in one byte and the device acknowledges with it
} // namespace

FileSocket::FileSocket() : m_context(std::make_unique<QObject>()), m_transcoder(std::make_unique<Transcoder>()) {}

FileSocket::~FileSocket() = default;

FileSocket *FileSocket::shareInstance()
{
    static std::once_flag once;
    static FileSocket *instance = nullptr;
    std::call_once(once, [] { instance = new FileSocket; });
    return instance;
}

void FileSocket::initSocket()
{
    // A fresh context drops whatever the previous job still had posted to the event loop.
    m_context = std::make_unique<QObject>();
    m_jobQueued = false;
    if (!socket)
        socket = std::make_unique<AsyncTcpSocket>(this);
    if (!socket->isDisconnected()) {
        socketStatus = ChannelFinished;
        socket->disconnect();
    }
    if (m_transcoder->isRunning())
        m_transcoder = std::make_unique<Transcoder>();
    closeFileHandle();
    currentIns = -1;
    Util = Utils::shareInstance();
    IsSendCutFile = false;
    resendTimes = 0;
    fileSliceLength = 4096;
    timeForSend = 5;
    timeSlice = 5;
    m_listBytes.reset();
    sliceFileData.reserve(fileSliceLength);
}

bool FileSocket::uploadFiles(const ::fileTransInfo &job)
{
    const qsizetype files = job.fileInfoArray.size();
    if (files == 0) {
        Log::line(QStringLiteral("上传文件数量为0"));
        return false;
    }
    if (files > kMaxJobFiles) {
        Log::line(QStringLiteral("A job of %1 files is refused: the device acknowledges at most %2 files per job")
                      .arg(files)
                      .arg(kMaxJobFiles));
        failureReason = QStringLiteral("a job holds at most %1 files").arg(kMaxJobFiles);
        report(UploadFailed);
        return false;
    }
    if (currentIns != -1 || m_jobQueued) {
        Log::line(QStringLiteral("The file channel is busy (%1); the job is not started").arg(qint64(currentIns)));
        return false;
    }
    m_jobQueued = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, job] {
            m_jobQueued = false;
            fileTransInfo = job;
            fileCount = job.fileInfoArray.size();
            resendTimes = 0;
            setfileInfoForUpload(0);
            translateFile();
        },
        Qt::QueuedConnection);
    return true;
}

void FileSocket::setfileInfoForUpload(qint64 index)
{
    sendIndex = index;
    const fileInfo &entry = fileTransInfo.fileInfoArray.at(index);
    fileType = entry.fileType;
    fileName = entry.fileName;
    fileOriPath = entry.filePath;
}

void FileSocket::goOnWithNextFile()
{
    if (sendIndex >= fileCount - 1)
        return; // the job is done; the client stays idle
    setfileInfoForUpload(sendIndex + 1);
    translateFile();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void FileSocket::report(qint64 event, const std::optional<fileInfo> &data)
{
    if (delegate)
        delegate->FileSokcetdealWithRecvData(data, event);
}

void FileSocket::fail(qint64 event, const QString &reason)
{
    closeFileHandle();
    setIdle();
    failureReason = reason;
    report(event);
}

void FileSocket::setIdle()
{
    currentIns = -1;
    m_listBytes.reset();
}

void FileSocket::closeFileHandle()
{
    if (fileHandle.isOpen())
        fileHandle.close();
}

QString FileSocket::fileSizeToshow(qint64 size)
{
    return FileFrames::fileSizeToshow(size);
}

QByteArray FileSocket::longToByteArray(qint64 value)
{
    return FileFrames::longToByteArray(value);
}

qint64 FileSocket::ByteArrayTolong(const QByteArray &bytes)
{
    return FileFrames::ByteArrayTolong(bytes);
}
