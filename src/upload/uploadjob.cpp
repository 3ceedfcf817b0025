#include "upload/uploadjob.h"

#include "platform/mainqueue.h"

#include <algorithm>

// A progress value waiting for its frame. It lives until its reaction has run; `due` goes false once
// it has been emitted or something newer has been posted in its place.
struct UploadJob::Throttled
{
    UploadProgress value;
    bool due = true;
};

UploadJob::UploadJob(FileSocket *client, QObject *parent) : QObject(parent), m_client(client) {}

UploadJob::~UploadJob() = default;

void UploadJob::fileJobStarted(qint64 fileCount)
{
    dropThrottled();
    m_running = true;
    m_someFailed = false;
    m_progress = UploadProgress();
    m_progress.count = fileCount;
    MainQueue::post([this, fileCount] { emit started(fileCount); }, this);
}

void UploadJob::fileStarted(qint64 index, qint64 count, const QString &name)
{
    if (!m_running)
        return;
    dropThrottled();
    m_progress = UploadProgress();
    m_progress.index = index;
    m_progress.count = count;
    m_progress.name = name;
}

void UploadJob::transcodeProgress(qint64 index, double fraction)
{
    // ffmpeg's last words about a file that has ended belong to no file.
    if (!m_running || index != m_progress.index || m_progress.phase != UploadProgress::Converting)
        return;
    m_progress.conversion = std::clamp(fraction, 0.0, 1.0);
    progressSoon();
}

void UploadJob::getProgressOfFile(float progress)
{
    if (!m_running)
        return;
    // Called for every 4096-byte slice: the latest value, at most once per frame; the last step
    // at once, before the acknowledgement ends the file.
    m_progress.phase = UploadProgress::Sending;
    m_progress.transfer = std::clamp(double(progress), 0.0, 1.0);
    if (progress >= 1.0f)
        progressNow();
    else
        progressSoon();
}

void UploadJob::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    if (!m_running)
        return;
    // A change of phase goes out at once, after the last value of the phase before (the end of a
    // conversion, say, which is never worth less than the whole of it).
    if (type == TranscodeStarted || type == TranscodeFinished || type == FileWritten)
        flushThrottled();
    switch (type) {
    case TranscodeStarted:
        m_progress.phase = UploadProgress::Converting;
        m_progress.conversion = 0;
        progressNow();
        return;
    case TranscodeFinished:
        m_progress.phase = UploadProgress::Sending;
        m_progress.conversion = 1;
        m_progress.transfer = 0;
        progressNow();
        return;
    case FileWritten:
        m_progress.phase = UploadProgress::Waiting;
        m_progress.transfer = 1;
        progressNow();
        return;
    case FileUploaded:
    case UploadFailed:
    case AckTimedOut:
    case FileChannelLost:
        break;
    default:
        return;
    }
    // The last value still due goes before the end; nothing of this file comes after it.
    if (m_throttled && m_throttled->due)
        progressNow();
    UploadFileEnd end;
    end.index = m_progress.index;
    end.name = m_progress.name;
    end.event = type;
    end.entry = type == FileUploaded ? data : std::nullopt;
    // The client clears it with its next failure: it is read now.
    end.reason = type == FileUploaded ? QString() : m_client->failureReason;
    if (!end.acknowledged())
        m_someFailed = true;
    MainQueue::post([this, end] { emit fileEnded(end); }, this);
}

void UploadJob::fileJobEnded(const FileJobSummary &summary)
{
    if (!m_running)
        return;
    dropThrottled();
    m_running = false;
    const bool refresh = m_someFailed;
    m_someFailed = false;
    MainQueue::post(
        [this, summary, refresh] {
            emit finished(summary);
            if (refresh)
                emit listRefreshNeeded();
        },
        this);
}

void UploadJob::progressNow()
{
    dropThrottled();
    const UploadProgress value = m_progress;
    MainQueue::post([this, value] { emit progress(value); }, this);
}

void UploadJob::progressSoon()
{
    if (m_throttled && m_throttled->due) {
        // Its frame is booked: it goes out with the latest value.
        m_throttled->value = m_progress;
        return;
    }
    m_throttled = std::make_shared<Throttled>();
    m_throttled->value = m_progress;
    MainQueue::postAfter(
        kFrameMs,
        [this, slot = m_throttled] {
            if (!slot->due)
                return;
            slot->due = false;
            emit progress(slot->value);
        },
        this);
}

void UploadJob::flushThrottled()
{
    if (!m_throttled || !m_throttled->due)
        return;
    const UploadProgress value = m_throttled->value;
    dropThrottled();
    MainQueue::post([this, value] { emit progress(value); }, this);
}

void UploadJob::dropThrottled()
{
    if (m_throttled)
        m_throttled->due = false;
    m_throttled.reset();
}
