#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

// How far an ffmpeg run is, read from the lines it writes to standard error: the input's length
// from its "Duration:" line and the output's time from each progress line.
//
//     Duration: 00:01:02.50, start: 0.000000, bitrate: 1234 kb/s
//   frame=  120 fps= 30 q=28.0 size=  256kB time=00:00:04.95 bitrate= 423.6kbits/s speed=1.2x
//
// Hours may have any number of digits, a time may be negative (an input that starts before 0) and
// either may be "N/A". Pure: lines in, figures out; nothing here runs a process.
class FfmpegProgress
{
public:
    // `knownDuration` above 0: the output's length is known beforehand (a picture looped into a
    // video of that many seconds, whose input says "Duration: N/A"), and Duration lines are ignored.
    explicit FfmpegProgress(double knownDuration = 0);

    // One line, without its line end. True when it moved the output's time forward: the run is
    // making progress.
    bool addLine(QByteArrayView line);

    // Seconds; nothing until known.
    std::optional<double> duration() const;
    // The furthest output time so far, in seconds.
    std::optional<double> time() const { return m_time; }
    // time / duration within 0 to 1; 0 while either is unknown or the duration is not positive.
    // Never NaN.
    double fraction() const;

    // The input's length on a "Duration:" line; nothing for another line, for "N/A" and for a
    // length that is not positive.
    static std::optional<double> durationOfLine(QByteArrayView line);
    // The value of a line's "time=" field; nothing without one or for "N/A".
    static std::optional<double> timeOfLine(QByteArrayView line);
    // "[-]H...H:MM:SS[.fff]" in seconds; nothing for anything else.
    static std::optional<double> parseClock(QByteArrayView text);

    // ffmpeg's output as it arrives, cut into lines: every line at the front of `pending` that a CR
    // or an LF ends (ffmpeg ends its progress lines with a CR) goes to `take` without its end, in
    // order, and is removed. What follows the last line end stays for the next call, unless `flush`
    // is set (the output is over) or it is longer than kMaxLineBytes (a line that never ends): then
    // it goes to `take` as a line of its own. When `take` returns false, nothing more is done, and
    // `pending` is left as it is.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static void cutLines(QByteArray &pending, bool flush, const std::function<bool(QByteArrayView line)> &take);

private:
    double m_knownDuration;
    std::optional<double> m_duration;
    std::optional<double> m_time;
};
