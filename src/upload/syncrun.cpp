/*
 * Brings a display's play-list in line with a set of source files, using one channel for commands
 * and another for uploads. prepare() reads the list, plans and probes the files to send; execute()
 * reads the list again, deletes, uploads in batches and puts the order right. Each step is started
 * by the answer to the one before, and those answers reach the run through the delegate methods,
 * which mostly post their reaction to MainQueue. Every ending goes through finish(), after which
 * the object cannot be used for another sync.
 */
#include "upload/syncrun.h"

#include "control/devicelimits.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "upload/playlisttext.h"
#include "upload/transcoder.h"
#include "upload/workfolder.h"

#include <QFileInfo>

namespace {

// Compares names and counts row by row, so a moved row or a changed count makes the lists differ.
// sameOrder() leaves the counts out.
bool sameList(const QList<fileInfo> &a, const QList<fileInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).fileName != b.at(i).fileName || a.at(i).fileTimes != b.at(i).fileTimes)
            return false;
    }
    return true;
}

bool sameOrder(const QList<fileInfo> &a, const QList<fileInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).fileName != b.at(i).fileName)
            return false;
    }
    return true;
}

bool isFailureEvent(qint64 event)
{
    return event == Disconnected || event == ReplyError || event == SendFailed || event == WriteTimeout ||
           event == ReadTimeout;
}

} // namespace

SyncRun::SyncRun(controlSocket *control, FileSocket *files, QObject *parent)
    : QObject(parent), m_control(control), m_files(files), m_probe(std::make_unique<Transcoder>()), m_job(files)
{
    // m_job numbers files within its own job; adding m_jobOffset gives the place in m_plan.sends.
    // With an offset of 50, the job's file 2 is file 52 of the run.
    connect(&m_job, &UploadJob::progress, this, [this](const UploadProgress &p) {
        UploadProgress run = p;
        run.index += m_jobOffset;
        run.count = m_plan.sends.size();
        emit progress(run);
    });
    connect(&m_job, &UploadJob::fileEnded, this, [this](const UploadFileEnd &e) {
        UploadFileEnd run = e;
        run.index += m_jobOffset;
        if (run.index >= 0 && run.index < m_plan.sends.size()) {
            const SyncEntry &entry = m_plan.sends.at(run.index);
            const bool replacing = m_plan.replaces(entry.name);
            if (e.acknowledged()) {
                m_records.entries.insert(entry.name, SyncRecord{entry.hash, m_settings});
                (replacing ? m_result.replaced : m_result.added).append(entry.name);
            } else {
                // The device may hold some of it, or all of it unconfirmed: sent again next time.
                m_records.entries.insert(entry.name, SyncRecord{QString(), m_settings});
                m_result.failedFiles.append(run);
            }
            saveRecords();
        }
        emit fileEnded(run);
    });
    connect(&m_job, &UploadJob::finished, this, [this](const FileJobSummary &s) { jobFinished(s); });
}

// Cleared only where they still point here: the window or tool may be the delegate itself and
// forward to the run, and then its registration has to stay.
SyncRun::~SyncRun()
{
    if (m_control->delegate == this)
        m_control->delegate = nullptr;
    if (m_files->delegate == this)
        m_files->delegate = nullptr;
}

void SyncRun::prepare(const SyncSource &source, const SyncRecords &records, const QString &settings,
                      const Options &options)
{
    // Nothing sets the state back to Idle, so a second call does nothing, even after the run has
    // ended.
    if (m_state != State::Idle)
        return;
    m_state = State::Preparing;
    m_source = source;
    m_records = records;
    // The baseline for saveRecords(), which writes only when the entries differ from it.
    m_savedRecords = records.entries;
    m_settings = settings;
    m_options = options;
    MainQueue::post(
        [this] {
            if (cancelledNow())
                return;
            emit stepStarted(Step::Reading);
            command(GetStatus, 0, [this] { command(GetList, 0, [this] { planned(readList()); }); });
        },
        this);
}

// Parses the text the last GetList left in m_control, so it belongs in that command's reaction,
// which is not run when the list was unread or null.
QList<fileInfo> SyncRun::readList() const
{
    QList<fileInfo> entries;
    PlaylistText::analyzeListString(m_control->fileListContent, entries);
    return entries;
}

void SyncRun::command(qint64 type, qint16 data, std::function<void()> then)
{
    // Both are set before trySend(), so that a report made from inside it finds its command. There
    // is one slot for each, so a command must not be started while another awaits its answer.
    m_expectedType = type;
    m_then = std::move(then);
    switch (m_control->trySend(type, data)) {
    case SendResult::Sent:
        return;
    case SendResult::Busy:
        m_expectedType = -1;
        finish(SyncResult::Failed, QStringLiteral("the control channel is busy with another command"));
        return;
    case SendResult::Disconnected:
        m_expectedType = -1;
        finish(SyncResult::Failed, QStringLiteral("the display is not connected"), true);
        return;
    }
}

void SyncRun::delegateOfControlSocket(qint64 event)
{
    if (m_expectedType < 0)
        return;
    const qint64 type = m_expectedType;
    if (event != controlSocket::getStatusFromControltype(type) && !isFailureEvent(event))
        return;
    // Cleared before the reaction is posted, so a second event, such as a disconnect right after
    // the answer, is not taken for this command's outcome.
    m_expectedType = -1;
    // What the reply brought is read now; the reaction runs after the report.
    const bool listFailed = type == GetList && (!m_control->listIsRead() || m_control->fileListContent.isNull());
    const QString listReason = m_control->listFaultReason();
    const QString disconnectError = m_control->disconnectError;
    const qint64 timeout = m_control->timeout;
    MainQueue::post(
        [this, type, event, listFailed, listReason, disconnectError, timeout] {
            if (cancelledNow())
                return;
            const QString what = QString::fromLatin1(controlTypeName(type));
            if (event == controlSocket::getStatusFromControltype(type) && !listFailed) {
                // Moved out and cleared first, because then() may start another command, which
                // fills m_then anew; clearing it afterwards would lose that command's reaction.
                std::function<void()> then = std::move(m_then);
                m_then = nullptr;
                if (then)
                    then();
                return;
            }
            // Only a bad answer is reported with the list's own reason. A lost connection or a
            // timeout during GetList may set listFailed too, but goes on to the switch, which
            // marks the display unreachable.
            if (listFailed && (event == ReplyError || event == ListUpdated)) {
                finish(SyncResult::Failed, QStringLiteral("the play-list could not be read: %1").arg(listReason));
                return;
            }
            switch (event) {
            case ReplyError:
                finish(SyncResult::Failed,
                       QStringLiteral("the display did not confirm %1: its answer was not a reply to it").arg(what));
                return;
            case Disconnected:
                finish(SyncResult::Failed,
                       QStringLiteral("the display closed the connection before answering %1%2")
                           .arg(what, disconnectError.isEmpty() ? QString() : QStringLiteral(": ") + disconnectError),
                       true);
                return;
            case WriteTimeout:
                finish(SyncResult::Failed, QStringLiteral("%1 could not be sent within %2 s").arg(what).arg(timeout),
                       true);
                return;
            case ReadTimeout:
                finish(SyncResult::Failed, QStringLiteral("no answer to %1 within %2 s").arg(what).arg(timeout), true);
                return;
            default:
                finish(SyncResult::Failed, QStringLiteral("%1 could not be sent: not connected").arg(what), true);
                return;
            }
        },
        this);
}

void SyncRun::planned(const QList<fileInfo> &display)
{
    m_display = display;
    m_plan = SyncPlanner::plan(m_display, m_source.entries, m_records.entries, m_settings, m_options.plan);
    m_probeRefusals.clear();
    if (!m_plan.sends.isEmpty())
        emit stepStarted(Step::Checking);
    checkNext(0);
}

// Probes one file per call and goes on to the next from a posted function, so a long list does not
// deepen the stack. As index refers to m_plan.sends, the plan must not change during the walk;
// refusals are gathered in m_probeRefusals and applied at the end.
void SyncRun::checkNext(qsizetype index)
{
    if (index >= m_plan.sends.size()) {
        if (m_files->isIdle() && !m_files->isJobRunning())
            WorkFolder::remove(); // a link the check read a "%" name through
        if (!m_probeRefusals.isEmpty()) {
            // The refusals go into the source entries and the plan is made anew, so that what
            // planReady reports takes them into account.
            for (SyncEntry &e : m_source.entries) {
                const auto it = m_probeRefusals.constFind(e.path);
                if (it != m_probeRefusals.constEnd())
                    e.refusal = it.value();
            }
            m_plan = SyncPlanner::plan(m_display, m_source.entries, m_records.entries, m_settings, m_options.plan);
        }
        m_state = State::Planned;
        emit planReady(m_plan);
        return;
    }
    const SyncEntry &entry = m_plan.sends.at(index);
    emit checking(entry.path);
    const QString source = QFileInfo(entry.path).absoluteFilePath();
    const WorkFolder::Input input = WorkFolder::plainInput(source);
    if (input.path.isEmpty()) {
        m_probeRefusals.insert(entry.path,
                               QStringLiteral("its name has a \"%\" and no plain-named link to it can be made"));
        MainQueue::post([this, index] { checkNext(index + 1); }, this);
        return;
    }
    Transcoder::Run run;
    run.program = Transcoder::findFfmpeg();
    run.workingDirectory = input.workingDirectory;
    Transcoder::Probe probe;
    probe.program = Transcoder::findFfprobe(run.program);
    probe.arguments = Transcoder::probeArguments(input.path);
    probe.timeoutMs = m_files->transcodeProbeMs;
    run.probe = probe;
    run.probeOnly = true;
    const QString path = entry.path;
    m_probe->start(run, [this, index, path](const Transcoder::Result &r) {
        // From the transcoder's own reaction: this one goes on after it has returned.
        MainQueue::post(
            [this, index, path, r] {
                if (cancelledNow())
                    return;
                // Neither ok nor unreadable means the check itself did not work, which says
                // nothing about the file, so the run fails. An unreadable file is only refused,
                // and the rest are still checked.
                if (!r.ok && !r.unreadable) {
                    finish(SyncResult::Failed, QStringLiteral("%1 cannot be checked: %2").arg(path, r.reason));
                    return;
                }
                // In the words an upload has for it; ffprobe's own are in the log.
                if (r.unreadable) {
                    Log::line(QStringLiteral("%1 is refused: %2").arg(path, r.reason));
                    m_probeRefusals.insert(path, QStringLiteral("it is not a picture or video that can be read"));
                }
                checkNext(index + 1);
            },
            this);
    });
}

void SyncRun::execute()
{
    if (m_state != State::Planned)
        return;
    m_state = State::Running;
    MainQueue::post(
        [this] {
            if (cancelledNow())
                return;
            // Comes before the adopted records are taken in, so a refused run leaves the records
            // as they were.
            if (m_plan.refused > 0 && !m_options.skipRefused) {
                finish(SyncResult::Refused, QStringLiteral("%1 of the source's files are refused").arg(m_plan.refused));
                return;
            }
            // Taken in before the up-to-date test, so that finish(UpToDate) saves them too.
            for (auto it = m_plan.adopted.constBegin(); it != m_plan.adopted.constEnd(); ++it)
                m_records.entries.insert(it.key(), it.value());
            if (m_plan.upToDate()) {
                finish(SyncResult::UpToDate);
                return;
            }
            // The plan names rows: they must still be the rows it was made from.
            command(GetList, 0, [this] { verified(readList()); });
        },
        this);
}

// The rows in deleteRows were counted on m_display. Had a file been put at the top since, row 3
// would now hold what was in row 2, and the wrong file would be deleted.
void SyncRun::verified(const QList<fileInfo> &now)
{
    if (!sameList(now, m_display)) {
        finish(SyncResult::Failed, QStringLiteral("the display's play-list changed since the plan was made; nothing "
                                                  "was sent"));
        return;
    }
    if (!m_plan.deleteRows.isEmpty())
        emit stepStarted(Step::Deleting);
    deleteNext(0);
}

// Deletes one row per answered command. m_display stays as it was read, and no row is adjusted for
// the deletes before it, so the order of deleteRows has to allow for that.
void SyncRun::deleteNext(qsizetype index)
{
    if (index >= m_plan.deleteRows.size()) {
        uploadFrom(0);
        return;
    }
    const qint64 row = m_plan.deleteRows.at(index);
    // Has to come before the cast to qint16 below, which would turn a row too large for it into
    // another number.
    if (!DeviceLimits::kRowIndex.contains(row)) {
        finish(SyncResult::Failed, QStringLiteral("row %1 cannot be named in a command").arg(row));
        return;
    }
    const QString name = m_display.at(row).fileName;
    command(DeleteItem, qint16(row), [this, index, name] {
        // A file that makes way for a new version keeps its record until its upload ends, and is
        // not listed as deleted.
        const bool forReplace = m_plan.replaces(name);
        if (!forReplace) {
            m_records.entries.remove(name);
            m_result.deleted.append(name);
        }
        emit deleted(name, forReplace);
        deleteNext(index + 1);
    });
}

// Sends the files from index on as one job; jobFinished() calls it again for the next lot. If the
// limit were 50, 120 files would give calls with index 0, 50, 100 and 120, the last going on to
// order().
void SyncRun::uploadFrom(qsizetype index)
{
    if (index >= m_plan.sends.size()) {
        order();
        return;
    }
    if (index == 0)
        emit stepStarted(Step::Uploading);
    // A job carries at most kMaxJobFiles files; a longer sync runs as several, one after the other.
    const qsizetype files = qMin<qsizetype>(FileSocket::kMaxJobFiles, m_plan.sends.size() - index);
    fileTransInfo job(1, QString());
    job.useCache = m_options.useCache;
    for (qsizetype i = index; i < index + files; ++i) {
        const SyncEntry &e = m_plan.sends.at(i);
        job.fileInfoArray.append(fileInfo::initWithName(e.name, e.mediaType, e.path));
    }
    m_jobOffset = index;
    m_jobFiles = files;
    // Set before uploadFiles(), since reports reach m_job only while m_inJob is true; one made
    // during the call would otherwise be lost.
    m_inJob = true;
    m_files->failureReason.clear();
    if (!m_files->uploadFiles(job)) {
        m_inJob = false;
        const QString why = m_files->failureReason;
        finish(SyncResult::Failed, QStringLiteral("the upload could not start: %1")
                                       .arg(why.isEmpty() ? QStringLiteral("the file channel is busy") : why));
    }
}

// Files that fail one by one do not stop the run; the next job still starts. Of 3 files, 3
// unreachable end the run, 2 do not.
void SyncRun::jobFinished(const FileJobSummary &summary)
{
    m_inJob = false;
    if (m_cancel || summary.cancelled) {
        finish(SyncResult::Cancelled);
        return;
    }
    // No connection came up for any file: the rest would fare no better.
    if (summary.files > 0 && summary.unreachable == summary.files) {
        finish(SyncResult::Failed, QStringLiteral("the display's file channel could not be reached"), true);
        return;
    }
    uploadFrom(m_jobOffset + m_jobFiles);
}

void SyncRun::order()
{
    emit stepStarted(Step::Ordering);
    command(GetList, 0, [this] {
        const QList<fileInfo> actual = readList();
        // What the display does not hold needs no record any more.
        QSet<QString> names;
        for (const fileInfo &e : actual)
            names.insert(e.fileName);
        for (auto it = m_records.entries.begin(); it != m_records.entries.end();)
            it = names.contains(it.key()) ? std::next(it) : m_records.entries.erase(it);
        saveRecords();
        const std::optional<QList<fileInfo>> list = SyncPlanner::listToSend(m_plan.order, actual);
        if (!list) {
            finish(SyncResult::Done);
            return;
        }
        // The same names in the same order leave only the counts to be sent; otherwise rows move
        // too.
        const qint64 kind = sameOrder(*list, actual) ? SendTimesList : SendSortedList;
        m_inListSend = true;
        if (!m_files->sendPlayList(*list, kind)) {
            m_inListSend = false;
            finish(SyncResult::Failed, QStringLiteral("the play-list was not sent: the file channel is busy"));
        }
    });
}

// The end of a list send is handled here and not passed to m_job. The two flags are not set
// together, since order() runs only after the last job has ended.
void SyncRun::FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type)
{
    if (m_inListSend && (type == ListSent || type == UploadFailed || type == FileChannelLost)) {
        m_inListSend = false;
        const qint64 kind = m_files->listSendKind();
        const QString reason = m_files->failureReason;
        const qint64 channel = m_files->socketStatus;
        MainQueue::post(
            [this, type, kind, reason, channel] {
                if (type == ListSent) {
                    m_result.listSent = true;
                    emit listSent(kind);
                    finish(SyncResult::Done);
                    return;
                }
                // A connection that never came up: refused or unanswered five times.
                finish(SyncResult::Failed, QStringLiteral("the play-list was not sent: %1").arg(reason),
                       channel == ChannelActive || channel == ConnectRefused);
            },
            this);
        return;
    }
    if (m_inJob)
        m_job.FileSokcetdealWithRecvData(data, type);
}

// Like the other forwarding methods, drops what is reported while no job of this run is going.
void SyncRun::getProgressOfFile(float progress)
{
    if (m_inJob)
        m_job.getProgressOfFile(progress);
}

void SyncRun::fileJobStarted(qint64 fileCount)
{
    if (m_inJob)
        m_job.fileJobStarted(fileCount);
}

void SyncRun::fileStarted(qint64 index, qint64 count, const QString &name)
{
    if (m_inJob)
        m_job.fileStarted(index, count, name);
}

void SyncRun::transcodeProgress(qint64 index, double fraction)
{
    if (m_inJob)
        m_job.transcodeProgress(index, fraction);
}

void SyncRun::fileJobEnded(const FileJobSummary &summary)
{
    if (m_inJob)
        m_job.fileJobEnded(summary);
}

// A job, a command or a list send under way is left to bring its own end, while a running probe is
// stopped here. Cancelling an idle or planned run ends it as well, so execute() then does nothing.
void SyncRun::cancel()
{
    if (m_state == State::Ended || m_cancel)
        return;
    m_cancel = true;
    Log::line(QStringLiteral("The sync is cancelled"));
    if (m_inJob) {
        m_files->cancelJob(); // the job's end ends the run
        return;
    }
    if (m_probe->isRunning()) {
        m_probe->stop();
        finish(SyncResult::Cancelled);
        return;
    }
    // A command or the list send in flight ends the run when its answer comes.
    if (m_expectedType >= 0 || m_inListSend)
        return;
    finish(SyncResult::Cancelled);
}

// Called first in posted reactions, which stop when it returns true. If cancel() has already ended
// the run, finish() does nothing but the answer is still true, so a reaction left in the queue
// takes no further step.
bool SyncRun::cancelledNow()
{
    if (!m_cancel)
        return false;
    finish(SyncResult::Cancelled);
    return true;
}

void SyncRun::saveRecords()
{
    if (m_records.entries == m_savedRecords)
        return;
    QString error;
    // A failed write does not stop the sync. m_savedRecords is left as it was, so the next call
    // tries again.
    if (!m_records.save(&error)) {
        m_result.recordsError = error;
        Log::line(error);
        return;
    }
    m_savedRecords = m_records.entries;
}

// The first call decides the outcome; later ones return without effect. Clearing m_expectedType
// makes the run ignore control events that come late.
void SyncRun::finish(SyncResult::Outcome outcome, const QString &reason, bool unreachable)
{
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    m_expectedType = -1;
    m_then = nullptr;
    m_result.outcome = outcome;
    m_result.reason = reason;
    m_result.unreachable = unreachable;
    // order() does this pruning for runs that change the display; an up-to-date run does not reach
    // it.
    if (outcome == SyncResult::UpToDate) {
        // The records of what the display no longer holds go.
        QSet<QString> names;
        for (const fileInfo &e : std::as_const(m_display))
            names.insert(e.fileName);
        for (auto it = m_records.entries.begin(); it != m_records.entries.end();)
            it = names.contains(it.key()) ? std::next(it) : m_records.entries.erase(it);
    }
    // What was done before a failure or a cancel stays recorded (a refused run changed nothing).
    if (outcome != SyncResult::Refused)
        saveRecords();
    Log::line(QStringLiteral("The sync has ended (outcome %1)%2")
                  .arg(int(outcome))
                  .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    // A copy emitted from the queue, so that finished comes after the caller of finish() has
    // returned.
    const SyncResult result = m_result;
    MainQueue::post([this, result] { emit finished(result); }, this);
}
