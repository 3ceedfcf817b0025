/*
 * Turns ffmpeg's raw output into a fraction done. Bytes go through cutLines to become lines, and
 * addLine takes each line, looking for the input's length until one is known and for the output's
 * time otherwise. Both searches cut out a piece of text and leave it to parseClock, which accepts
 * a whole clock or nothing. The time kept only grows, so fraction never falls once the duration is
 * set.
 */
#include "upload/ffmpegprogress.h"

#include <algorithm>
#include <cmath>

namespace {

bool isDigit(char c)
{
    // Compared by value rather than with std::isdigit, which is undefined for the negative chars
    // that non-ASCII bytes can give.
    return c >= '0' && c <= '9';
}

// Reads digits at `i`; at most `most` of them (none is a failure).
bool digits(QByteArrayView text, qsizetype &i, int most, double *value)
{
    const qsizetype from = i;
    double v = 0;
    // Digits beyond `most` stay unread, so the caller's check of the next character rejects them:
    // of "123:" with `most` 2, the "3" is found where ':' must be.
    while (i < text.size() && isDigit(text[i]) && i - from < most)
        v = v * 10 + (text[i++] - '0');
    if (i == from)
        return false;
    *value = v;
    return true;
}

qsizetype skipBlanks(QByteArrayView text, qsizetype i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

} // namespace

// NaN, infinity and negative lengths become 0, which stands for "not known".
FfmpegProgress::FfmpegProgress(double knownDuration)
    : m_knownDuration(std::isfinite(knownDuration) && knownDuration > 0 ? knownDuration : 0)
{}

bool FfmpegProgress::addLine(QByteArrayView line)
{
    if (m_knownDuration <= 0 && !m_duration) {
        // The first input's Duration comes before any progress; a later one is another input's.
        if (const std::optional<double> d = durationOfLine(line)) {
            m_duration = d;
            return false;
        }
    }
    const std::optional<double> t = timeOfLine(line);
    // The first time counts even when negative; after that an equal or earlier one is no progress.
    if (!t || (m_time && *t <= *m_time))
        return false;
    m_time = t;
    return true;
}

std::optional<double> FfmpegProgress::duration() const
{
    if (m_knownDuration > 0)
        return m_knownDuration;
    return m_duration;
}

double FfmpegProgress::fraction() const
{
    const std::optional<double> d = duration();
    if (!d || !m_time || *d <= 0)
        return 0;
    const double f = *m_time / *d;
    // A time past the duration, such as 63 of 62.5 seconds, gives 1, and a negative one gives 0.
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

std::optional<double> FfmpegProgress::durationOfLine(QByteArrayView line)
{
    static constexpr QByteArrayView key("Duration:");
    qsizetype i = skipBlanks(line, 0);
    if (!line.sliced(i).startsWith(key))
        return std::nullopt;
    i = skipBlanks(line, i + key.size());
    qsizetype end = i;
    while (end < line.size() && line[end] != ',' && line[end] != ' ')
        ++end;
    const std::optional<double> d = parseClock(line.sliced(i, end - i));
    if (!d || *d <= 0)
        return std::nullopt;
    return d;
}

std::optional<double> FfmpegProgress::timeOfLine(QByteArrayView line)
{
    static constexpr QByteArrayView key("time=");
    // The field, not the end of another one's name ("out_time=").
    for (qsizetype at = line.indexOf(key); at >= 0; at = line.indexOf(key, at + 1)) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t')
            continue;
        const qsizetype from = at + key.size();
        qsizetype end = from;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        // The first real field decides: "N/A" there ends the search.
        return parseClock(line.sliced(from, end - from));
    }
    return std::nullopt;
}

std::optional<double> FfmpegProgress::parseClock(QByteArrayView text)
{
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
    // Nine hour digits are over a hundred thousand years; more is not a clock.
    if (!digits(text, i, 9, &hours) || i >= text.size() || text[i++] != ':')
        return std::nullopt;
    // Remembered to insist on exactly two digits: "0:1:05" is refused.
    const qsizetype minuteFrom = i;
    if (!digits(text, i, 2, &minutes) || i - minuteFrom != 2 || minutes >= 60 || i >= text.size() || text[i++] != ':')
        return std::nullopt;
    const qsizetype secondFrom = i;
    if (!digits(text, i, 2, &seconds) || i - secondFrom != 2 || seconds >= 60)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // Each digit weighs a tenth of the one before: ".50" adds 5 * 0.1 + 0 * 0.01.
        double scale = 0.1;
        const qsizetype fractionFrom = i;
        for (; i < text.size() && isDigit(text[i]); ++i, scale /= 10)
            seconds += (text[i] - '0') * scale;
        if (i == fractionFrom)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // "00:01:02.50" gives 0 + 60 + 2.5 = 62.5.
    const double total = hours * 3600 + minutes * 60 + seconds;
    return negative ? -total : total;
}

void FfmpegProgress::cutLines(QByteArray &pending, bool flush, const std::function<bool(QByteArrayView)> &take)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending.at(i);
        // A CR LF pair ends two lines, the second of them empty.
        if (c != '\n' && c != '\r')
            continue;
        if (!take(QByteArrayView(pending).sliced(from, i - from)))
            return;
        from = i + 1;
    }
    // Removed in one go after the loop, since the views given to `take` point into `pending`.
    pending.remove(0, from);
    if ((flush && !pending.isEmpty()) || pending.size() > kMaxLineBytes) {
        // `rest` keeps the bytes alive for the view while `pending` is already empty when `take`
        // runs.
        const QByteArray rest = pending;
        pending.clear();
        take(rest);
    }
}
