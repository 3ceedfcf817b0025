/*
 * Turns running byte totals into a smoothed rate, which secondsLeft() divides into the bytes
 * remaining; sample() measures each step from a baseline that restart() discards.
 */
#include "upload/transferrate.h"

#include <cmath>

void TransferRate::reset()
{
    *this = TransferRate();
}

void TransferRate::restart()
{
    m_started = false;
}

void TransferRate::sample(qint64 nowMs, qint64 bytesDone)
{
    // Taking a new baseline here keeps both differences below from going negative.
    if (!m_started || bytesDone < m_lastBytes || nowMs < m_lastMs) {
        m_started = true;
        m_startMs = m_lastMs = nowMs;
        m_startBytes = m_lastBytes = bytesDone;
        return;
    }
    const qint64 step = nowMs - m_lastMs;
    // The last sample stays put, so skipped bytes count in the next accepted step.
    if (step < kMinStepMs)
        return;
    const double stepRate = double(bytesDone - m_lastBytes) * 1000.0 / double(step);
    if (m_known) {
        // A 3000 ms step weighs about 0.63, a 100 ms step about 0.03.
        const double weight = 1.0 - std::exp(-double(step) / kSmoothingMs);
        m_rate += weight * (stepRate - m_rate);
    } else if (nowMs - m_startMs >= kWarmUpMs) {
        m_rate = double(bytesDone - m_startBytes) * 1000.0 / double(nowMs - m_startMs);
        m_known = true;
    }
    m_lastMs = nowMs;
    m_lastBytes = bytesDone;
}

qint64 TransferRate::secondsLeft(qint64 bytesLeft) const
{
    // A warm-up without bytes leaves a known rate of 0, which must not become the divisor.
    if (!m_known || !(m_rate > 0.0))
        return -1;
    if (bytesLeft <= 0)
        return 0;
    const double seconds = std::ceil(double(bytesLeft) / m_rate);
    // A trickle that would take more than a day says nothing a person can use.
    return seconds > double(kMaxSecondsLeft) ? -1 : qint64(seconds);
}
