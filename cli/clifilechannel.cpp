/*
 * Runs one upload or one play-list send over the shared file client and turns its outcome into an
 * exit status. The object makes itself the client's delegate, starts the work and then spins the
 * event loop until an end is reported. Reports of an upload pass through m_job, whose signals
 * print progress, collect acknowledged files and store the summary. Those of a play-list send
 * bypass it and set m_listEvent. Neither end mark is ever cleared, so an object serves a single
 * run.
 */
#include "cli/clifilechannel.h"

#include "cli/clisession.h"
#include "platform/quitsignals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace {

// The client ends every network wait itself, and the transcoder every stuck ffmpeg: this only
// guards against a wait that nothing ends.
constexpr int kJobBound = 2 * 60 * 60 * 1000;

} // namespace

CliFileChannel::CliFileChannel(CliContext &context)
    : m_ctx(context), m_client(FileSocket::shareInstance()), m_job(m_client), m_lines(context.json)
{
    m_client->initSocket();
    m_client->delegate = this;
    QObject::connect(&m_job, &UploadJob::progress, &m_job, [this](const UploadProgress &p) { m_lines.progress(p); });
    QObject::connect(&m_job, &UploadJob::fileEnded, &m_job, [this](const UploadFileEnd &e) {
        m_lines.fileEnded(e);
        if (!e.entry)
            return;
        // Collected in both modes: the JSON array is written from this list once the wait is over,
        // while plain output prints each file as it is acknowledged.
        m_acknowledged.append(*e.entry);
        if (!m_ctx.json)
            cliOut(QStringLiteral("%1\t%2\t%3")
                       .arg(cliPrintable(e.entry->fileName), cliPrintable(e.entry->fileSize),
                            cliPrintable(e.entry->fileTimes)));
    });
    QObject::connect(&m_job, &UploadJob::finished, &m_job, [this](const FileJobSummary &s) { m_summary = s; });
}

CliFileChannel::~CliFileChannel()
{
    m_lines.endStatusLine();
    // The client is shared and outlives this object, so it must not keep a dangling pointer; a
    // delegate that somebody else has set since is left alone.
    if (m_client->delegate == this)
        m_client->delegate = nullptr;
}

int CliFileChannel::upload(const fileTransInfo &job)
{
    if (!m_client->uploadFiles(job))
        return cliError(ExitRefused,
                        QStringLiteral("nothing was uploaded: %1")
                            .arg(m_client->failureReason.isEmpty() ? QStringLiteral("no file to send")
                                                                   : cliPrintable(m_client->failureReason)));
    const Wait wait = waitForEnd();
    m_lines.endStatusLine();
    if (wait == Wait::TimedOut) {
        m_client->cancelJob();
        // kJobBound is in milliseconds: 7200000 / 60000 gives the 120 minutes of the message.
        return cliError(ExitUnreachable,
                        QStringLiteral("the upload did not end within %1 minutes").arg(kJobBound / 60000));
    }
    // Written after a stop by a signal too, so that a script still learns which files arrived;
    // with none acknowledged the array is [].
    if (m_ctx.json) {
        QJsonArray array;
        for (const fileInfo &e : std::as_const(m_acknowledged))
            array.append(QJsonObject{{QStringLiteral("name"), e.fileName},
                                     {QStringLiteral("size"), e.fileSize},
                                     {QStringLiteral("times"), e.fileTimes}});
        cliOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }
    if (wait == Wait::Stopped || !m_summary)
        return cliError(ExitRefused, QStringLiteral("the upload was stopped: %1 of %2 files were acknowledged")
                                         .arg(m_acknowledged.size())
                                         .arg(job.fileInfoArray.size()));
    const FileJobSummary &s = *m_summary;
    // Of 5 files with 2 acknowledged, 1 failed and none unreachable, 2 were never tried.
    const qint64 notTried = s.files - s.acknowledged - s.failed - s.unreachable;
    // The codes returned by these two calls are dropped on purpose: they only print, and the
    // counts below choose the exit status.
    if (s.cancelled)
        cliError(ExitRefused,
                 QStringLiteral("the upload was cancelled: %1 of %2 files were not sent").arg(notTried).arg(s.files));
    else if (notTried > 0)
        cliError(ExitRefused,
                 QStringLiteral("%1 of %2 files were not sent: the job stopped").arg(notTried).arg(s.files));
    if (s.acknowledged == s.files)
        return ExitOk;
    // One acknowledged file is enough to rule this status out: with 1 of 2 acknowledged and the
    // other unreachable the result is ExitRefused.
    if (s.acknowledged == 0 && s.unreachable > 0 && !m_lines.reached())
        return ExitUnreachable;
    return ExitRefused;
}

int CliFileChannel::sendList(const QList<fileInfo> &entries, qint64 kind)
{
    // Set before the send starts, because it decides where reports go and which end mark ended()
    // looks at; a report that came during the call would otherwise go to the upload job.
    m_listSend = true;
    if (!m_client->sendPlayList(entries, kind))
        return cliError(ExitRefused, QStringLiteral("the play-list was not sent: the file channel is busy"));
    m_lines.status(QStringLiteral("sending the play-list"));
    const Wait wait = waitForEnd();
    m_lines.endStatusLine();
    if (wait != Wait::Ended)
        return cliError(ExitUnreachable, QStringLiteral("the play-list send did not end"));
    if (m_listEvent == ListSent)
        return ExitOk;
    return cliError(m_listUnreachable ? ExitUnreachable : ExitRefused,
                    QStringLiteral("the play-list was not sent: %1").arg(cliPrintable(m_client->failureReason)));
}

bool CliFileChannel::ended() const
{
    return m_listSend ? m_listEvent != 0 : m_summary.has_value();
}

CliFileChannel::Wait CliFileChannel::waitForEnd()
{
    if (CliSession::waitUntil([this] { return ended(); }, kJobBound))
        return Wait::Ended;
    // The wait came back without an end, which means either that the time ran out or that a signal
    // arrived; only the signal flag tells them apart.
    if (!QuitSignals::received())
        return Wait::TimedOut;
    // Stopped by a signal: no event is handled any more, so nothing would end the job; it is
    // cancelled.
    m_client->cancelJob();
    // Asked again because the cancel itself may have delivered the final report, and then there is
    // a result to evaluate.
    return ended() ? Wait::Ended : Wait::Stopped;
}

void CliFileChannel::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    if (!m_listSend) {
        m_job.FileSokcetdealWithRecvData(data, type);
        return;
    }
    // Other reports do not settle a play-list send, so the wait goes on.
    if (type != ListSent && type != UploadFailed && type != FileChannelLost)
        return;
    m_lines.endStatusLine();
    if (type != ListSent) {
        // A connection that never came up: refused or unanswered five times, or no way to connect.
        const qint64 channel = m_client->socketStatus;
        // Taken from the channel's state at the moment of the failure and kept for sendList, which
        // chooses between ExitUnreachable and ExitRefused by it.
        m_listUnreachable = channel == ChannelActive || channel == ConnectRefused;
    }
    m_listEvent = type; // sendList says why
}
