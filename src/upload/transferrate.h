#pragma once

#include <QtGlobal>

// How fast a transfer goes and how long it has left, from samples of the bytes done so far at
// times the caller gives (milliseconds of a steady clock). Pure: the caller owns the clock, so a
// test can drive it.
//
// Nothing is told during the first kWarmUpMs of a transfer (a first slice that fills the system's
// buffers would promise far too much); the first rate is the average since the start, and from then
// on each step moves it towards the step's own rate, weighted by the step's length against
// kSmoothingMs, so that the figure follows a change of speed within a few seconds without
// jumping with every slice. Samples less than kMinStepMs after the last one taken are left out.
// Bytes that go back (a resumed file starts again from what the display holds) begin a new
// stretch and keep the rate.
class TransferRate
{
public:
    static constexpr qint64 kWarmUpMs = 500;
    static constexpr double kSmoothingMs = 3000.0;
    static constexpr qint64 kMinStepMs = 100;
    static constexpr qint64 kMaxSecondsLeft = 24 * 3600;

    // Forgets everything: a new job.
    void reset();
    // A new file: its bytes count from its own first sample, the rate so far stays as the start.
    void restart();
    void sample(qint64 nowMs, qint64 bytesDone);

    bool isKnown() const { return m_known; }
    // Bytes per second; 0 while not known.
    double bytesPerSecond() const { return m_known ? m_rate : 0.0; }
    // Whole seconds for `bytesLeft` at that rate, rounded up; -1 while not known (or over a day).
    qint64 secondsLeft(qint64 bytesLeft) const;

private:
    bool m_started = false;
    qint64 m_startMs = 0, m_startBytes = 0;
    qint64 m_lastMs = 0, m_lastBytes = 0;
    bool m_known = false;
    double m_rate = 0.0;
};
