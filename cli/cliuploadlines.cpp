/*
 * Turns the reports of an upload job into text on standard error: an updating line on a terminal,
 * thinned-out plain lines elsewhere, or one JSON object a line. progress() starts its per-file
 * state afresh when the file index changes, turns the phase's fraction into a whole percent and
 * drops repeats. fileEnded() wipes the updating line, forgets the file and tells how it ended.
 * m_statusOpen links the two: it is set while an updating line stands without a line end.
 */
#include "cli/cliuploadlines.h"

#include "cli/clicontext.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {

QString bar(int percent)
{
    constexpr int width = 30;
    // percent must lie in 0 to 100, or a fill length turns negative; progress() clamps it. The
    // division rounds down: 99 gives 2970 / 100 = 29 marks, so the bar is full at 100 only.
    const int filled = percent * width / 100;
    return QStringLiteral("[%1%2] %3%")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
        .arg(percent, 3);
}

// Indexed by the numeric phase in jsonProgress(), so the order must follow the values of the phase
// enumeration.
const char *const kPhaseNames[] = {"converting", "sending", "waiting"};

} // namespace

CliUploadLines::CliUploadLines(bool json) : m_json(json), m_terminal(!json && isatty(fileno(stderr)) == 1) {}

CliUploadLines::~CliUploadLines()
{
    endStatusLine();
}

void CliUploadLines::progress(const UploadProgress &p)
{
    // m_file is -1 at the start and after fileEnded(), so the same index reported again counts as
    // a new file.
    if (p.index != m_file) {
        m_file = p.index;
        m_current = QStringLiteral("[%1/%2] %3").arg(p.index + 1).arg(p.count).arg(cliPrintable(p.name));
        m_transcoding = false;
        m_uploading = false;
        m_lastPercent = -1;
        m_lastTranscodePercent = -1;
        m_lastJsonPhase = -1;
        m_lastJsonPercent = -1;
    }
    switch (p.phase) {
    case UploadProgress::Converting: {
        const int percent = qBound(0, int(p.conversion * 100.0), 100);
        if (m_json) {
            jsonProgress(p, percent);
            return;
        }
        // The first report of a conversion is its start.
        if (!m_transcoding) {
            // A first report already above 0 goes on below and gives its percent as well.
            m_transcoding = true;
            status(m_current + QStringLiteral(" transcoding"));
            if (p.conversion <= 0)
                return;
        }
        if (percent == m_lastTranscodePercent)
            return;
        // Asked before the last percent is overwritten, since it compares the two.
        const bool show = worthALine(percent, m_lastTranscodePercent);
        m_lastTranscodePercent = percent;
        if (show)
            status(m_current + QStringLiteral(" transcoding %1%").arg(percent));
        return;
    }
    case UploadProgress::Sending:
    case UploadProgress::Waiting: {
        // The end of a conversion comes as a transfer at 0: not under way yet, since the file may
        // still fail, or no connection come up for it. Its first slice says that it is.
        const double transfer = p.phase == UploadProgress::Waiting ? 1.0 : p.transfer;
        if (transfer <= 0)
            return;
        // Set once for the whole job; a change of file does not reset it.
        m_reached = true;
        const int percent = qBound(0, int(transfer * 100.0 + 0.5), 100);
        if (m_json) {
            jsonProgress(p, percent);
            return;
        }
        if (!m_uploading) {
            m_uploading = true;
            status(m_current + QStringLiteral(" uploading"));
        }
        if (percent == m_lastPercent)
            return;
        const bool show = worthALine(percent, m_lastPercent);
        m_lastPercent = percent;
        if (show)
            status(m_current + QLatin1Char(' ') + bar(percent));
        return;
    }
    }
}

void CliUploadLines::jsonProgress(const UploadProgress &p, int percent)
{
    // The phase counts too: Sending at 100 and Waiting at 100 are two different lines.
    if (int(p.phase) == m_lastJsonPhase && percent == m_lastJsonPercent)
        return;
    m_lastJsonPhase = int(p.phase);
    m_lastJsonPercent = percent;
    json(QJsonObject{{QStringLiteral("event"), QStringLiteral("progress")},
                     {QStringLiteral("file"), p.index + 1},
                     {QStringLiteral("files"), p.count},
                     {QStringLiteral("name"), p.name},
                     {QStringLiteral("phase"), QLatin1String(kPhaseNames[p.phase])},
                     {QStringLiteral("percent"), percent}});
}

void CliUploadLines::fileEnded(const UploadFileEnd &end)
{
    // Wiped first, so that a failure message does not land behind the bar.
    endStatusLine();
    m_file = -1;
    if (m_json) {
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("file")},
                      {QStringLiteral("file"), end.index + 1},
                      {QStringLiteral("name"), end.name},
                      {QStringLiteral("ok"), end.acknowledged()}};
        if (!end.acknowledged())
            o.insert(QStringLiteral("reason"), end.reason);
        json(o);
    }
    if (!end.acknowledged())
        // The reason may name a file or a folder too.
        cliError(ExitRefused, cliPrintable(QStringLiteral("%1: not uploaded: %2").arg(end.name, end.reason)));
}

bool CliUploadLines::worthALine(int percent, int last) const
{
    // A line is due when the quarter changes: 24 to 26 goes from 0 to 1, 26 to 40 stays in 1.
    return m_terminal || last < 0 || percent == 100 || percent / 25 != last / 25;
}

void CliUploadLines::status(const QString &text)
{
    if (m_json)
        return;
    const QByteArray bytes = text.toUtf8();
    if (m_terminal) {
        // Back to the first column and erase to the line's end, so a shorter text leaves no rest
        // of a longer one.
        std::fprintf(stderr, "\r\033[K%s", bytes.constData());
        m_statusOpen = true;
    } else {
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    std::fflush(stderr);
}

void CliUploadLines::transient(const QString &text)
{
    if (m_terminal)
        status(text);
}

void CliUploadLines::endStatusLine()
{
    if (!m_statusOpen)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_statusOpen = false;
}

void CliUploadLines::json(const QJsonObject &object)
{
    if (!m_json)
        return;
    std::fprintf(stderr, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stderr);
}
