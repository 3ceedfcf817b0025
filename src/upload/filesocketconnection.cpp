// FileSocket, the connection that carries a file: connect, header, slices, acknowledgement, the
// resumed transfer after a drop, and the outcomes of the socket (see filesocket.cpp).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/log.h"
#include "upload/fileframes.h"

namespace {
// Closes in a row, on connections that carried nothing of the file (or of the list), before we
// give up.
constexpr qint64 kMaxCloses = 5;
} // namespace

void FileSocket::failFileAndGoOn(const QString &reason)
{
    Log::line(QStringLiteral("%1 is not sent: %2").arg(fileName, reason));
    IsSendCutFile = false;
    socketStatus = ChannelFinished;
    countFile(FileOutcome::Failed);
    if (!fail(UploadFailed, reason))
        return;
    disconnectFromServer();
    goOnWithNextFile();
}

void FileSocket::connectFileServer()
{
    IP = Util->fileHost();
    port = Util->filePort();
    Log::line(QStringLiteral("connect to server"));
    socketStatus = ChannelActive;
    // The attempt gets the socket's next generation; taken before the call, since a refusal may be
    // reported from inside it.
    const quint64 previous = m_connection;
    m_connection = socket->generation() + 1;
    QString error;
    if (!socket->connectToHost(IP, port, double(timeForSend), &error)) {
        m_connection = previous;
        socketStatus = ConnectRefused;
        Log::line(QStringLiteral("connectToHostError:%1").arg(error));
        // No close notice follows a call that failed at once, so nothing else would ever end the
        // operation: end it here, as a lost channel.
        countFile(lostOutcome());
        if (fail(FileChannelLost, QStringLiteral("cannot connect to %1:%2: %3").arg(IP).arg(port).arg(error)))
            stopJob();
        return;
    }
}

void FileSocket::disconnectFromServer()
{
    if (!socket->isDisconnected()) {
        socket->disconnect();
        Log::line(QStringLiteral("手动断开连接"));
    } else {
        Log::line(QStringLiteral("已经断开连接"));
    }
}

void FileSocket::socketDidConnectToHost(AsyncTcpSocket *, const QString &, quint16)
{
    // The close count is not reset here: a device that accepts every connection and resets it at
    // once would then be tried for ever. It starts again only once the device holds more of the
    // file than before (its written-length answer says so).
    switch (currentIns) {
    case UploadFile:
        m_fileReached = true;
        sendFileHeader(fileType);
        break;
    case SendTimesList:
    case SendSortedList:
        sendListwithName(fileName, Util->fileListPath);
        break;
    case ResumeUpload:
        m_fileReached = true;
        IsSendCutFile = true;
        getWritenLen(1);
        break;
    default:
        break;
    }
}

void FileSocket::sendData(AsyncTcpSocket *sock, const QByteArray &data, qint64 timeout, qint64 tag)
{
    if (sock->isConnected())
        sock->writeData(data, double(timeout), tag);
    else
        Log::line(QStringLiteral("发送数据失败"));
}

void FileSocket::sendFileHeader(qint64 type)
{
    const QByteArray name = (type == MediaPicture || type == MediaVideo) ? fileName.toUtf8() : QByteArray();
    closeFileHandle();
    fileHandle.setFileName(filePath);
    const qint64 length = fileHandle.open(QIODevice::ReadOnly) ? fileHandle.size() : 0;
    fileContentLength = length;
    fileLeftLength = length;
    Log::line(QStringLiteral("文件大小: %1   文件名大小: %2   总大小: %3")
                  .arg(length)
                  .arg(name.size())
                  .arg(length + name.size() + 16));
    if (length <= 0) {
        failFileAndGoOn(QStringLiteral("the work file %1 cannot be read or is empty").arg(filePath));
        return;
    }
    finalData = FileFrames::fileHeader(fileCount, length, name);
    sendData(socket.get(), finalData, timeForSend, FileDataTag);
}

void FileSocket::sendSliceFile()
{
    const qint64 n = qMin(fileLeftLength, fileSliceLength);
    // One buffer for every slice: the previous write has been handed over by now, so resizing
    // within its capacity neither allocates nor copies.
    sliceFileData.resize(n);
    const qint64 got = fileHandle.read(sliceFileData.data(), n);
    if (got <= 0) {
        failFileAndGoOn(QStringLiteral("the work file ended %1 bytes before its announced length").arg(fileLeftLength));
        return;
    }
    if (got < n)
        sliceFileData.resize(got);
    fileLeftLength -= got;
    sendData(socket.get(), sliceFileData, timeSlice, FileDataTag);
}

void FileSocket::allSlicesWritten()
{
    closeFileHandle();
    if (!report(FileWritten))
        return;
    socket->readDataToLength(1, double(timeForSend), AckTag);
    Log::line(QStringLiteral("指令发送成功"));
}

void FileSocket::getWritenLen(qint32 k)
{
    Log::line(QStringLiteral("断点续传"));
    finalData = FileFrames::writtenLengthQuery(k, fileName.toUtf8());
    sendData(socket.get(), finalData, timeSlice, LengthQueryTag);
}

// ---------------------------------------------------------------------------------------------
// Socket outcomes

void FileSocket::socketDidWriteDataWithTag(AsyncTcpSocket *, qint64 tag)
{
    switch (tag) {
    case FileDataTag:
        m_headerWritten = true;
        if (!reportProgress(float(1.0 - double(fileLeftLength) / double(fileContentLength))))
            return;
        IsSendCutFile = false;
        if (fileLeftLength == 0)
            allSlicesWritten();
        else
            sendSliceFile();
        break;
    case ListDataTag:
        if (currentIns != SendTimesList && currentIns != SendSortedList)
            break;
        // The delegate reads currentIns during the report to tell the two lists apart.
        if (!report(ListSent))
            return;
        finalData.clear();
        setIdle();
        socketStatus = ChannelFinished;
        disconnectFromServer();
        break;
    case LengthQueryTag:
        socket->readDataToLength(4, double(timeForSend), WrittenLengthTag);
        break;
    default:
        break;
    }
}

void FileSocket::socketDidReadData(AsyncTcpSocket *, const QByteArray &data, qint64 tag)
{
    Log::line(QStringLiteral("didReadData"));
    if (tag == AckTag) {
        setIdle();
        IsSendCutFile = false;
        socketStatus = ChannelFinished;
        if (FileFrames::isAcknowledgement(data, fileCount)) {
            fileSize = fileSizeToshow(fileContentLength);
            const fileInfo entry = fileInfo::initWithName(fileName, fileSize, QStringLiteral("1"));
            countFile(FileOutcome::Acknowledged);
            if (delegate)
                Log::line(QStringLiteral("准备代理:%1").arg(fileName));
            if (!report(FileUploaded, entry))
                return;
        } else {
            failureReason = QStringLiteral("the device acknowledged with %1 instead of %2")
                                .arg(data.isEmpty() ? -1 : qint64(quint8(data.at(0))))
                                .arg(fileCount);
            countFile(FileOutcome::Failed);
            if (!report(UploadFailed))
                return;
        }
        // The close is quiet (status 51) and reported before disconnectFromServer returns, so it
        // is over before the next file starts.
        disconnectFromServer();
        goOnWithNextFile();
        return;
    }
    if (tag == WrittenLengthTag) {
        const FileFrames::ResumePoint point = FileFrames::resumePoint(data, fileContentLength);
        if (point.kind != FileFrames::ResumePoint::NothingHeld) {
            if (point.offset > m_deviceHeld) {
                // The connections are getting the file across: the drops so far are forgiven.
                m_deviceHeld = point.offset;
                resendTimes = 0;
            }
            resumeFrom(point);
            return;
        }
        Log::line(QStringLiteral("长度为0"));
        countFile(FileOutcome::Failed);
        socketStatus = ChannelFinished;
        if (!fail(UploadFailed,
                  QStringLiteral("after a dropped connection the device holds nothing of it to resume from")))
            return;
        disconnectFromServer();
        stopJob();
    }
}

void FileSocket::resumeFrom(const FileFrames::ResumePoint &point)
{
    const qint64 written = point.offset;
    if (point.kind == FileFrames::ResumePoint::AllHeld) {
        // The device holds the whole file (the drop came while we waited for its answer): there is
        // nothing left to write, only the acknowledgement to wait for.
        IsSendCutFile = false;
        fileLeftLength = 0;
        if (reportProgress(1.0f))
            allSlicesWritten();
        return;
    }
    if (m_cancelRequested) {
        // Cancelled while the device might have held all of it; it does not, so it is on no list.
        Log::line(QStringLiteral("The upload job is cancelled: the device holds %1 of %2 bytes of %3")
                      .arg(written)
                      .arg(fileContentLength)
                      .arg(fileName));
        stopNow();
        endJob(true);
        return;
    }
    fileLeftLength = fileContentLength - written;
    closeFileHandle();
    fileHandle.setFileName(filePath);
    if (!fileHandle.open(QIODevice::ReadOnly) || !fileHandle.seek(written)) {
        failFileAndGoOn(QStringLiteral("the work file %1 cannot be read again").arg(filePath));
        return;
    }
    sendSliceFile();
}

void FileSocket::socketDidDisconnect(AsyncTcpSocket *sock, const QString &)
{
    // A close notice belongs to the connection it closes; one of a connection we have left behind
    // must not act on the file that is under way now.
    if (sock->generation() != m_connection)
        return;
    if (sock->endedByUnaskedData()) {
        // On this channel the device only ever answers (the acknowledgement, the written length):
        // a stream of bytes nobody asked for is a device gone wrong, not a drop to resume from.
        Log::line(QStringLiteral("The device sent more than %1 bytes that were not asked for during %2")
                      .arg(AsyncTcpSocket::kMaxUnaskedBytes)
                      .arg(fileName));
        countFile(FileOutcome::Failed);
        socketStatus = ChannelFinished;
        if (fail(UploadFailed, QStringLiteral("the device sent data it was not asked for")))
            stopJob();
        return;
    }
    QString reason;
    qint64 event = UploadFailed;
    switch (socketStatus) {
    case ChannelActive:
        onUnexpectedClose();
        return;
    case ChannelFinished:
        return;
    case SliceWriteTimedOut:
        Log::line(QStringLiteral("发送文件超时"));
        reason = QStringLiteral("the device took no data for %1 s").arg(timeSlice);
        break;
    case QueryWriteTimedOut:
        Log::line(QStringLiteral("发送指令获取已写长度超时"));
        reason = QStringLiteral("the device took no written-length query for %1 s").arg(timeSlice);
        break;
    case ListWriteTimedOut:
        reason = QStringLiteral("the device took no play-list for %1 s").arg(timeSlice);
        break;
    case AnswerReadTimedOut:
        reason = QStringLiteral("the device did not say within %1 s how much of the file it holds").arg(timeForSend);
        break;
    case AckReadTimedOut:
        countFile(FileOutcome::Failed);
        if (!fail(AckTimedOut, QStringLiteral("the device did not acknowledge the file within %1 s").arg(timeForSend)))
            return;
        fileOriPath.clear();
        filePath.clear();
        finalData.clear();
        IsSendCutFile = false;
        socketStatus = ChannelFinished;
        stopJob();
        return;
    default:
        event = FileChannelLost;
        reason = QStringLiteral("the connection to %1:%2 was lost").arg(IP).arg(port);
        break;
    }
    countFile(event == FileChannelLost ? lostOutcome() : FileOutcome::Failed);
    if (fail(event, reason))
        stopJob();
}

void FileSocket::onUnexpectedClose()
{
    Log::line(QStringLiteral("服务器断开"));
    ++resendTimes;
    if (resendTimes >= kMaxCloses) {
        resendTimes = 0;
        countFile(lostOutcome());
        if (fail(UploadFailed,
                 QStringLiteral("the connection to %1:%2 failed %3 times in a row").arg(IP).arg(port).arg(kMaxCloses)))
            stopJob();
        return;
    }
    if (IsSendCutFile) {
        countFile(FileOutcome::Failed);
        if (fail(FileChannelLost,
                 QStringLiteral("the connection to %1:%2 closed again while resuming").arg(IP).arg(port)))
            stopJob();
        return;
    }
    switch (currentIns) {
    case SendTimesList:
    case SendSortedList:
        // A play-list has no slices to resume: it goes again whole.
        break;
    case UploadFile:
        // Nothing of the file has gone out yet (the connection never came up): start it afresh,
        // since a device that holds nothing of it can only answer a query with 0.
        if (!m_headerWritten)
            break;
        currentIns = ResumeUpload;
        break;
    case ResumeUpload:
        break;
    default:
        // Nothing under way that a new connection could go on with.
        countFile(lostOutcome());
        if (fail(FileChannelLost, QStringLiteral("the connection to %1:%2 was lost").arg(IP).arg(port)))
            stopJob();
        return;
    }
    connectFileServer();
}

double FileSocket::socketShouldTimeoutReadWithTag(AsyncTcpSocket *, qint64 tag, double, qint64)
{
    Log::line(QStringLiteral("ReadDataTimeOut"));
    if (tag == AckTag)
        socketStatus = AckReadTimedOut;
    else if (tag == WrittenLengthTag)
        socketStatus = AnswerReadTimedOut;
    setIdle();
    return 0;
}

double FileSocket::socketShouldTimeoutWriteWithTag(AsyncTcpSocket *, qint64 tag, double, qint64)
{
    Log::line(QStringLiteral("WriteDataTimeOut"));
    if (tag == FileDataTag)
        socketStatus = SliceWriteTimedOut;
    else if (tag == ListDataTag)
        socketStatus = ListWriteTimedOut;
    else if (tag == LengthQueryTag)
        socketStatus = QueryWriteTimedOut;
    return 0;
}
