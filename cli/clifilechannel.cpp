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

QString bar(int percent)
{
    constexpr int width = 30;
    const int filled = percent * width / 100;
    return QStringLiteral("[%1%2] %3%")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
        .arg(percent, 3);
}

} // namespace

CliFileChannel::CliFileChannel(CliContext &context)
    : m_ctx(context), m_client(FileSocket::shareInstance()), m_terminal(isatty(fileno(stderr)) == 1)
{
    m_client->initSocket();
    m_client->delegate = this;
}

CliFileChannel::~CliFileChannel()
{
    endStatusLine();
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
    endStatusLine();
    if (wait == Wait::TimedOut) {
        m_client->cancelJob();
        return cliError(ExitUnreachable,
                        QStringLiteral("the upload did not end within %1 minutes").arg(kJobBound / 60000));
    }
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
    const qint64 notTried = s.files - s.acknowledged - s.failed - s.unreachable;
    if (s.cancelled)
        cliError(ExitRefused,
                 QStringLiteral("the upload was cancelled: %1 of %2 files were not sent").arg(notTried).arg(s.files));
    else if (notTried > 0)
        cliError(ExitRefused,
                 QStringLiteral("%1 of %2 files were not sent: the job stopped").arg(notTried).arg(s.files));
    if (s.acknowledged == s.files)
        return ExitOk;
    if (s.acknowledged == 0 && s.unreachable > 0 && !m_reached)
        return ExitUnreachable;
    return ExitRefused;
}

int CliFileChannel::sendList(const QList<fileInfo> &entries, qint64 kind)
{
    m_listSend = true;
    if (!m_client->sendPlayList(entries, kind))
        return cliError(ExitRefused, QStringLiteral("the play-list was not sent: the file channel is busy"));
    status(QStringLiteral("sending the play-list"));
    const Wait wait = waitForEnd();
    endStatusLine();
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
    if (!QuitSignals::received())
        return Wait::TimedOut;
    // Stopped by a signal: no event is handled any more, so nothing would end the job; it is
    // cancelled.
    m_client->cancelJob();
    return ended() ? Wait::Ended : Wait::Stopped;
}

void CliFileChannel::fileStarted(qint64 index, qint64 count, const QString &name)
{
    m_current = QStringLiteral("[%1/%2] %3").arg(index + 1).arg(count).arg(cliPrintable(name));
    m_uploading = false;
    m_lastPercent = -1;
    m_lastTranscodePercent = -1;
}

void CliFileChannel::transcodeProgress(qint64, double fraction)
{
    const int percent = qBound(0, int(fraction * 100.0), 100);
    if (percent == m_lastTranscodePercent)
        return;
    const bool show = worthALine(percent, m_lastTranscodePercent);
    m_lastTranscodePercent = percent;
    if (show)
        status(m_current + QStringLiteral(" transcoding %1%").arg(percent));
}

void CliFileChannel::fileJobEnded(const FileJobSummary &summary)
{
    m_summary = summary;
}

void CliFileChannel::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    switch (type) {
    case TranscodeStarted:
        status(m_current + QStringLiteral(" transcoding"));
        return;
    case TranscodeFinished:
        // Not "uploading" yet: the file may still fail its conversion, or no connection may come up
        // for it. Its first progress says that its transfer has begun.
        return;
    case FileWritten:
        return;
    case FileUploaded:
        endStatusLine();
        if (data) {
            m_acknowledged.append(*data);
            if (!m_ctx.json)
                cliOut(QStringLiteral("%1\t%2\t%3")
                           .arg(cliPrintable(data->fileName), cliPrintable(data->fileSize),
                                cliPrintable(data->fileTimes)));
        }
        return;
    case ListSent:
        m_listEvent = type;
        return;
    default:
        break;
    }
    // UploadFailed, AckTimedOut, FileChannelLost.
    endStatusLine();
    if (m_listSend) {
        // A connection that never came up: refused or unanswered five times, or no way to connect.
        const qint64 channel = m_client->socketStatus;
        m_listUnreachable = channel == ChannelActive || channel == ConnectRefused;
        m_listEvent = type;
        return; // sendList says why
    }
    // The reason may name a file or a folder too.
    cliError(ExitRefused,
             cliPrintable(QStringLiteral("%1: not uploaded: %2").arg(m_client->fileName, m_client->failureReason)));
}

void CliFileChannel::getProgressOfFile(float progress)
{
    m_reached = true;
    if (!m_uploading) {
        // The header is with the device: from here on the file is under way.
        m_uploading = true;
        status(m_current + QStringLiteral(" uploading"));
    }
    const int percent = qBound(0, int(progress * 100.0f + 0.5f), 100);
    if (percent == m_lastPercent)
        return;
    const bool show = worthALine(percent, m_lastPercent);
    m_lastPercent = percent;
    if (show)
        status(m_current + QLatin1Char(' ') + bar(percent));
}

bool CliFileChannel::worthALine(int percent, int last) const
{
    return m_terminal || last < 0 || percent == 100 || percent / 25 != last / 25;
}

void CliFileChannel::status(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_terminal) {
        std::fprintf(stderr, "\r\033[K%s", bytes.constData());
        m_statusOpen = true;
    } else {
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    std::fflush(stderr);
}

void CliFileChannel::endStatusLine()
{
    if (!m_statusOpen)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_statusOpen = false;
}
