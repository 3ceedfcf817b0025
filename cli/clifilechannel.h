#pragma once

#include "cli/clicontext.h"
#include "upload/filesocket.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The file channel for one command-line run: starts an upload job or a play-list send, shows which
// file of how many is under way and how far its transcoding and its upload are on standard error
// (one updating line on a terminal, plain lines otherwise), prints every acknowledged file on
// standard output and waits for the job's end as the client reports it.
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
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override;
    void fileStarted(qint64 index, qint64 count, const QString &name) override;
    void transcodeProgress(qint64 index, double fraction) override;
    void fileJobEnded(const FileJobSummary &summary) override;

    enum class Wait { Ended, TimedOut, Stopped };
    // Runs the event loop until the job or the send has ended. Stopped: the application was asked
    // to exit meanwhile (its event loops no longer run), and the job has been cancelled.
    Wait waitForEnd();
    bool ended() const;
    // On a terminal every step; elsewhere the first, every quarter and the last.
    bool worthALine(int percent, int last) const;
    void status(const QString &text);
    void endStatusLine();

    CliContext &m_ctx;
    FileSocket *m_client;
    bool m_terminal;
    bool m_statusOpen = false; // an updating line is on the terminal
    QString m_current;         // "[i/n] name" of the file under way
    bool m_uploading = false;  // its transfer has begun (its first progress came)
    bool m_reached = false;    // some connection of the file channel carried data
    int m_lastPercent = -1;    // of the current file's upload; -1 before its first progress
    int m_lastTranscodePercent = -1;
    std::optional<FileJobSummary> m_summary;
    bool m_listSend = false;
    bool m_listUnreachable = false;
    qint64 m_listEvent = 0; // the event that ended the play-list send; 0 while it runs
    QList<fileInfo> m_acknowledged;
};
