#pragma once

#include "cli/clicontext.h"
#include "cli/cliuploadlines.h"
#include "upload/filesocket.h"
#include "upload/uploadjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The file channel for one command-line run: starts an upload job or a play-list send, shows the
// job as it goes through UploadJob (CliUploadLines: which file of how many, its conversion and its
// transfer, on standard error), prints every acknowledged file on standard output and waits for the
// job's end as the job reports it.
class CliFileChannel : public FileSocketDelegate
{
public:
    explicit CliFileChannel(CliContext &context);
    ~CliFileChannel() override;
    CliFileChannel(const CliFileChannel &) = delete;
    CliFileChannel &operator=(const CliFileChannel &) = delete;

    // Uploads the vetted job. ExitOk when every file was acknowledged, ExitUnreachable when the
    // file channel could not be reached at all, ExitRefused otherwise.
    int upload(const fileTransInfo &job);
    // Sends the changed play-list (SendTimesList or SendSortedList).
    int sendList(const QList<fileInfo> &entries, qint64 kind);

    QList<fileInfo> acknowledged() const { return m_acknowledged; }

private:
    // Job reports go to the job; a play-list send's outcome is the channel's own.
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override { m_job.getProgressOfFile(progress); }
    void fileJobStarted(qint64 fileCount) override { m_job.fileJobStarted(fileCount); }
    void fileStarted(qint64 index, qint64 count, const QString &name) override
    {
        m_job.fileStarted(index, count, name);
    }
    void transcodeProgress(qint64 index, double fraction) override { m_job.transcodeProgress(index, fraction); }
    void fileJobEnded(const FileJobSummary &summary) override { m_job.fileJobEnded(summary); }

    enum class Wait { Ended, TimedOut, Stopped };
    // Runs the event loop until the job or the send has ended. Stopped: the application was asked
    // to exit meanwhile (its event loops no longer run), and the job has been cancelled.
    Wait waitForEnd();
    bool ended() const;

    CliContext &m_ctx;
    FileSocket *m_client;
    UploadJob m_job;
    CliUploadLines m_lines;
    std::optional<FileJobSummary> m_summary;
    bool m_listSend = false;
    bool m_listUnreachable = false;
    qint64 m_listEvent = 0; // the event that ended the play-list send; 0 while it runs
    QList<fileInfo> m_acknowledged;
};
