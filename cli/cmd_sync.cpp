// veltrane-cli sync: makes a display's play-list what a folder or a manifest says, sending only what
// the display lacks or what changed since this computer sent it. The planning and the steps are
// the upload layer's (SyncPlanner, SyncRun); this is the tool's presentation of them.
#include "cli/clicontext.h"
#include "cli/clisession.h"
#include "cli/cliuploadlines.h"
#include "core/utils.h"
#include "platform/quitsignals.h"
#include "upload/filesocket.h"
#include "upload/syncplan.h"
#include "upload/syncrecords.h"
#include "upload/syncrun.h"
#include "upload/syncsource.h"
#include "upload/workfolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

// The client ends every network wait itself and the transcoder every stuck ffmpeg (an upload job
// within two hours); these only guard against a wait that nothing ends.
constexpr int kPrepareBaseMs = 60 * 1000;
// Added to the base for each source entry: 20 entries allow 60 s + 20 * 15 s = 360 s for the
// preparation.
constexpr int kCheckPerFileMs = 15 * 1000;
// 7,200,000 ms for each job, kept in 64 bits because run() multiplies it by the number of jobs:
// 299 jobs already pass what an int holds.
constexpr qint64 kJobBoundMs = qint64(2) * 60 * 60 * 1000;

// What the command line asked for. `options` is handed to SyncRun::prepare() as it is, while
// `dryRun` stays with this tool, which then stops before execute().
struct SyncArgs
{
    SyncRun::Options options;
    bool dryRun = false;
    QString source;
};

// The option names handed to the registration. parseArgs() compares against literals of its own,
// so a new option has to be added in both places and in the usage text.
const QStringList kSyncOptions = {QStringLiteral("--delete"), QStringLiteral("--dry-run"),
                                  QStringLiteral("--skip-refused"), QStringLiteral("--no-cache")};

// ExitOk, or the usage error already told.
int parseArgs(const CliContext &ctx, SyncArgs *out)
{
    // Filled together, so the same index in both is the same argument: its text and its bytes.
    QStringList sources;
    QList<QByteArray> raw;
    // Options may stand before or after SOURCE, and giving one twice is the same as once. Only a
    // leading "--" marks an option: "-x" counts as a source, and a folder called "--old" has to be
    // given as "./--old".
    for (qsizetype i = 0; i < ctx.args.size(); ++i) {
        const QString &a = ctx.args.at(i);
        if (a == QLatin1String("--delete"))
            out->options.plan.deleteOthers = true;
        else if (a == QLatin1String("--dry-run"))
            out->dryRun = true;
        else if (a == QLatin1String("--skip-refused"))
            out->options.skipRefused = true;
        else if (a == QLatin1String("--no-cache"))
            out->options.useCache = false;
        else if (a.startsWith(QLatin1String("--")))
            return cliUsageError(ctx, QStringLiteral("sync has no option %1").arg(cliPrintable(a)));
        else {
            sources << a;
            // rawArgs is taken to run parallel to args. Where it is shorter, the bytes are made
            // from the text instead.
            raw << (i < ctx.rawArgs.size() ? ctx.rawArgs.at(i) : QFile::encodeName(a));
        }
    }
    // Refuses none as well as two or more, which is also what makes raw.first() valid below.
    if (sources.size() != 1)
        return cliUsageError(ctx, QStringLiteral("sync wants one SOURCE: a folder or a manifest"));
    // Qt's text for the bytes must name the same file, or it would read another (or none).
    if (QFile::encodeName(QFile::decodeName(raw.first())) != raw.first())
        return cliError(ExitUsage, QStringLiteral("SOURCE's name is not UTF-8: rename or link it"));
    // Taken from the bytes, not from the argument's text: the check above has shown that this
    // decoding turns back into exactly those bytes.
    out->source = QFile::decodeName(raw.first());
    return ExitOk;
}

// "1 file", "2 files"; `many` defaults to `one` (for "2 added").
QString plural(qsizetype n, const QString &one, const QString &many = QString())
{
    // Only exactly 1 takes the singular: 0 gives "0 files". Without `many`, 3 and "to add" give "3
    // to add".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 || many.isEmpty() ? one : many);
}

// Picks the refused items out of a plan, in plan order. The objects have the same three keys as
// those refuseBeforeTheDevice() builds from the source, so a reader of the JSON meets one shape
// whichever stage refused.
QJsonArray refusedJson(const QList<SyncItem> &items)
{
    QJsonArray refused;
    for (const SyncItem &i : items) {
        if (i.action == SyncItem::Refused)
            refused.append(QJsonObject{{QStringLiteral("name"), i.name},
                                       {QStringLiteral("path"), i.path},
                                       {QStringLiteral("reason"), i.reason}});
    }
    return refused;
}

// Sorts the plan's items into one array for each action, then adds what concerns the list as a
// whole: order, play counts and whether there is anything to do.
QJsonObject planJson(const SyncPlan &plan)
{
    QJsonArray add, replace, keep, remove, order, counts;
    for (const SyncItem &i : plan.items) {
        switch (i.action) {
        case SyncItem::Add:
            add.append(QJsonObject{{QStringLiteral("name"), i.name}, {QStringLiteral("path"), i.path}});
            break;
        case SyncItem::Replace:
            replace.append(QJsonObject{{QStringLiteral("name"), i.name}, {QStringLiteral("path"), i.path}});
            break;
        case SyncItem::Keep:
            // The two flags carry what printPlan() says in words: `inSource` false is a name found
            // only on the display, kept because --delete was not given; `adopted` is one on the
            // display that this computer did not send.
            keep.append(QJsonObject{{QStringLiteral("name"), i.name},
                                    {QStringLiteral("inSource"), i.inSource},
                                    {QStringLiteral("adopted"), i.adopted}});
            break;
        case SyncItem::Delete:
            remove.append(QJsonObject{{QStringLiteral("name"), i.name}, {QStringLiteral("row"), i.row}});
            break;
        // Left to refusedJson() below, which also has the reason.
        case SyncItem::Refused:
            break;
        }
    }
    // The order is reported even when no list is to be sent; then it is the expected list. Whether
    // the order changes is told by "reorder".
    for (const fileInfo &e : plan.listSend ? *plan.listSend : plan.expected)
        order.append(e.fileName);
    for (const SyncPlan::Recount &r : plan.recounts())
        counts.append(QJsonObject{
            {QStringLiteral("name"), r.name}, {QStringLiteral("from"), r.from}, {QStringLiteral("to"), r.to}});
    return QJsonObject{{QStringLiteral("add"), add},
                       {QStringLiteral("replace"), replace},
                       {QStringLiteral("keep"), keep},
                       {QStringLiteral("delete"), remove},
                       {QStringLiteral("refused"), refusedJson(plan.items)},
                       {QStringLiteral("order"), order},
                       {QStringLiteral("reorder"), plan.reorders()},
                       {QStringLiteral("counts"), counts},
                       {QStringLiteral("upToDate"), plan.upToDate()}};
}

// These words are the "outcome" values of the JSON result. The refusals that come without a
// SyncResult write "refused" by hand, so a change here has to be made there too.
QString outcomeName(SyncResult::Outcome outcome)
{
    switch (outcome) {
    case SyncResult::Done:
        return QStringLiteral("synced");
    case SyncResult::UpToDate:
        return QStringLiteral("up to date");
    case SyncResult::Refused:
        return QStringLiteral("refused");
    case SyncResult::Failed:
        return QStringLiteral("failed");
    case SyncResult::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when an outcome is added and not named above.
    return QString();
}

QJsonObject resultJson(const SyncResult &r)
{
    QJsonArray failed;
    for (const UploadFileEnd &e : r.failedFiles)
        failed.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("reason"), e.reason}});
    // "ok" is stricter than "outcome": a run that is Done with one failed file has the outcome
    // "synced" but "ok" false, which agrees with the ExitRefused that exitOf() gives for it.
    QJsonObject o{{QStringLiteral("outcome"), outcomeName(r.outcome)},
                  {QStringLiteral("ok"),
                   (r.outcome == SyncResult::Done && r.failedFiles.isEmpty()) || r.outcome == SyncResult::UpToDate},
                  {QStringLiteral("added"), QJsonArray::fromStringList(r.added)},
                  {QStringLiteral("replaced"), QJsonArray::fromStringList(r.replaced)},
                  {QStringLiteral("deleted"), QJsonArray::fromStringList(r.deleted)},
                  {QStringLiteral("failed"), failed},
                  {QStringLiteral("listSent"), r.listSent},
                  {QStringLiteral("sent"), r.sent()}};
    // The key is left out, not empty, when there is no reason.
    if (!r.reason.isEmpty())
        o.insert(QStringLiteral("reason"), r.reason);
    return o;
}

// The plan as --dry-run shows it: one line for each name, "ACTION<tab>NAME<tab>DETAIL", then what
// the list send sets, then a line that sums it up.
void printPlan(const SyncPlan &plan)
{
    // Only what changes the display is counted. Kept and refused names get their lines but no part
    // in the summary.
    qsizetype add = 0, replace = 0, remove = 0;
    for (const SyncItem &i : plan.items) {
        const QString name = cliPrintable(i.name);
        const QString path = cliPrintable(i.path);
        switch (i.action) {
        case SyncItem::Add:
            ++add;
            // The arguments go in through one arg() call, which replaces both markers in a single
            // pass. Chained calls would take a "%2" inside a file name for a marker and put the
            // path there.
            cliOut(QStringLiteral("add\t%1\t%2").arg(name, path));
            break;
        case SyncItem::Replace:
            ++replace;
            cliOut(QStringLiteral("replace\t%1\t%2 (changed since it was sent)").arg(name, path));
            break;
        case SyncItem::Keep:
            if (!i.inSource)
                cliOut(QStringLiteral("keep\t%1\t(not in the source; --delete deletes it)").arg(name));
            else if (i.adopted)
                cliOut(QStringLiteral("keep\t%1\t(on the display, not sent from this computer)").arg(name));
            else
                cliOut(QStringLiteral("keep\t%1").arg(name));
            break;
        case SyncItem::Delete:
            ++remove;
            cliOut(QStringLiteral("delete\t%1\t(not in the source)").arg(name));
            break;
        case SyncItem::Refused:
            cliOut(QStringLiteral("refused\t%1\t%2: %3").arg(name, path, cliPrintable(i.reason)));
            break;
        }
    }
    QStringList order;
    // reorders() has to imply that listSend is set, since it is dereferenced without a check.
    if (plan.reorders()) {
        for (const fileInfo &e : *plan.listSend)
            order << cliPrintable(e.fileName);
        cliOut(QStringLiteral("order\t%1").arg(order.join(QLatin1Char(' '))));
    }
    const QList<SyncPlan::Recount> counts = plan.recounts();
    for (const SyncPlan::Recount &r : counts)
        cliOut(QStringLiteral("count\t%1\t%2 -> %3").arg(cliPrintable(r.name), r.from, r.to));
    // Only the summary is cut short here: the lines for kept and refused names have been printed
    // by now.
    if (plan.upToDate()) {
        cliOut(QStringLiteral("plan: up to date"));
        return;
    }
    // Parts that are zero are left out: 2 additions, 1 deletion and a new order give "plan: 2 to
    // add, 1 to delete, the order to set".
    QStringList parts;
    if (add)
        parts << plural(add, QStringLiteral("to add"));
    if (replace)
        parts << plural(replace, QStringLiteral("to replace"));
    if (remove)
        parts << plural(remove, QStringLiteral("to delete"));
    if (plan.reorders())
        parts << QStringLiteral("the order to set");
    if (!counts.isEmpty())
        parts << plural(counts.size(), QStringLiteral("play count to set"), QStringLiteral("play counts to set"));
    cliOut(QStringLiteral("plan: %1").arg(parts.join(QStringLiteral(", "))));
}

// Sums up what was actually done, from the result and not from the plan, so a run that stopped
// halfway reports only the part it reached.
void printResult(const SyncResult &r)
{
    if (r.outcome == SyncResult::UpToDate) {
        cliOut(QStringLiteral("up to date"));
        return;
    }
    QStringList parts;
    if (!r.added.isEmpty())
        parts << plural(r.added.size(), QStringLiteral("added"));
    if (!r.replaced.isEmpty())
        parts << plural(r.replaced.size(), QStringLiteral("replaced"));
    if (!r.deleted.isEmpty())
        parts << plural(r.deleted.size(), QStringLiteral("deleted"));
    if (!r.failedFiles.isEmpty())
        parts << plural(r.failedFiles.size(), QStringLiteral("not sent"));
    if (r.listSent)
        parts << QStringLiteral("order and play counts set");
    // Done may still include failures, as in "synced: 2 added, 1 not sent". Any other outcome gets
    // a line only if something was done before it stopped; for Failed, run() gives the reason
    // separately on the error side.
    if (r.outcome == SyncResult::Done)
        cliOut(QStringLiteral("synced: %1")
                   .arg(parts.isEmpty() ? QStringLiteral("nothing changed") : parts.join(QStringLiteral(", "))));
    else if (!parts.isEmpty())
        cliOut(QStringLiteral("stopped after: %1").arg(parts.join(QStringLiteral(", "))));
}

// Turns the outcome into the process's exit code. It keeps apart a display that could not be
// reached, which may be worth another try, and a sync that was refused or only partly done.
int exitOf(const SyncResult &r)
{
    switch (r.outcome) {
    case SyncResult::UpToDate:
        return ExitOk;
    // A finished run with even one failed file is not a success to a calling script.
    case SyncResult::Done:
        if (r.failedFiles.isEmpty())
            return ExitOk;
        return ExitRefused;
    case SyncResult::Refused:
        return ExitRefused;
    case SyncResult::Failed:
        return r.unreachable ? ExitUnreachable : ExitRefused;
    // A signal's own exit status wins; a cancellation without one counts as refused.
    case SyncResult::Cancelled:
        return QuitSignals::received() ? QuitSignals::exitStatus() : int(ExitRefused);
    }
    return ExitRefused;
}

// The state of one sync from arguments to exit code. The slots set up by wire() store the plan and
// the result here, and run() waits until one of them appears. The slots hold `this`, which is
// sound because the SyncRun is a local of run() and goes first.
class SyncCommand
{
public:
    explicit SyncCommand(CliContext &ctx) : m_ctx(ctx), m_lines(ctx.json) {}
    int run();

private:
    int refuseBeforeTheDevice(const SyncSource &source);
    void wire(SyncRun &run);
    void step(const QString &name, const QString &text, const QString &item = QString());
    void printJson(const QJsonValue &plan, const QJsonValue &result, const QJsonArray &refused);

    // A reference, so the caller's context has to outlive the command.
    CliContext &m_ctx;
    SyncArgs m_args;
    CliUploadLines m_lines;
    // Empty until the preparation yields a plan.
    std::optional<SyncPlan> m_plan;
    // Empty until the run has finished. If it is set before execute() was called, the preparation
    // itself ended the run.
    std::optional<SyncResult> m_result;
    // The key the sync records are loaded by. It is known only once the session is open, so JSON
    // printed before that carries an empty "display".
    QString m_display;
    QString m_source; // absolute
};

// Writes the one document of a --json run. All six keys are there whatever happened: a dry run has
// "result" null, and a refusal before the display is reached has "plan" null.
void SyncCommand::printJson(const QJsonValue &plan, const QJsonValue &result, const QJsonArray &refused)
{
    cliOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("source"), m_source},
                                                       {QStringLiteral("display"), m_display},
                                                       {QStringLiteral("dryRun"), m_args.dryRun},
                                                       {QStringLiteral("refused"), refused},
                                                       {QStringLiteral("plan"), plan},
                                                       {QStringLiteral("result"), result}})
                                 .toJson(QJsonDocument::Compact)));
}

// Tells one moment in two forms, a passing status line and a JSON event; m_lines was told at
// construction which mode is on. The item is made printable for the line only, and the event
// carries the name as it is.
void SyncCommand::step(const QString &name, const QString &text, const QString &item)
{
    m_lines.transient(item.isEmpty() ? text : QStringLiteral("%1 %2").arg(text, cliPrintable(item)));
    QJsonObject o{{QStringLiteral("event"), QStringLiteral("step")}, {QStringLiteral("step"), name}};
    if (!item.isEmpty())
        o.insert(QStringLiteral("name"), item);
    m_lines.json(o);
}

// Ends a sync whose source already holds refused files. run() has told each file's reason by now,
// so the closing line only counts them: "nothing was sent: 1 file of the source is refused".
int SyncCommand::refuseBeforeTheDevice(const SyncSource &source)
{
    QJsonArray refused;
    for (const SyncEntry &e : source.entries) {
        if (e.refused())
            refused.append(QJsonObject{{QStringLiteral("name"), e.name},
                                       {QStringLiteral("path"), e.path},
                                       {QStringLiteral("reason"), e.refusal}});
    }
    // No plan has been made yet, hence the null, and the result is written by hand because there
    // is no SyncResult.
    if (m_ctx.json)
        printJson(QJsonValue(),
                  QJsonObject{{QStringLiteral("outcome"), QStringLiteral("refused")}, {QStringLiteral("ok"), false}},
                  refused);
    return cliError(ExitRefused, QStringLiteral("nothing was sent: %1 refused (--skip-refused syncs the rest)")
                                     .arg(plural(source.refusedCount(), QStringLiteral("file of the source is"),
                                                 QStringLiteral("files of the source are"))));
}

// Connects the run's signals to the output and to m_plan and m_result. It has to be called before
// prepare(), or an early signal would be lost and the wait in run() would last to its bound. With
// the run as context object, the connections end with it.
void SyncCommand::wire(SyncRun &run)
{
    QObject::connect(&run, &SyncRun::planReady, &run, [this](const SyncPlan &p) { m_plan = p; });
    QObject::connect(&run, &SyncRun::finished, &run, [this](const SyncResult &r) { m_result = r; });
    QObject::connect(&run, &SyncRun::stepStarted, &run, [this](SyncRun::Step s) {
        switch (s) {
        case SyncRun::Step::Reading:
            step(QStringLiteral("reading"), QStringLiteral("reading the display's play-list"));
            break;
        case SyncRun::Step::Checking:
            step(QStringLiteral("checking"), QStringLiteral("checking the files to send"));
            break;
        case SyncRun::Step::Deleting:
            step(QStringLiteral("deleting"), QStringLiteral("deleting"));
            break;
        case SyncRun::Step::Uploading:
            step(QStringLiteral("uploading"), QStringLiteral("uploading"));
            break;
        case SyncRun::Step::Ordering:
            step(QStringLiteral("ordering"), QStringLiteral("setting the order and the play counts"));
            break;
        }
    });
    // A passing line only: checked paths give no JSON event.
    QObject::connect(&run, &SyncRun::checking, &run, [this](const QString &path) {
        m_lines.transient(QStringLiteral("checking %1").arg(cliPrintable(path)));
    });
    // A deletion that makes room for a new copy prints no "deleted" line, since that name is
    // reported as "replaced" once the copy arrives. The step event is sent in both cases.
    QObject::connect(&run, &SyncRun::deleted, &run, [this](const QString &name, bool forReplace) {
        m_lines.endStatusLine();
        if (!forReplace && !m_ctx.json)
            cliOut(QStringLiteral("deleted\t%1").arg(cliPrintable(name)));
        step(QStringLiteral("deleted"), QStringLiteral("deleted"), name);
    });
    QObject::connect(&run, &SyncRun::progress, &run, [this](const UploadProgress &p) { m_lines.progress(p); });
    // A line on standard output means the display acknowledged the file; one that failed gets no
    // "added" or "replaced" here and is counted in the result.
    QObject::connect(&run, &SyncRun::fileEnded, &run, [this, &run](const UploadFileEnd &e) {
        m_lines.fileEnded(e);
        if (!e.acknowledged() || m_ctx.json)
            return;
        // The upload's end does not say whether the name was there before, so the plan is asked.
        const bool replaced = run.plan().replaces(e.name);
        cliOut(QStringLiteral("%1\t%2").arg(replaced ? QStringLiteral("replaced") : QStringLiteral("added"),
                                            cliPrintable(e.name)));
    });
    QObject::connect(&run, &SyncRun::listSent, &run, [this](qint64) {
        m_lines.endStatusLine();
        if (!m_ctx.json)
            cliOut(QStringLiteral("ordered\tthe play-list's order and play counts are set"));
    });
}

// Goes from the cheapest check to the first change: arguments, source, session, plan, and only
// then execute(). Each stage that fails returns its exit code at once, so up to execute() no file
// has been sent.
int SyncCommand::run()
{
    // Relies on ExitOk being 0: any other value counts as an error already told. session.open()
    // below is read the same way.
    if (const int rc = parseArgs(m_ctx, &m_args))
        return rc;
    // Whatever can be told without the display is told before it is reached.
    const SyncSource source = SyncSource::read(m_args.source);
    // Set before the first possible printJson(), which reports it.
    m_source = source.location;
    // All errors are told, not just the first, so a manifest can be put right in one go.
    if (!source.errors.isEmpty()) {
        for (const QString &e : source.errors)
            cliError(ExitUsage, cliPrintable(e));
        return ExitUsage;
    }
    // An empty folder is more often a share that is not mounted than a wish to empty the display.
    if (source.entries.isEmpty() && m_args.options.plan.deleteOthers)
        return cliError(ExitUsage, QStringLiteral("%1 names no picture or video: with --delete the display's list "
                                                  "would be emptied (clear does that)")
                                       .arg(cliPrintable(source.location)));
    // Told in every mode: --skip-refused and --dry-run go on past these files, but not silently.
    for (const SyncEntry &e : source.entries) {
        if (e.refused())
            cliError(ExitRefused, QStringLiteral("%1: refused: %2").arg(cliPrintable(e.path), cliPrintable(e.refusal)));
    }
    // A dry run goes on in spite of refusals, so that the plan can show them beside the rest; its
    // exit code tells of them later.
    if (source.refusedCount() > 0 && !m_args.options.skipRefused && !m_args.dryRun)
        return refuseBeforeTheDevice(source);
    // An upload of ours that was killed left its work folder behind.
    WorkFolder::removeLeftovers();

    // Declared ahead of the SyncRun, so it is destroyed after it.
    CliSession session(m_ctx);
    if (const int rc = session.open())
        return rc;
    Utils *utils = Utils::shareInstance();
    // Has to follow session.open(), as it uses the device's name and the control address of the
    // open session. A different key means different records.
    m_display = SyncRecords::displayKey(utils->deviceInfo.deviceName, utils->controlHost(), utils->controlPort());
    QString warning;
    // Trouble with the records does not stop the sync: the warning is told and the run goes on
    // with what load() returned.
    const SyncRecords records = SyncRecords::load(m_display, &warning);
    if (!warning.isEmpty())
        cliError(ExitOk, cliPrintable(warning));

    FileSocket *files = FileSocket::shareInstance();
    files->initSocket();
    SyncRun run(controlSocket::shareInstance(), files);
    // Both sockets get the run as delegate before prepare() starts the exchange with the display.
    controlSocket::shareInstance()->delegate = &run;
    files->delegate = &run;
    wire(run);
    run.prepare(source, records, SyncPlanner::conversionSettings(utils->deviceInfo), m_args.options);
    const qsizetype entries = source.entries.size();
    // The cap keeps the sum inside an int: 10,000 entries give 150,060,000 ms, while some 143,000
    // uncapped would overflow.
    const int prepareBound = kPrepareBaseMs + int(qMin<qsizetype>(entries, 10000)) * kCheckPerFileMs;
    // Why the wait ended is read from the state below, and the order matters: a signal first, then
    // a result, then a missing plan, which means the time ran out.
    CliSession::waitUntil([this] { return m_plan || m_result; }, prepareBound);
    m_lines.endStatusLine();
    if (QuitSignals::received()) {
        run.cancel();
        return QuitSignals::exitStatus();
    }
    // Finished without execute(): the preparation ended the run, so there is a reason to tell but
    // no plan to show.
    if (m_result) {
        if (m_ctx.json)
            printJson(QJsonValue(), resultJson(*m_result), QJsonArray());
        return cliError(exitOf(*m_result), QStringLiteral("nothing was sent: %1").arg(cliPrintable(m_result->reason)));
    }
    if (!m_plan) {
        run.cancel();
        return cliError(ExitUnreachable,
                        QStringLiteral("the display was not read within %1 s").arg(prepareBound / 1000));
    }
    // A copy, so the reports after the sync describe the plan that was carried out even if m_plan
    // is assigned again.
    const SyncPlan plan = *m_plan;
    // The check's refusals are new: the vetting's were told above.
    for (const SyncItem &i : plan.items) {
        // Matched by path and refusal together: an entry that passed the vetting and was refused
        // by the later check still gets its line.
        const bool vetted = std::any_of(source.entries.cbegin(), source.entries.cend(),
                                        [&](const SyncEntry &e) { return e.path == i.path && e.refused(); });
        if (i.action == SyncItem::Refused && !vetted)
            cliError(ExitRefused, QStringLiteral("%1: refused: %2").arg(cliPrintable(i.path), cliPrintable(i.reason)));
    }
    // Counts the refusals of both stages, since the first stage lets a dry run through.
    const bool blocked = plan.refused > 0 && !m_args.options.skipRefused;
    // Returns before execute(), so nothing is changed. The exit code is ExitRefused where the real
    // run would stop at the refusals, which lets a script test a source beforehand.
    if (m_args.dryRun) {
        if (m_ctx.json)
            printJson(planJson(plan), QJsonValue(), refusedJson(plan.items));
        else
            printPlan(plan);
        return blocked ? int(ExitRefused) : int(ExitOk);
    }
    // As in refuseBeforeTheDevice(), but with a plan to show, because these refusals came after
    // the display was read.
    if (blocked) {
        if (m_ctx.json)
            printJson(
                planJson(plan),
                QJsonObject{{QStringLiteral("outcome"), QStringLiteral("refused")}, {QStringLiteral("ok"), false}},
                refusedJson(plan.items));
        return cliError(ExitRefused, QStringLiteral("nothing was sent: %1 refused (--skip-refused syncs the rest)")
                                         .arg(plural(plan.refused, QStringLiteral("file of the source is"),
                                                     QStringLiteral("files of the source are"))));
    }
    run.execute();
    // Division rounds down and the 1 covers the rest: if a job held 10 files, 25 sends would give
    // 3 jobs. A full multiple gets one more than needed (20 also gives 3), which only lengthens
    // the bound.
    const qint64 jobs = plan.sends.size() / FileSocket::kMaxJobFiles + 1;
    // One job gives 7,200,000 + 60,000 ms, or 121 minutes. The sum is made in 64 bits and capped,
    // because the wait takes an int.
    const qint64 bound = qMin<qint64>(kJobBoundMs * jobs + kPrepareBaseMs, std::numeric_limits<int>::max());
    CliSession::waitUntil([this] { return m_result.has_value(); }, int(bound));
    m_lines.endStatusLine();
    // Either a signal or the bound ended the wait. The run is cancelled in both cases before the
    // exit code is chosen.
    if (!m_result) {
        run.cancel();
        if (QuitSignals::received())
            return QuitSignals::exitStatus();
        return cliError(ExitUnreachable, QStringLiteral("the sync did not end within %1 minutes").arg(bound / 60000));
    }
    const SyncResult &r = *m_result;
    if (m_ctx.json)
        printJson(planJson(plan), resultJson(r), refusedJson(plan.items));
    else
        printResult(r);
    // Told with ExitOk and without touching the return value: the display has its files, only the
    // memory of having sent them is lost.
    if (!r.recordsError.isEmpty())
        cliError(ExitOk, QStringLiteral("the display's sync records were not written (%1): the next sync may send "
                                        "files again")
                             .arg(cliPrintable(r.recordsError)));
    // Only replacements are singled out: a failed addition took nothing off the display, but here
    // the old copy went first and the name is now absent.
    for (const UploadFileEnd &e : r.failedFiles) {
        if (plan.replaces(e.name))
            cliError(ExitRefused, QStringLiteral("%1 was deleted from the display to be replaced and did not arrive "
                                                 "again; the next sync sends it")
                                      .arg(cliPrintable(e.name)));
    }
    // Told last, after the summary of what was done. Failed is the one outcome whose reason is
    // told here.
    if (r.outcome == SyncResult::Failed)
        cliError(exitOf(r), QStringLiteral("the sync stopped: %1").arg(cliPrintable(r.reason)));
    return exitOf(r);
}

int runSync(CliContext &ctx)
{
    SyncCommand command(ctx);
    return command.run();
}

// kSyncOptions is defined higher up in this same file, so it is initialized before this object
// takes it; moving it below would pass an empty list.
const CliRegistration registration({QStringLiteral("sync"),
                                    QStringLiteral("sync [--delete] [--dry-run] [--skip-refused] [--no-cache] SOURCE"),
                                    QStringLiteral("make the play-list what SOURCE says (a folder: its pictures and "
                                                   "videos in name order; or a manifest: a path a line, optionally "
                                                   "followed by a play count), sending only what the display lacks or "
                                                   "what changed since it was sent; --delete deletes what SOURCE does "
                                                   "not name, --dry-run prints the plan and sends nothing, "
                                                   "--skip-refused syncs the rest when files are refused, --no-cache "
                                                   "converts afresh"),
                                    runSync, true, kSyncOptions});

} // namespace
