// ViewController: the file client's reports (each file's course, the job's, the progress bar).
#include "ui/viewcontroller.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/showplaylistviewcontroller.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// File events (shown by the play-list screen)

void ViewController::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    QString listMessage;
    switch (type) {
    case FileUploaded:
    case FileWritten:
    case UploadFailed:
    case FileChannelLost:
    case AckTimedOut:
    case TranscodeStarted:
    case TranscodeFinished:
        break;
    case ListSent:
        // The client still names the list it wrote, and forgets it right after this report.
        if (fileSocket->currentIns == SendSortedList) {
            Log::line(QStringLiteral("列表排序成功"));
            listMessage = Localize::text("tip_SortList");
        } else if (fileSocket->currentIns == SendTimesList) {
            Log::line(QStringLiteral("次数设置成功"));
            listMessage = Localize::text("tip_SetTimes");
        }
        break;
    default:
        Log::line(QStringLiteral("未处理的fileSokcet回调"));
        return;
    }
    const QString reason = fileSocket->failureReason;
    MainQueue::post([this, data, type, listMessage, reason] { reactToFileEvent(data, type, listMessage, reason); },
                    this);
}

void ViewController::reactToFileEvent(const std::optional<fileInfo> &data, qint64 type, const QString &listMessage,
                                      const QString &reason)
{
    ShowPlaylistViewController *screen = showPlaylistViewController;
    switch (type) {
    case FileUploaded:
        Log::line(QStringLiteral("文件上传成功"));
        setMessage(QStringLiteral("tip_UploadSuccess"));
        screen->setProgressShown(false);
        if (data)
            screen->dealSendFileEvent(*data);
        break;
    case FileWritten:
        Log::line(QStringLiteral("上传完毕，等待返回数据验证"));
        break;
    case UploadFailed:
    case AckTimedOut:
        Log::line(QStringLiteral("上传失败"));
        setMessageWithReason(QStringLiteral("tip_UploadFailed"), reason);
        screen->setProgressShown(false);
        screen->fileOperationFailed();
        break;
    case FileChannelLost:
        Log::line(QStringLiteral("fileSocket断开"));
        setMessageWithReason(QStringLiteral("tip_FileSocketDiconnect"), reason);
        screen->setProgressShown(false);
        screen->fileOperationFailed();
        break;
    case ListSent:
        ui.textOperationInfo->setText(listMessage);
        screen->listSent();
        screen->dealWithEvents(SendSortedList);
        break;
    case TranscodeStarted:
        Log::line(QStringLiteral("正在转码文件"));
        setMessage(QStringLiteral("tip_TranslatingFile"));
        break;
    case TranscodeFinished:
        Log::line(QStringLiteral("正在上传文件"));
        if (m_jobFiles > 1)
            ui.textOperationInfo->setText(
                Localize::text("txt_UploadingFileOfJob").arg(m_jobName).arg(m_jobIndex + 1).arg(m_jobFiles));
        else
            setMessage(QStringLiteral("tip_UploadingFile"));
        screen->dealProgressEvent(0.0);
        screen->setProgressShown(true);
        break;
    default:
        break;
    }
    // Whenever a file event leaves the client idle, no bar is left behind.
    if (fileSocket->currentIns == -1)
        screen->setProgressShown(false);
    screen->clientsMayBeIdle();
}

void ViewController::setMessageWithReason(const QString &key, const QString &reason)
{
    const QString text = Localize::text(key);
    ui.textOperationInfo->setText(reason.isEmpty() ? text : Localize::text("txt_MessageWithReason").arg(text, reason));
}

void ViewController::getProgressOfFile(float progress)
{
    // Called for every 4096-byte slice, up to a hundred thousand times a second: keep the latest
    // value, and let the bar take it at most once per displayed frame.
    m_progress.store(progress, std::memory_order_relaxed);
    if (progress >= 1.0f) {
        // The last step is always shown, before the acknowledgement hides the bar.
        MainQueue::post([this] { flushProgress(); }, this);
        return;
    }
    if (m_progressPosted.exchange(true))
        return;
    MainQueue::postAfter(
        16, [this] { flushProgress(); }, this);
}

void ViewController::flushProgress()
{
    m_progressPosted = false;
    // A value that comes after the file has ended belongs to no bar.
    if (!showPlaylistViewController->ui.fileProgress->isHidden())
        showPlaylistViewController->dealProgressEvent(double(m_progress.load(std::memory_order_relaxed)));
}

void ViewController::fileJobStarted(qint64 fileCount)
{
    MainQueue::post(
        [this, fileCount] {
            m_jobFiles = fileCount;
            m_jobIndex = 0;
            m_jobName.clear();
            showPlaylistViewController->jobStarted();
        },
        this);
}

void ViewController::fileStarted(qint64 index, qint64 count, const QString &name)
{
    MainQueue::post(
        [this, index, count, name] {
            m_jobIndex = index;
            m_jobFiles = count;
            m_jobName = name;
        },
        this);
}

void ViewController::transcodeProgress(qint64 index, double fraction)
{
    // ffmpeg tells how far it is about twice a second: each report may reach the window.
    MainQueue::post(
        [this, index, fraction] {
            if (index != m_jobIndex || m_jobName.isEmpty())
                return;
            const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100.0);
            if (m_jobFiles > 1)
                ui.textOperationInfo->setText(Localize::text("txt_TranscodingFileOfJob")
                                                  .arg(m_jobName)
                                                  .arg(percent)
                                                  .arg(m_jobIndex + 1)
                                                  .arg(m_jobFiles));
            else
                ui.textOperationInfo->setText(Localize::text("txt_TranscodingFile").arg(m_jobName).arg(percent));
        },
        this);
}

void ViewController::fileJobEnded(const FileJobSummary &summary)
{
    MainQueue::post(
        [this, summary] {
            showPlaylistViewController->jobEnded();
            if (summary.cancelled)
                ui.textOperationInfo->setText(
                    Localize::text("txt_JobCancelled").arg(summary.acknowledged).arg(summary.files));
            // A job of one file has said how it ended already, with the reason of a failure.
            else if (summary.files > 1 && summary.acknowledged < summary.files)
                ui.textOperationInfo->setText(Localize::text("txt_JobDoneWithFailures")
                                                  .arg(summary.acknowledged)
                                                  .arg(summary.files)
                                                  .arg(summary.files - summary.acknowledged));
            else if (summary.files > 1)
                ui.textOperationInfo->setText(
                    Localize::text("txt_JobDone").arg(summary.acknowledged).arg(summary.files));
            m_jobFiles = 0;
            m_jobName.clear();
            showPlaylistViewController->clientsMayBeIdle();
        },
        this);
}
