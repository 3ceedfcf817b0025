#pragma once

#include "cli/clicontext.h"
#include "upload/filesocket.h"

#include <QList>
#include <QObject>
#include <QString>

// The file channel for one command-line run: starts an upload job or a play-list send, shows the
// stage and the progress of each file on standard error (one updating line on a terminal, plain
// lines otherwise), prints every acknowledged file on standard output and waits until the client
// is idle again.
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
    bool waitUntilIdle();
    void status(const QString &text);
    void endStatusLine();
    QString current() const;

    QObject m_context; // for the checks posted after each report; they die with the channel
    CliContext &m_ctx;
    FileSocket *m_client;
    bool m_terminal;
    bool m_statusOpen = false; // an updating line is on the terminal
    bool m_idle = false;
    bool m_reached = false;    // some connection of the file channel carried data
    int m_unreachable = 0;     // failures where no connection came up
    int m_lastPercent = -1;    // of the current file; -1 before its first progress
    qsizetype m_started = 0;   // files whose transcoding began
    bool m_listSend = false;
    qint64 m_listEvent = 0;
    QList<fileInfo> m_acknowledged;
};
