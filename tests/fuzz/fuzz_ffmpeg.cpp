// ffmpeg's standard error as the transcoder reads it: cut into lines as it arrives
// (FfmpegProgress::cutLines, in pieces of any size, a line that never ends included) and fed to
// FfmpegProgress, whose figures must stay sane whatever the lines say (the fraction within 0 to 1
// and never NaN, the time only moving forward); and clock texts written from known values, which
// must read back as those values.
#include "fuzzsupport.h"
#include "upload/ffmpegprogress.h"

#include <QList>

#include <cmath>

namespace {

void checkFigures(const FfmpegProgress &p)
{
    const double f = p.fraction();
    FUZZ_CHECK(std::isfinite(f) && f >= 0 && f <= 1);
    if (const std::optional<double> d = p.duration())
        FUZZ_CHECK(std::isfinite(*d) && *d > 0);
    if (const std::optional<double> t = p.time())
        FUZZ_CHECK(std::isfinite(*t));
}

void checkClock(QByteArrayView text)
{
    const std::optional<double> c = FfmpegProgress::parseClock(text);
    if (c)
        // Nine digits of hours at most.
        FUZZ_CHECK(std::isfinite(*c) && std::fabs(*c) < 1e9 * 3600 + 3600);
}

// The lines of ffmpeg's output, fed to the reader as the transcoder does.
void feed(FfmpegProgress &progress, QByteArrayView line)
{
    const std::optional<double> before = progress.time();
    const bool moved = progress.addLine(line);
    const std::optional<double> after = progress.time();
    if (moved)
        FUZZ_CHECK(after && (!before || *after > *before));
    else
        FUZZ_CHECK(before == after);
    checkFigures(progress);
    checkClock(line);
    if (const std::optional<double> d = FfmpegProgress::durationOfLine(line))
        FUZZ_CHECK(*d > 0 && line.contains(QByteArrayView("Duration:")));
    if (FfmpegProgress::timeOfLine(line))
        FUZZ_CHECK(line.contains(QByteArrayView("time=")));
}

// The output arrives in pieces of any size (the first bytes say which); the lines are the same
// whichever the pieces, and with their ends they make the output again.
void output(QByteArrayView input)
{
    if (input.size() < 2)
        return;
    // Whether the output's length is known beforehand (a picture), and how the output is cut.
    const double known = quint8(input.at(0)) % 4 == 0 ? quint8(input.at(0)) / 8.0 : 0;
    const int piece = 1 + quint8(input.at(1)) * 16;
    const QByteArrayView out = input.sliced(2);

    FfmpegProgress progress(known);
    QList<QByteArray> lines;
    QByteArray pending;
    for (qsizetype at = 0; at < out.size(); at += piece) {
        pending += out.sliced(at, qMin<qsizetype>(piece, out.size() - at));
        FfmpegProgress::cutLines(pending, false, [&](QByteArrayView line) {
            feed(progress, line);
            lines.append(line.toByteArray());
            return true;
        });
        FUZZ_CHECK(!pending.contains('\n') && !pending.contains('\r'));
    }
    FfmpegProgress::cutLines(pending, true, [&](QByteArrayView line) {
        feed(progress, line);
        lines.append(line.toByteArray());
        return true;
    });
    FUZZ_CHECK(pending.isEmpty());
    if (known > 0)
        FUZZ_CHECK(progress.duration() == known);

    QList<QByteArray> whole;
    QByteArray all = out.toByteArray();
    FfmpegProgress::cutLines(all, true, [&](QByteArrayView line) {
        whole.append(line.toByteArray());
        return true;
    });
    FUZZ_CHECK(whole == lines);
    // Line ends are one byte each, and the last line has none when the output does not end in one.
    qsizetype bytes = 0;
    for (const QByteArray &line : std::as_const(lines)) {
        FUZZ_CHECK(out.sliced(bytes).startsWith(line));
        bytes += line.size() + 1;
    }
    FUZZ_CHECK(bytes == out.size() || bytes == out.size() + 1);

    // A stop from inside a line's report ends the cutting there, with nothing removed.
    QByteArray kept = out.toByteArray();
    int taken = 0;
    FfmpegProgress::cutLines(kept, true, [&](QByteArrayView) { return ++taken < 2; });
    FUZZ_CHECK(taken <= 2);
    if (out.count('\n') + out.count('\r') >= 2)
        FUZZ_CHECK(taken == 2 && kept == out);
}

// A line that never ends is cut once it is longer than the cap, as one line.
void endlessLine(QByteArrayView input)
{
    QByteArray piece = input.toByteArray();
    piece.replace('\n', ' ').replace('\r', ' ');
    if (piece.isEmpty())
        return;
    QByteArray pending = piece.repeated(FfmpegProgress::kMaxLineBytes / piece.size() + 1);
    const qsizetype size = pending.size();
    int lines = 0;
    FfmpegProgress progress;
    FfmpegProgress::cutLines(pending, false, [&](QByteArrayView line) {
        FUZZ_CHECK(line.size() == size);
        progress.addLine(line);
        checkFigures(progress);
        return ++lines > 0;
    });
    FUZZ_CHECK(lines == 1 && pending.isEmpty());
}

// A clock written the way ffmpeg writes it reads back as its value.
void writtenClock(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    const bool negative = in.ConsumeBool();
    const qint64 hours = in.ConsumeIntegralInRange<qint64>(0, 999999999);
    const int minutes = in.ConsumeIntegralInRange(0, 59);
    const int seconds = in.ConsumeIntegralInRange(0, 59);
    const int fractionDigits = in.ConsumeIntegralInRange(0, 6);
    const qint64 fraction = in.ConsumeIntegralInRange<qint64>(0, 999999) % qint64(std::pow(10, fractionDigits));
    QByteArray text = (negative ? "-" : "") + QByteArray::number(hours) + ':' +
                      QByteArray::number(minutes).rightJustified(2, '0') + ':' +
                      QByteArray::number(seconds).rightJustified(2, '0');
    if (fractionDigits > 0)
        text += '.' + QByteArray::number(fraction).rightJustified(fractionDigits, '0');
    double value = double(hours) * 3600 + minutes * 60 + seconds +
                   (fractionDigits > 0 ? double(fraction) / std::pow(10, fractionDigits) : 0);
    if (negative)
        value = -value;
    const std::optional<double> read = FfmpegProgress::parseClock(text);
    FUZZ_CHECK(read && std::fabs(*read - value) <= 1e-6 * std::max(1.0, std::fabs(value)));

    const QByteArray progressLine = "frame=  120 fps= 30 q=28.0 size=  256kB time=" + text + " bitrate= 423.6kbits/s";
    const std::optional<double> t = FfmpegProgress::timeOfLine(progressLine);
    FUZZ_CHECK(t && *t == *read);
    const QByteArray durationLine = "  Duration: " + text + ", start: 0.000000";
    const std::optional<double> d = FfmpegProgress::durationOfLine(durationLine);
    FUZZ_CHECK(d.has_value() == (*read > 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {output, writtenClock, endlessLine});
}
