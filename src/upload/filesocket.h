#pragma once

#include "platform/asynctcpsocket.h"
#include "upload/fileinfo.h"
#include "upload/filetransinfo.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QObject;
class Transcoder;
class Utils;

// What the file channel reports to its delegate.
enum FileEvent : qint64 {
    FileUploaded = 350,      // the device acknowledged the file; the data is the new entry
    FileWritten = 351,       // the last slice is written; waiting for the acknowledgement
    UploadFailed = 352,      // the current operation failed
    ListSent = 353,          // the play-list frame is written
    FileChannelLost = 355,   // the connection closed and no resume is attempted
    AckTimedOut = 356,       // the acknowledgement did not come in time
    TranscodeStarted = 357,  // transcoding of the current file begins
    TranscodeFinished = 358, // transcoding of the current file has ended
};

// currentIns: what the client is doing, and what it does when a connection comes up. -1 is idle.
enum FileInstruction : qint64 {
    UploadFile = 150,     // on connection: the file header, then the slices
    SendTimesList = 152,  // on connection: the play-list (after a change of play count)
    SendSortedList = 153, // on connection: the play-list (after a change of order)
    ResumeUpload = 154,   // on connection: ask how much of the file the device holds, then the rest
    TranscodeFile = 155,  // the current file is being transcoded; no connection yet
};

// socketStatus: how the next close of the connection is taken.
enum FileChannelStatus : qint64 {
    ChannelActive = 50,       // connecting or in use: a close is unexpected
    ChannelFinished = 51,     // we are done with it and close it ourselves: a close is quiet
    ConnectRefused = 52,      // the connect call failed at once
    SliceWriteTimedOut = 101, // header or slice not written in time
    QueryWriteTimedOut = 102, // written-length query not written in time
    ListWriteTimedOut = 103,  // play-list frame not written in time
    AckReadTimedOut = 150,    // no acknowledgement in time
    AnswerReadTimedOut = 151, // no written-length answer in time
};

// The tag of every socket operation of the file channel.
enum FileTag : qint64 {
    FileDataTag = 201,      // write: the header and each slice
    ListDataTag = 202,      // write: the play-list frame
    LengthQueryTag = 204,   // write: the written-length query
    AckTag = 301,           // read of 1 byte: the acknowledgement
    WrittenLengthTag = 306, // read of 4 bytes: the written-length answer
};

// What the file channel tells its owner. Both operations have empty default bodies.
class FileSocketDelegate
{
public:
    virtual ~FileSocketDelegate() = default;
    // `data` is the new entry for FileUploaded and empty for every other event.
    virtual void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type);
    // The fraction of the current file handed to the socket, 0 to 1.
    virtual void getProgressOfFile(float progress);
};

// The single client of the device's file channel. It uploads the files of a job one after the
// other (transcode, connect, header, 4096-byte slices with one write outstanding, wait for the
// one-byte acknowledgement, close, next file), resumes a file whose connection dropped from the
// byte count the device reports, and sends the play-list text. Each of these runs over a
// connection of its own. Everything runs on the main thread's event loop.
//
// The class spans four source files, one concern each: filesocket.cpp (the face and the sequencing
// of a job), filesockettranscode.cpp (converting the current file), filesocketconnection.cpp (connect,
// header, slices, acknowledgement and resume) and filesocketlist.cpp (the play-list send).
class FileSocket : public AsyncTcpSocketDelegate
{
public:
    static FileSocket *shareInstance();

    // Creates the socket once and puts the client back to idle (a connection still open is closed
    // quietly, a transcoding under way is dropped).
    void initSocket();

    // Starts a job: returns at once, the first file is started from the event loop. A job without
    // files is only logged; a job of more than 255 files, or one given while the client is busy,
    // is refused (the device acknowledges with the count in one byte).
    bool uploadFiles(const ::fileTransInfo &job);
    void setfileInfoForUpload(qint64 index);
    void translateFile();
    void transcodeVideo(bool isVideo, const QString &path);
    void connectFileServer();
    void disconnectFromServer();
    void sendFileHeader(qint64 type);
    void sendSliceFile();
    void sendListwithName(const QString &name, const QString &path);
    void getWritenLen(qint32 k);
    void sendData(AsyncTcpSocket *sock, const QByteArray &data, qint64 timeout, qint64 tag);

    // Sends a changed play-list: builds its text, saves the local copy, then sends exactly that text
    // as "playlist.txt" with `kind` (SendTimesList or SendSortedList) in currentIns until ListSent
    // has been reported. Refused (false) while the client is busy.
    bool sendPlayList(const QList<fileInfo> &entries, qint64 kind);

    static QString fileSizeToshow(qint64 size);
    static QByteArray longToByteArray(qint64 value);
    static qint64 ByteArrayTolong(const QByteArray &bytes);

    // --- socket callbacks ---
    void socketDidConnectToHost(AsyncTcpSocket *sock, const QString &host, quint16 port) override;
    void socketDidDisconnect(AsyncTcpSocket *sock, const QString &error) override;
    void socketDidWriteDataWithTag(AsyncTcpSocket *sock, qint64 tag) override;
    void socketDidReadData(AsyncTcpSocket *sock, const QByteArray &data, qint64 tag) override;
    double socketShouldTimeoutReadWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone) override;
    double socketShouldTimeoutWriteWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone) override;

    // --- fields ---
    std::unique_ptr<AsyncTcpSocket> socket;
    QString IP;
    quint16 port = 0;
    Utils *Util = nullptr;
    FileSocketDelegate *delegate = nullptr;
    std::atomic<qint64> currentIns{0};   // a FileInstruction, -1 when idle; 0 until initSocket
    std::atomic<qint64> socketStatus{0}; // a FileChannelStatus; 0 until the first connect
    ::fileTransInfo fileTransInfo;
    qint64 fileCount = 0;
    qint64 sendIndex = 0;
    QString fileName;
    qint64 fileType = MediaUnsupported;
    QString fileOriPath;
    QString filePath; // the work file that is sent
    QFile fileHandle;
    qint64 fileContentLength = 0;
    qint64 fileLeftLength = 0;
    qint64 fileSliceLength = 4096;
    QByteArray sliceFileData;
    QByteArray finalData;
    qint64 timeForSend = 5;
    qint64 timeSlice = 5;
    qint64 resendTimes = 0;
    bool IsSendCutFile = false;
    QString fileSize;
    // Why the last UploadFailed, FileChannelLost or AckTimedOut was reported, for messages.
    QString failureReason;

private:
    FileSocket();
    ~FileSocket() override;
    FileSocket(const FileSocket &) = delete;
    FileSocket &operator=(const FileSocket &) = delete;

    void report(qint64 event, const std::optional<fileInfo> &data = std::nullopt);
    void setIdle();
    // Ends the operation: closes the work file, goes idle and reports `event` for `reason`.
    void fail(qint64 event, const QString &reason);
    void closeFileHandle();
    void onTranscodeFinished(bool ok, const QString &reason);
    void allSlicesWritten();
    void resumeFromOffset(qint64 written);
    void onUnexpectedClose();
    void failFileAndGoOn(const QString &reason);
    void goOnWithNextFile();

    // The context of the work posted to the event loop; initSocket replaces it, which drops the work
    // of the job before.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<Transcoder> m_transcoder;
    bool m_jobQueued = false;      // a job has been accepted and waits for the event loop
    bool m_headerWritten = false;  // some of the current file has gone out on a connection
    quint64 m_connection = 0;      // generation of the connection we are using
    std::optional<QByteArray> m_listBytes; // the play-list text being sent
};
