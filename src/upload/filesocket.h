#pragma once

#include "platform/asynctcpsocket.h"
#include "upload/fileconversion.h"
#include "upload/fileframes.h"
#include "upload/fileinfo.h"
#include "upload/filetransinfo.h"
#include "upload/transcoder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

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

// How a job ended. Every file of the job is one of acknowledged, failed (refused, not converted,
// lost on the way), unreachable (no connection to the device came up for it) or not tried (the job
// stopped, or was cancelled, before it).
struct FileJobSummary
{
    qint64 files = 0, acknowledged = 0, failed = 0, unreachable = 0;
    bool cancelled = false;
};

// What the file channel tells its owner. Every operation has an empty default body.
//
// A job that uploadFiles accepts is reported as fileJobStarted (before uploadFiles returns), then
// for each file in the job's order: fileStarted, TranscodeStarted, transcodeProgress (rising, at
// most 1), TranscodeFinished, and then either the transfer (getProgressOfFile, FileWritten) and
// the file's outcome, or at once its failure; in the end exactly one fileJobEnded, once the client
// is idle again. No report of a file comes before its fileStarted or after its outcome.
//
// While a file is sent, the next one is converted already (runAhead), without a word: its reports
// wait for its turn. When it comes, its fileStarted and TranscodeStarted follow the outcome of the
// file before as always, then (from the event loop) the progress its conversion has made so far
// (1 when it is done, also when the cache held the file), further progress as ffmpeg goes on, and
// TranscodeFinished once it is ready, or its failure. So the reports and their order are the same
// as without running ahead; only the wait between TranscodeStarted and TranscodeFinished is shorter,
// often none. A file the conversion cache holds is reported the same way.
//
// A play-list send is not a job: it ends with exactly one of ListSent, UploadFailed or
// FileChannelLost.
class FileSocketDelegate
{
public:
    virtual ~FileSocketDelegate() = default;
    // `data` is the new entry for FileUploaded and empty for every other event.
    virtual void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type);
    // The fraction of the current file handed to the socket, 0 to 1.
    virtual void getProgressOfFile(float progress);

    virtual void fileJobStarted(qint64 fileCount);
    virtual void fileStarted(qint64 index, qint64 count, const QString &name); // index from 0
    virtual void transcodeProgress(qint64 index, double fraction);             // 0..1; never NaN
    virtual void fileJobEnded(const FileJobSummary &summary);
};

// The single client of the device's file channel. It uploads the files of a job one after the
// other (transcode, connect, header, 4096-byte slices with one write outstanding, wait for the
// one-byte acknowledgement, close, next file), resumes a file whose connection dropped from the
// byte count the device reports, and sends the play-list text. Each of these runs over a
// connection of its own. Everything runs on the main thread's event loop.
//
// A file is converted once for a kind of display: the conversion cache keeps what ffmpeg made, and
// a file it holds is sent without converting it again. While a file is sent, the next file of the
// job is converted (one ahead at most, so at most two work files and one ffmpeg at a time); the
// device sees the same frames in the same order either way.
//
// The class spans four source files, one concern each: filesocket.cpp (the face and the sequencing
// of a job), filesockettranscode.cpp (converting the files), filesocketconnection.cpp (connect,
// header, slices, acknowledgement and resume) and filesocketlist.cpp (the play-list send).
class FileSocket : public AsyncTcpSocketDelegate
{
public:
    static FileSocket *shareInstance();

    // Creates the socket once and puts the client back to idle (a connection still open is closed
    // quietly, a transcoding under way is ended, a job under way is dropped without a report).
    void initSocket();

    // Starts a job: returns at once, the first file is started from the event loop. A job without
    // files is only logged; a job of more than kMaxJobFiles files, or one given while the client
    // is busy, is refused.
    bool uploadFiles(const ::fileTransInfo &job);
    // Cancels the job under way: the transcoding (ffmpeg is ended) or the transfer of the current
    // file stops, the files after it are dropped, the client goes idle and fileJobEnded reports
    // `cancelled`, with no failure event. A file that is not acknowledged is not added to the
    // device's list: a transfer cut short leaves only the part the device holds of it, which is on
    // no list. The one exception: once every byte of the current file has gone out, the device may
    // already have added it, so its acknowledgement is awaited (for at most timeForSend seconds)
    // and reported before the job ends. False when no job is under way.
    bool cancelJob();
    bool isJobRunning() const { return m_jobRunning; }
    // What the window asks instead of reading currentIns. Idle: nothing under way. Uploading: the
    // bytes of a file are going out on a fresh connection (UploadFile); a transcoding or a resume
    // counts as busy, not as uploading. listSendKind: the play-list send under way (SendSortedList
    // or SendTimesList), still named during its ListSent report; -1 when none.
    bool isIdle() const { return currentIns == -1; }
    bool isUploading() const { return currentIns == UploadFile; }
    qint64 listSendKind() const
    {
        const qint64 now = currentIns;
        return now == SendSortedList || now == SendTimesList ? now : -1;
    }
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

    // The file count travels in the file header's first byte, whose top bit marks a written-length
    // query (0x80 | k): a device that tells the two frames apart by it would read a count of 128
    // or more as a query.
    static constexpr qint64 kMaxJobFiles = 127;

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
    // How long a transcoding may take (initSocket puts back the defaults).
    Transcoder::Watchdog transcodeWatchdog;
    int transcodeProbeMs = Transcoder::Probe().timeoutMs; // how long ffprobe may take to answer
    // Whether the next file of a job is converted while the current one is sent. initSocket sets
    // it on, unless VELTRANE_RUN_AHEAD is "0" (so that the two ways can be compared).
    bool runAhead = true;

private:
    FileSocket();
    ~FileSocket() override;
    FileSocket(const FileSocket &) = delete;
    FileSocket &operator=(const FileSocket &) = delete;

    // The outcome of a file of the job, counted in the job's summary.
    enum class FileOutcome { Acknowledged, Failed, Unreachable };

    // Each report returns whether the client is still on the same work afterwards: false once the
    // delegate has cancelled the job (or reset the client) from inside the report.
    bool report(qint64 event, const std::optional<fileInfo> &data = std::nullopt);
    bool reportProgress(float progress);
    void setIdle();
    // Ends the operation: closes the work file, goes idle and reports `event` for `reason`.
    bool fail(qint64 event, const QString &reason);
    void closeFileHandle();
    void startFile(qint64 index);
    // The conversion of file `index` (of `type`, from `path`) into the work file, or into the next
    // work file when it runs ahead; one that cannot start holds its failure.
    std::unique_ptr<FileConversion> makeConversion(qint64 index, qint64 type, const QString &path, bool ahead);
    // The current file's conversion reports to the client from now on.
    void listenToConversion();
    // Converts the next file of the job while the current one is sent.
    void startAhead();
    // Stops both conversions; they go once the event loop has them (one may be reporting now).
    void dropConversions();
    void onTranscodeProgress(double fraction);
    // `reason` is for the log; `shownReason`, when given, is what the person is told instead of
    // "transcoding failed: REASON".
    void onTranscodeFinished(bool ok, const QString &reason, const QString &shownReason = QString());
    void allSlicesWritten();
    void resumeFrom(const FileFrames::ResumePoint &point);
    void onUnexpectedClose();
    void failFileAndGoOn(const QString &reason);
    // A failure that leaves the connection unusable; the file counts as unreachable when no
    // connection for it ever came up.
    FileOutcome lostOutcome() const { return m_fileReached ? FileOutcome::Failed : FileOutcome::Unreachable; }
    void countFile(FileOutcome outcome);
    // After the current file's outcome: the next file, or the end of the job.
    void goOnWithNextFile();
    void stopJob();
    void endJob(bool cancelled);
    // Stops whatever runs now (transcoding, connection) without a report.
    void stopNow();

    // The context of the work posted to the event loop; replaced to drop the work of a job that has
    // been cancelled or reset.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QObject> m_lifetime; // lives as long as the client
    bool m_quitHooked = false;
    std::unique_ptr<FileConversion> m_conversion; // the current file's
    std::unique_ptr<FileConversion> m_ahead;      // the next file's, while the current one is sent
    bool m_jobRunning = false;                    // from uploadFiles' acceptance to fileJobEnded
    bool m_cancelRequested = false;               // cancelled while the device may hold all of the file
    FileJobSummary m_summary;
    quint64 m_epoch = 0;        // moves on with every cancel and reset
    bool m_fileReached = false; // a connection for the current file came up
    qint64 m_deviceHeld = 0;    // the most the device has said it holds of the current file
    double m_transcodeReported = 0;
    bool m_headerWritten = false;          // some of the current file has gone out on a connection
    quint64 m_connection = 0;              // generation of the connection we are using
    std::optional<QByteArray> m_listBytes; // the play-list text being sent
};
