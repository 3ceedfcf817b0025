#pragma once

#include "control/controlsocket.h"
#include "upload/filesocket.h"
#include "upload/syncplan.h"
#include "upload/syncrecords.h"
#include "upload/syncsource.h"
#include "upload/uploadjob.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class Transcoder;

// How a sync ended.
struct SyncResult
{
    enum Outcome {
        Done,      // every step ran; `failedFiles` lists the files that did not arrive
        UpToDate,  // nothing was to be sent, and nothing was
        Refused,   // files of the source were refused, and nothing was sent
        Failed,    // a step failed (`reason`); what was done before it stays done
        Cancelled, // cancel() stopped it
    };
    Outcome outcome = Failed;
    QString reason;
    bool unreachable = false; // Failed: the display could not be reached or stopped answering
    QStringList added, replaced, deleted;
    QList<UploadFileEnd> failedFiles; // with the run's index and count
    bool listSent = false;
    QString recordsError; // the display's records could not be written

    qsizetype sent() const { return added.size() + replaced.size(); }
};

// Runs a sync against the display both clients are connected to: reads the display, plans, checks
// the files to send, and, once told to, deletes, uploads and puts the list in order.
//
//   prepare(): stepStarted(Reading): GetStatus, GetList; the plan; stepStarted(Checking): ffprobe
//              looks at every file to send (the check every upload makes, made before anything is
//              sent); planReady(plan), or finished(Failed) when the display or the check fails.
//   execute(): nothing is sent while files are refused (unless skipRefused): finished(Refused).
//              An up-to-date plan only updates the records: finished(UpToDate). Otherwise the list
//              is read again (a list that changed since the plan refuses the run), then
//              stepStarted(Deleting) and deleted() for each delete, stepStarted(Uploading) and the
//              upload's own reports (progress, fileEnded: the same UploadJob progress an upload
//              shows, numbered across the run's files), stepStarted(Ordering): the list read back
//              and sent once when its order or counts are not the plan's (listSent), then
//              finished(Done).
//
// Both clients have one delegate each (the window, the tool): it forwards the reports of both to
// the run while the run lasts, or makes the run the delegate. Reactions run from MainQueue, never
// inside a report. The records of the display are written as each file is acknowledged, so a run
// cut short still knows what it sent.
class SyncRun : public QObject, public controlSocketDelegate, public FileSocketDelegate
{
    Q_OBJECT
public:
    enum class Step { Reading, Checking, Deleting, Uploading, Ordering };
    struct Options
    {
        SyncPlanner::Options plan;
        bool skipRefused = false; // --skip-refused: what is refused is left out, the rest goes
        // The upload's conversions may take a converted file from the conversion cache.
        bool useCache = true;
    };

    SyncRun(controlSocket *control, FileSocket *files, QObject *parent = nullptr);
    ~SyncRun() override;

    // `settings` is SyncPlanner::conversionSettings of the display's model.
    void prepare(const SyncSource &source, const SyncRecords &records, const QString &settings, const Options &options);
    void execute();
    // Stops what runs (a transcoding and a transfer are ended, as an upload's cancel does); the run
    // then ends with Cancelled. What a command in flight does is awaited first.
    void cancel();

    const SyncPlan &plan() const { return m_plan; }
    const SyncRecords &records() const { return m_records; }
    bool isRunning() const { return m_state != State::Idle && m_state != State::Planned; }

    // --- controlSocketDelegate ---
    void delegateOfControlSocket(qint64 event) override;
    // --- FileSocketDelegate ---
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override;
    void fileJobStarted(qint64 fileCount) override;
    void fileStarted(qint64 index, qint64 count, const QString &name) override;
    void transcodeProgress(qint64 index, double fraction) override;
    void fileJobEnded(const FileJobSummary &summary) override;

signals:
    void stepStarted(SyncRun::Step step);
    void checking(const QString &path);
    void planReady(const SyncPlan &plan);
    void deleted(const QString &name, bool forReplace);
    void progress(const UploadProgress &progress);
    void fileEnded(const UploadFileEnd &end);
    void listSent(qint64 kind);
    void finished(const SyncResult &result);

private:
    enum class State { Idle, Preparing, Planned, Running, Ended };

    // One command on the control channel; `then` runs from the main queue once its good answer came.
    void command(qint64 type, qint16 data, std::function<void()> then);
    void commandEnded(qint64 event);
    QList<fileInfo> readList() const;
    void planned(const QList<fileInfo> &display);
    void checkNext(qsizetype index);
    void verified(const QList<fileInfo> &now);
    void deleteNext(qsizetype index);
    void uploadFrom(qsizetype index);
    void jobFinished(const FileJobSummary &summary);
    void order();
    void finish(SyncResult::Outcome outcome, const QString &reason = QString(), bool unreachable = false);
    void saveRecords();
    bool cancelledNow();

    controlSocket *m_control;
    FileSocket *m_files;
    std::unique_ptr<Transcoder> m_probe;
    UploadJob m_job;
    State m_state = State::Idle;
    Options m_options;
    SyncSource m_source;
    SyncRecords m_records;
    QMap<QString, SyncRecord> m_savedRecords; // as the file holds them
    QString m_settings;
    QList<fileInfo> m_display; // as read for the plan
    SyncPlan m_plan;
    QMap<QString, QString> m_probeRefusals; // path -> why
    SyncResult m_result;
    bool m_cancel = false;
    bool m_inJob = false;
    bool m_inListSend = false;
    qsizetype m_jobOffset = 0; // the index in the run's sends of the job's first file
    qsizetype m_jobFiles = 0;
    qint64 m_expectedType = -1; // the command in flight, -1 when none
    std::function<void()> m_then;
};
