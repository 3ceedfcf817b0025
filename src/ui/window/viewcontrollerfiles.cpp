// ViewController: the file client's reports (the upload job's course, the play-list sends, the
// progress bar).
#include "ui/window/viewcontroller.h"

#include "ui_ViewController.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/playlist/showplaylistviewcontroller.h"

// ---------------------------------------------------------------------------------------------
// File events (shown by the play-list screen). Every report goes to the upload job, which keeps
// the job's place and throttles its progress; what is no job's, a play-list send, is the window's.

void ViewController::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    // Asked before the job takes the report, because handling it may change whether a job runs;
    // the answer has to tell whose report this was when it came.
    const bool ofJob = m_uploadJob->isRunning();
    m_uploadJob->FileSokcetdealWithRecvData(data, type);
    if (ofJob)
        return;
    QString listMessage;
    switch (type) {
    // Both failures go on without a text of their own: reactToListSend picks the message from the
    // type and adds the reason.
    case UploadFailed:
    case FileChannelLost:
        break;
    // A list of neither kind leaves listMessage empty, and the message line is then emptied.
    case ListSent:
        // The client still names the list it wrote, and forgets it right after this report.
        if (fileSocket->listSendKind() == SendSortedList) {
            Log::line(QStringLiteral("列表排序成功"));
            listMessage = Localize::text("tip_SortList");
        } else if (fileSocket->listSendKind() == SendTimesList) {
            Log::line(QStringLiteral("次数设置成功"));
            listMessage = Localize::text("tip_SetTimes");
        }
        break;
    default:
        Log::line(QStringLiteral("未处理的fileSokcet回调"));
        return;
    }
    // Copied here and carried by value, since the posted reaction runs later, when the client may
    // already hold other values.
    const QString reason = fileSocket->failureReason;
    MainQueue::post([this, type, listMessage, reason] { reactToListSend(type, listMessage, reason); }, this);
}

// The second half of a play-list send's report, run from the main queue. It works from the values
// handed to it and does not ask the client again what was sent.
void ViewController::reactToListSend(qint64 type, const QString &listMessage, const QString &reason)
{
    ShowPlaylistViewController *screen = showPlaylistViewController;
    switch (type) {
    case ListSent:
        m_ui->textOperationInfo->setText(listMessage);
        // The screen is told SendSortedList after a times list too; only the message tells the two
        // apart.
        screen->dealWithEvents(SendSortedList);
        break;
    case UploadFailed:
        Log::line(QStringLiteral("上传失败"));
        setMessageWithReason(QStringLiteral("tip_UploadFailed"), reason);
        screen->listSendFailed();
        break;
    // From FileSokcetdealWithRecvData only FileChannelLost arrives here, as that method returns on
    // types it does not know.
    default:
        Log::line(QStringLiteral("fileSocket断开"));
        setMessageWithReason(QStringLiteral("tip_FileSocketDiconnect"), reason);
        screen->listSendFailed();
        break;
    }
    fileClientReported();
}

// The last step of reactToListSend, uploadFileEnded and uploadJobFinished, after they have set
// their message and told the screen what happened.
void ViewController::fileClientReported()
{
    // Whenever a report leaves the client idle, no bar is left behind.
    if (fileSocket->isIdle())
        showPlaylistViewController->setProgressShown(false);
    showPlaylistViewController->clientsMayBeIdle();
}

// The message line's text for a failure: the plain message when the reason is empty, otherwise a
// template that takes the message as its first part and the reason as its second.
void ViewController::setMessageWithReason(const QString &key, const QString &reason)
{
    const QString text = Localize::text(key);
    // Both strings go in with one arg call, so a percent sign with a digit inside the message is
    // not taken for the reason's place.
    m_ui->textOperationInfo->setText(reason.isEmpty() ? text
                                                      : Localize::text("txt_MessageWithReason").arg(text, reason));
}

// This and the four methods after it pass the file client's calls to the upload job unchanged.
// What the window shows of them comes back through the signals connected in connectUploadJob.
void ViewController::getProgressOfFile(float progress)
{
    m_uploadJob->getProgressOfFile(progress);
}

void ViewController::fileJobStarted(qint64 fileCount)
{
    m_uploadJob->fileJobStarted(fileCount);
}

void ViewController::fileStarted(qint64 index, qint64 count, const QString &name)
{
    m_uploadJob->fileStarted(index, count, name);
}

void ViewController::transcodeProgress(qint64 index, double fraction)
{
    m_uploadJob->transcodeProgress(index, fraction);
}

void ViewController::fileJobEnded(const FileJobSummary &summary)
{
    m_uploadJob->fileJobEnded(summary);
}

// ---------------------------------------------------------------------------------------------
// The upload job's reports

void ViewController::connectUploadJob()
{
    // To be run once for a job object: a second run would add a second set of connections, and
    // each signal would then be handled twice.
    connect(m_uploadJob, &UploadJob::started, this, [this] { showPlaylistViewController->jobStarted(); });
    connect(m_uploadJob, &UploadJob::progress, this, &ViewController::drawUploadProgress);
    connect(m_uploadJob, &UploadJob::fileEnded, this, &ViewController::uploadFileEnded);
    connect(m_uploadJob, &UploadJob::finished, this, &ViewController::uploadJobFinished);
    // A file that did not end acknowledged may be on the device's list all the same.
    connect(m_uploadJob, &UploadJob::listRefreshNeeded, this, [this] {
        // The possible change is noted first, so that it is already known when the screen hears
        // that the clients may be idle.
        showPlaylistViewController->listMayHaveChanged();
        showPlaylistViewController->clientsMayBeIdle();
    });
}

// Shows one progress report according to its phase. A conversion is told in the message line only;
// the bar belongs to the transfer.
void ViewController::drawUploadProgress(const UploadProgress &p)
{
    ShowPlaylistViewController *screen = showPlaylistViewController;
    switch (p.phase) {
    case UploadProgress::Converting:
        // ffmpeg has not said how far it is yet.
        if (p.conversion <= 0.0) {
            Log::line(QStringLiteral("正在转码文件"));
            setMessage(QStringLiteral("tip_TranslatingFile"));
        } else if (p.count > 1) {
            // The percentage is cut, not rounded, and the index counts from zero: a conversion of
            // 0.426 for index 1 of 3 reads as 42 percent of file 2 of 3.
            m_ui->textOperationInfo->setText(Localize::text("txt_TranscodingFileOfJob")
                                                 .arg(p.name)
                                                 .arg(int(p.conversion * 100.0))
                                                 .arg(p.index + 1)
                                                 .arg(p.count));
        } else {
            m_ui->textOperationInfo->setText(
                Localize::text("txt_TranscodingFile").arg(p.name).arg(int(p.conversion * 100.0)));
        }
        return;
    case UploadProgress::Sending:
        // The first report of the transfer, with the bar still hidden since the last file.
        if (!screen->isProgressShown()) {
            Log::line(QStringLiteral("正在上传文件"));
            if (p.count > 1)
                m_ui->textOperationInfo->setText(
                    Localize::text("txt_UploadingFileOfJob").arg(p.name).arg(p.index + 1).arg(p.count));
            else
                setMessage(QStringLiteral("tip_UploadingFile"));
            // The shown bar also marks that this file's message has been written: later reports
            // only move the bar, until uploadFileEnded hides it again.
            screen->setProgressShown(true);
        }
        screen->dealProgressEvent(p.transfer);
        return;
    // The message line keeps its text while the device's answer is awaited; only the bar takes the
    // last figure.
    case UploadProgress::Waiting:
        Log::line(QStringLiteral("上传完毕，等待返回数据验证"));
        screen->dealProgressEvent(p.transfer);
        return;
    }
}

// Shows how one file of the job ended. In a job of several files uploadJobFinished writes its
// summary over this message at the end.
void ViewController::uploadFileEnded(const UploadFileEnd &end)
{
    ShowPlaylistViewController *screen = showPlaylistViewController;
    // Hidden however the file ended, or the next file's first Sending report would find a bar and
    // skip its own message.
    screen->setProgressShown(false);
    switch (end.event) {
    case FileUploaded:
        Log::line(QStringLiteral("文件上传成功"));
        setMessage(QStringLiteral("tip_UploadSuccess"));
        // The entry is optional: without one the success is still told, but the screen gets
        // nothing to add.
        if (end.entry)
            screen->dealSendFileEvent(*end.entry);
        break;
    case FileChannelLost:
        Log::line(QStringLiteral("fileSocket断开"));
        setMessageWithReason(QStringLiteral("tip_FileSocketDiconnect"), end.reason);
        break;
    // Every event other than the two above counts as a failed upload.
    default:
        Log::line(QStringLiteral("上传失败"));
        setMessageWithReason(QStringLiteral("tip_UploadFailed"), end.reason);
        break;
    }
    fileClientReported();
}

// Sums up the whole job. With three of five files acknowledged, the failure text gets 3, 5 and 2;
// with all five, the plain text gets 5 and 5. Cancellation is tested first, so a cancelled job of
// one file states its count too.
void ViewController::uploadJobFinished(const FileJobSummary &summary)
{
    // The screen hears that the job is over before fileClientReported tells it that the clients
    // may be idle.
    showPlaylistViewController->jobEnded();
    if (summary.cancelled)
        m_ui->textOperationInfo->setText(
            Localize::text("txt_JobCancelled").arg(summary.acknowledged).arg(summary.files));
    // A job of one file has said how it ended already, with the reason of a failure.
    else if (summary.files > 1 && summary.acknowledged < summary.files)
        m_ui->textOperationInfo->setText(Localize::text("txt_JobDoneWithFailures")
                                             .arg(summary.acknowledged)
                                             .arg(summary.files)
                                             .arg(summary.files - summary.acknowledged));
    else if (summary.files > 1)
        m_ui->textOperationInfo->setText(Localize::text("txt_JobDone").arg(summary.acknowledged).arg(summary.files));
    fileClientReported();
}
