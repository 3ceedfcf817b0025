#include "cli/clifilechannel.h"

#include "cli/clisession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The socket ends every network wait itself; only ffmpeg may legitimately take long (a long video).
constexpr int kJobBound = 2 * 60 * 60 * 1000;

QString bar(int percent)
{
    constexpr int width = 30;
    const int filled = percent * width / 100;
    return QStringLiteral("[%1%2] %3%").arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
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
    const qsizetype files = job.fileInfoArray.size();
    if (!m_client->uploadFiles(job))
        return cliError(ExitRefused, QStringLiteral("nothing was uploaded: %1")
                                         .arg(m_client->failureReason.isEmpty() ? QStringLiteral("no file to send")
                                                                                : m_client->failureReason));
    if (!waitUntilIdle())
        return cliError(ExitUnreachable, QStringLiteral("the upload did not end within %1 minutes").arg(kJobBound / 60000));
    if (m_ctx.json) {
        QJsonArray array;
        for (const fileInfo &e : std::as_const(m_acknowledged))
            array.append(QJsonObject{{QStringLiteral("name"), e.fileName},
                                     {QStringLiteral("size"), e.fileSize},
                                     {QStringLiteral("times"), e.fileTimes}});
        cliOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }
    if (m_started < files)
        cliError(ExitRefused, QStringLiteral("%1 of %2 files were not sent: the job stopped").arg(files - m_started).arg(files));
    if (m_acknowledged.size() == files)
        return ExitOk;
    if (m_acknowledged.isEmpty() && !m_reached && m_unreachable > 0)
        return ExitUnreachable;
    return ExitRefused;
}

int CliFileChannel::sendList(const QList<fileInfo> &entries, qint64 kind)
{
    m_listSend = true;
    if (!m_client->sendPlayList(entries, kind))
        return cliError(ExitRefused, QStringLiteral("the play-list was not sent: the file channel is busy"));
    status(QStringLiteral("sending the play-list"));
    if (!waitUntilIdle())
        return cliError(ExitUnreachable, QStringLiteral("the play-list send did not end"));
    endStatusLine();
    if (m_listEvent == ListSent)
        return ExitOk;
    return cliError(m_unreachable > 0 ? ExitUnreachable : ExitRefused,
                    QStringLiteral("the play-list was not sent: %1").arg(m_client->failureReason));
}

bool CliFileChannel::waitUntilIdle()
{
    return CliSession::waitUntil([this] { return m_idle; }, kJobBound);
}

QString CliFileChannel::current() const
{
    return QStringLiteral("[%1/%2] %3").arg(m_client->sendIndex + 1).arg(m_client->fileCount).arg(m_client->fileName);
}

void CliFileChannel::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    m_idle = false;
    // The job is over once the client is idle after the step that reported has finished.
    QTimer::singleShot(0, &m_context, [this] {
        if (m_client->currentIns == -1)
            m_idle = true;
    });
    switch (type) {
    case TranscodeStarted:
        ++m_started;
        m_lastPercent = -1;
        status(current() + QStringLiteral(" transcoding"));
        return;
    case TranscodeFinished:
        status(current() + QStringLiteral(" uploading"));
        return;
    case FileWritten:
        return;
    case FileUploaded:
        endStatusLine();
        if (data) {
            m_acknowledged.append(*data);
            if (!m_ctx.json)
                cliOut(QStringLiteral("%1\t%2\t%3").arg(data->fileName, data->fileSize, data->fileTimes));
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
    m_listEvent = type;
    // A connection that never came up: refused or unanswered five times, or no way to connect.
    const qint64 channel = m_client->socketStatus;
    if ((channel == ChannelActive || channel == ConnectRefused) && m_lastPercent < 0)
        ++m_unreachable;
    if (m_listSend)
        return; // sendList says why
    cliError(ExitRefused, QStringLiteral("%1: not uploaded: %2").arg(m_client->fileName, m_client->failureReason));
}

void CliFileChannel::getProgressOfFile(float progress)
{
    m_reached = true;
    const int percent = qBound(0, int(progress * 100.0f + 0.5f), 100);
    if (percent == m_lastPercent)
        return;
    // On a terminal the line follows every percent; elsewhere a line at every quarter is plenty.
    const bool show = m_terminal || m_lastPercent < 0 || percent == 100 || percent / 25 != m_lastPercent / 25;
    m_lastPercent = percent;
    if (show)
        status(current() + QLatin1Char(' ') + bar(percent));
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
