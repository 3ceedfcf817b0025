// The face of the file channel client and the sequencing of a job. FileSocket spans four files, one
// concern each: this one, filesockettranscode.cpp (converting the files), filesocketconnection.cpp
// (the connection: header, slices, acknowledgement, resume) and filesocketlist.cpp (the play-list send).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/log.h"
#include "upload/fileframes.h"
#include "upload/workfolder.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>

void FileSocketDelegate::FileSokcetdealWithRecvData(const std::optional<fileInfo> &, qint64) {}
void FileSocketDelegate::getProgressOfFile(float) {}
void FileSocketDelegate::fileJobStarted(qint64) {}
void FileSocketDelegate::fileStarted(qint64, qint64, const QString &) {}
void FileSocketDelegate::transcodeProgress(qint64, double) {}
void FileSocketDelegate::fileJobEnded(const FileJobSummary &) {}

FileSocket::FileSocket() : m_context(std::make_unique<QObject>()), m_lifetime(std::make_unique<QObject>()) {}

FileSocket::~FileSocket() = default;

// The one instance is created on the first call and is not deleted here, so ending a job at quit
// rests on the aboutToQuit hook made in initSocket(), not on the destructor.
FileSocket *FileSocket::shareInstance()
{
    static std::once_flag once;
    static FileSocket *instance = nullptr;
    std::call_once(once, [] { instance = new FileSocket; });
    return instance;
}

// Has to run before the first job: currentIns starts at 0, and uploadFiles() takes a job only when
// it is -1.
void FileSocket::initSocket()
{
    // Remembered now because m_jobRunning is cleared below, before the work folder is dealt with.
    // endJob() is not used here, as it would report the dropped job.
    const bool dropsJob = m_jobRunning;
    // A fresh context drops whatever the previous job still had posted to the event loop.
    ++m_epoch;
    m_context = std::make_unique<QObject>();
    if (!socket)
        socket = std::make_unique<AsyncTcpSocket>(this);
    if (!socket->isDisconnected()) {
        // The status is set before disconnect() so that the close is already marked as our own
        // when it is handled.
        socketStatus = ChannelFinished;
        socket->disconnect();
    }
    dropConversions();
    closeFileHandle();
    m_jobRunning = false;
    m_cancelRequested = false;
    if (dropsJob)
        WorkFolder::remove();
    currentIns = -1;
    Util = Utils::shareInstance();
    IsSendCutFile = false;
    resendTimes = 0;
    fileSliceLength = 4096;
    timeForSend = 5;
    timeSlice = 5;
    transcodeWatchdog = Transcoder::Watchdog();
    transcodeProbeMs = Transcoder::Probe().timeoutMs;
    runAhead = qEnvironmentVariable("VELTRANE_RUN_AHEAD") != QLatin1String("0");
    m_listBytes.reset();
    sliceFileData.reserve(fileSliceLength);
    // When the application quits, a job under way stops with it (and ffmpeg with the job).
    if (!m_quitHooked && QCoreApplication::instance()) {
        // The flag keeps a repeated initSocket() from connecting the handler twice. The connection
        // hangs on m_lifetime because m_context is replaced on every reset, which would cut it.
        m_quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_lifetime.get(), [this] {
            if (!m_jobRunning)
                return;
            Log::line(QStringLiteral("The application quits: the upload job stops"));
            stopNow();
            endJob(true);
        });
    }
}

bool FileSocket::uploadFiles(const ::fileTransInfo &job)
{
    const qsizetype files = job.fileInfoArray.size();
    if (files == 0) {
        Log::line(QStringLiteral("上传文件数量为0"));
        return false;
    }
    if (files > kMaxJobFiles) {
        Log::line(
            QStringLiteral("A job of %1 files is refused: a job holds at most %2 files").arg(files).arg(kMaxJobFiles));
        failureReason = QStringLiteral("a job holds at most %1 files, this one has %2").arg(kMaxJobFiles).arg(files);
        report(UploadFailed);
        return false;
    }
    // Both tests are needed. Right after a job is accepted currentIns is still -1 while
    // m_jobRunning is set, and fail() also goes idle without ending the job. A play-list send is
    // the other way round: it occupies currentIns without a job.
    if (currentIns != -1 || m_jobRunning) {
        Log::line(QStringLiteral("The file channel is busy (%1); the job is not started").arg(qint64(currentIns)));
        return false;
    }
    m_jobRunning = true;
    m_cancelRequested = false;
    m_summary = FileJobSummary();
    m_summary.files = files;
    fileTransInfo = job;
    fileCount = files;
    // Queued, so that uploadFiles() returns and fileJobStarted is delivered before the first
    // fileStarted. With m_context as the receiver, a cancel or reset before then destroys it and
    // the call is dropped.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            resendTimes = 0;
            startFile(0);
        },
        Qt::QueuedConnection);
    if (delegate)
        delegate->fileJobStarted(files);
    return true;
}

bool FileSocket::cancelJob()
{
    if (!m_jobRunning)
        return false;
    // A fileLeftLength of 0 alone proves nothing: startFile() does not set it, so it can be left
    // over from the file before. m_headerWritten is cleared for each file and shows that the count
    // belongs to this one.
    const bool allOut =
        (currentIns == UploadFile || currentIns == ResumeUpload) && m_headerWritten && fileLeftLength == 0;
    if (allOut) {
        // Every byte is out: the device may have added the file to its list already, and only its
        // acknowledgement can tell. Dropping the connection now would leave an entry the list here
        // never learns of.
        if (!m_cancelRequested)
            Log::line(QStringLiteral("The upload job is cancelled once the device has answered for %1").arg(fileName));
        // The flag is acted on after the file's outcome: goOnWithNextFile() and stopJob() pass it
        // to endJob(). A second cancel in the meantime returns true again and changes nothing.
        m_cancelRequested = true;
        return true;
    }
    Log::line(QStringLiteral("The upload job is cancelled during %1 (file %2 of %3)")
                  .arg(fileName)
                  .arg(sendIndex + 1)
                  .arg(fileCount));
    // stopNow() comes first so that the client is already idle when endJob() reports to the
    // delegate.
    stopNow();
    endJob(true);
    return true;
}

void FileSocket::stopNow()
{
    // The new epoch tells a report() or reportProgress() still on the call stack that its work is
    // gone, while the new context drops calls that are queued but not yet run.
    ++m_epoch;
    m_context = std::make_unique<QObject>();
    dropConversions();
    if (socket && !socket->isDisconnected()) {
        socketStatus = ChannelFinished;
        socket->disconnect();
    }
    closeFileHandle();
    IsSendCutFile = false;
    setIdle();
}

void FileSocket::setfileInfoForUpload(qint64 index)
{
    sendIndex = index;
    const fileInfo &entry = fileTransInfo.fileInfoArray.at(index);
    fileType = entry.fileType;
    fileName = entry.fileName;
    fileOriPath = entry.filePath;
}

void FileSocket::startFile(qint64 index)
{
    setfileInfoForUpload(index);
    m_fileReached = false;
    m_deviceHeld = 0;
    m_headerWritten = false;
    m_transcodeReported = 0;
    resendTimes = 0;
    // The delegate may cancel or reset from inside fileStarted. Without comparing the epoch
    // afterwards, translateFile() would start converting a file of a job that has already ended.
    const quint64 epoch = m_epoch;
    if (delegate)
        delegate->fileStarted(index, fileCount, fileName);
    if (epoch == m_epoch)
        translateFile();
}

void FileSocket::countFile(FileOutcome outcome)
{
    if (!m_jobRunning)
        return; // a play-list send, or a file sent outside a job
    switch (outcome) {
    case FileOutcome::Acknowledged:
        ++m_summary.acknowledged;
        break;
    case FileOutcome::Failed:
        ++m_summary.failed;
        break;
    case FileOutcome::Unreachable:
        ++m_summary.unreachable;
        break;
    }
}

void FileSocket::goOnWithNextFile()
{
    if (!m_jobRunning)
        return;
    // sendIndex counts from 0, so a job of three files ends after index 2. A pending cancel ends
    // it earlier, and also marks it cancelled when this was the last file.
    if (m_cancelRequested || sendIndex >= fileCount - 1) {
        endJob(m_cancelRequested);
        return;
    }
    startFile(sendIndex + 1);
}

// Ends the job without trying the files that remain. They enter no counter: with 5 files, 1
// acknowledged and 1 unreachable, the other 3 are the untried ones.
void FileSocket::stopJob()
{
    if (m_jobRunning)
        endJob(m_cancelRequested);
}

void FileSocket::endJob(bool cancelled)
{
    // Cleared before the report below, so a delegate handling fileJobEnded finds no job running
    // and can hand over the next one.
    m_jobRunning = false;
    m_cancelRequested = false;
    m_summary.cancelled = cancelled;
    // The next file's ffmpeg too, before its work file goes with the folder.
    dropConversions();
    WorkFolder::remove();
    // A copy, because a delegate that starts a new job from inside fileJobEnded makes
    // uploadFiles() reset m_summary while this summary is still being read.
    const FileJobSummary summary = m_summary;
    Log::line(QStringLiteral("The upload job has ended%1: %2 of %3 files acknowledged, %4 failed, %5 unreachable")
                  .arg(cancelled ? QStringLiteral(" (cancelled)") : QString())
                  .arg(summary.acknowledged)
                  .arg(summary.files)
                  .arg(summary.failed)
                  .arg(summary.unreachable));
    if (delegate)
        delegate->fileJobEnded(summary);
}

bool FileSocket::report(qint64 event, const std::optional<fileInfo> &data)
{
    // Taken before the call, since stopNow() and initSocket() raise m_epoch. A caller that gets
    // false must not go on with the file or connection it was working on.
    const quint64 epoch = m_epoch;
    if (delegate)
        delegate->FileSokcetdealWithRecvData(data, event);
    return epoch == m_epoch;
}

bool FileSocket::reportProgress(float progress)
{
    const quint64 epoch = m_epoch;
    if (delegate)
        delegate->getProgressOfFile(progress);
    return epoch == m_epoch;
}

// The client is idle and failureReason is set before the event goes out, so the delegate can read
// both while handling it. A running job is not ended here: the caller still has to count the file
// and then go on or stop.
bool FileSocket::fail(qint64 event, const QString &reason)
{
    closeFileHandle();
    setIdle();
    failureReason = reason;
    return report(event);
}

void FileSocket::setIdle()
{
    currentIns = -1;
    m_listBytes.reset();
}

// Reached from resets, cancels and failures alike, often with no work file open, hence the test.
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
