#pragma once

#include "upload/filesocket.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Where the file under way is: which of how many, its name, and how far its conversion and its
// transfer are (0 to 1 each).
struct UploadProgress
{
    enum Phase {
        Converting, // ffmpeg turns it into the work file
        Sending,    // its slices go out
        Waiting,    // every byte is out; the device's acknowledgement is awaited
    };
    qint64 index = 0; // from 0
    qint64 count = 0;
    QString name;
    Phase phase = Converting;
    double conversion = 0;
    double transfer = 0;
};

// How one file of the job ended. `event` is FileUploaded (acknowledged, `entry` is the new row of the
// list), UploadFailed, AckTimedOut or FileChannelLost (`reason` says why, for the message).
struct UploadFileEnd
{
    qint64 index = 0;
    QString name;
    qint64 event = 0;
    std::optional<fileInfo> entry;
    QString reason;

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
    // Drops the throttled value still due, so that nothing older follows what is posted next.
    void dropThrottled();
    // Emits the throttled value still due now, before what is posted next.
    void flushThrottled();

    FileSocket *m_client;
    bool m_running = false;
    bool m_someFailed = false;
    UploadProgress m_progress;
    std::shared_ptr<Throttled> m_throttled;
};
