#pragma once

#include "upload/filesocket.h"
#include "upload/transferrate.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Where the file under way is: which of how many, its name, and how far its conversion and its
// transfer are (0 to 1 each), with what a person reads beside a bar.
struct UploadProgress
{
    enum Phase {
        Converting, // ffmpeg turns it into the work file
        Sending,    // its slices go out
        Waiting,    // every byte is out; the device's acknowledgement is awaited
    };
    qint64 index = 0; // from 0
    qint64 count = 0;
    QString name; // its name on the display
    QString path; // the picked file
    Phase phase = Converting;
    double conversion = 0; // the part of the video ffmpeg has written (a picture: of its 5 s)
    double transfer = 0;
    // Sending: the work file's bytes handed to the connection, of all of them (0 until its first
    // slice has gone).
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    // Sending: the smoothed rate (TransferRate) and the whole seconds left at it; 0 and -1 while
    // not known. Waiting: the rate of the transfer, and 0 left.
    double bytesPerSecond = 0;
    qint64 secondsLeft = -1;
    // The display's names of the job's files after this one, in the order they go.
    QStringList queued;

    // The phase's own part in whole percent, 0 to 100 (Waiting: 100).
    int percent() const;
};

// How one file of the job ended. `event` is FileUploaded (acknowledged, `entry` is the new row of the
// list), UploadFailed, AckTimedOut or FileChannelLost (`reason` says why, for the message).
struct UploadFileEnd
{
    qint64 index = 0;
    QString name; // its name on the display
    QString path; // the picked file
    qint64 event = 0;
    std::optional<fileInfo> entry;
    QString reason;
    // It failed before any connection for it was made: the conversion (or the work folder) did
    // not give a file to send.
    bool conversionFailed = false;

    bool acknowledged() const { return event == FileUploaded; }
};

// An upload job as the person follows it: it starts, goes through its files one by one (converted,
// sent, acknowledged or not), and ends with its summary. It keeps the job's place (which file, of
// how many, its name) and throttles the progress, so that whoever shows it only draws.
//
// The file client has one delegate (the window, the tool's channel); that delegate forwards every
// FileSocketDelegate report to this job (or the job is the delegate itself). The job takes each
// report at once (its place moves inside the report) and emits its signals from MainQueue reactions
// (with itself as context), never inside the report, in the order the reports came:
//
//   started(count)
//   for each file: progress (Converting 0 .. 1, Sending 0 .. 1, Waiting), then fileEnded
//   finished(summary), then listRefreshNeeded() once if some file did not end acknowledged
//
// In finished()'s slot, notAdded() holds the files of that job that are not on the display (failed,
// unreachable, or never tried because the job stopped or was cancelled before them), under the
// names they were to have: a Retry is a new job of just those (fileTransInfo::acceptAgain).
//
// Progress goes out at most once per frame (16 ms) with the latest value, whatever the rate of the
// slices; a change of phase (after the last value of the phase before) and the last step of the
// transfer (1.0) go out at once, and no value of a file is emitted after that file's end. A play-list send is no job:
// its reports are the delegate's own business and pass here unseen.
class UploadJob : public QObject, public FileSocketDelegate
{
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    // `client` is read for the reason of a failure during its report.
    explicit UploadJob(FileSocket *client, QObject *parent = nullptr);
    ~UploadJob() override;

    // From fileJobStarted to fileJobEnded.
    bool isRunning() const { return m_running; }
    // The file under way, as far as the reports so far tell.
    const UploadProgress &current() const { return m_progress; }
    // The files of the last finished job that were not added; see above.
    const QList<fileInfo> &notAdded() const { return m_notAdded; }
    // The clock the transfer rate is measured with, in milliseconds (a steady one by default).
    void setClock(std::function<qint64()> clock);

    // The person's texts, localised. Names come from outside: their control characters are escaped.
    // "Sending clip.mp4 (2 of 5): 42% at 1.2 MB/s, about 8 s left"
    static QString progressText(const UploadProgress &progress);
    // "Waiting to be sent: c.mp4, d.mp4"; empty when nothing waits.
    static QString queuedText(const UploadProgress &progress);
    // "clip.mov could not be converted for the display (ffmpeg exited with status 1)."
    static QString fileEndText(const UploadFileEnd &end);
    // "1.2 MB/s"
    static QString rateText(double bytesPerSecond);
    // "about 8 s left", "about 3 min left"; empty when not known.
    static QString timeLeftText(qint64 seconds);

    // --- FileSocketDelegate ---
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override;
    void fileJobStarted(qint64 fileCount) override;
    void fileStarted(qint64 index, qint64 count, const QString &name) override;
    void transcodeProgress(qint64 index, double fraction) override;
    void fileJobEnded(const FileJobSummary &summary) override;

signals:
    void started(qint64 count);
    void progress(const UploadProgress &progress);
    void fileEnded(const UploadFileEnd &end);
    void finished(const FileJobSummary &summary);
    // A file of the job did not end acknowledged: the device's list may hold what this side does
    // not know of (a file whose every byte went out). Read it again once both clients are idle.
    void listRefreshNeeded();

private:
    struct Throttled;

    void progressNow();
    void progressSoon();
    // Emits the value with the rate and time left as they stand when it goes out.
    void emitProgress(UploadProgress value);
    // Drops the throttled value still due, so that nothing older follows what is posted next.
    void dropThrottled();
    // Emits the throttled value still due now, before what is posted next.
    void flushThrottled();

    FileSocket *m_client;
    bool m_running = false;
    bool m_someFailed = false;
    UploadProgress m_progress;
    std::shared_ptr<Throttled> m_throttled;
    // The job's entries as the client took them, and which were acknowledged.
    QList<fileInfo> m_entries;
    QList<bool> m_added;
    QList<fileInfo> m_notAdded;
    // The client's connection count when the file under way started: no connection since means
    // its failure came before the display was reached.
    quint64 m_generationAtStart = 0;
    std::function<qint64()> m_clock;
    QElapsedTimer m_steady;
    TransferRate m_rate;
    qint64 m_rateIndex = -1; // the file the rate is measuring
};
