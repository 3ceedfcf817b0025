/*
 * Runs one command on many displays by starting this program again once for each display and
 * gathering what the children say. run() makes a Child record for each display, keeps up to
 * kFleetAtOnce processes going and redraws while it waits. Signals from each process feed its
 * record: standard error becomes progress or messages, standard output is kept whole until the
 * end. ended() closes a record once and frees its turn, and report() reads the closed records. The
 * records must all exist before the first start() and must not move, because the signal handlers
 * hold references to them.
 */
#include "cli/clifleet.h"

#include "cli/clisearch.h"
#include "cli/clisession.h"
#include "core/utils.h"
#include "platform/quitsignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>

#include <cstdio>
#include <memory>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Each child bounds its own waits; this only ends one that nothing else would.
constexpr qint64 kChildBoundMs = qint64(12) * 60 * 60 * 1000;
// stopAll() shares this one allowance among all children, while the time bound in run() spends it
// on a single child.
constexpr int kStopGraceMs = 5000;
constexpr qsizetype kMaxOutputBytes = 16 * 1024 * 1024;
constexpr int kDrawMs = 200; // the terminal's block is drawn again this often

// Everything known about one display's run. started and ended only ever go from false to true: a
// child with neither set is waiting for its turn, and one with only started set counts in
// m_running.
struct Child
{
    CliDisplayPin display;
    QString label;
    // The port actually in force, 8000 when none was given. It serves the duplicate check, the
    // password lookup and the JSON report, but start() passes a port on only when one was given.
    quint16 controlPort = 0;
    std::unique_ptr<QProcess> process;
    QByteArray out;
    QByteArray errPending;
    QStringList messages; // its standard error's text lines
    QString line;         // its progress now
    QString lineKey;      // what decides, off a terminal, whether a new line is worth printing
    // Counted up from the file events while the child runs, then replaced in ended() by the figure
    // in its final output if that can be parsed.
    qsizetype sent = 0;
    QString outcome; // "synced", "up to date" (sync), "ok"
    int exitCode = -1;
    bool started = false;
    bool ended = false;
    QElapsedTimer clock;
    qint64 ms = 0;
};

// Gives the word for the result column. The outcome from the child's JSON is used only with
// ExitOk, so a sync that fails shows its failure even if it printed an outcome.
QString resultText(const Child &c)
{
    if (!c.ended)
        return QStringLiteral("not run");
    switch (c.exitCode) {
    case ExitOk:
        return c.outcome.isEmpty() ? QStringLiteral("ok") : c.outcome;
    case ExitRefused:
        return QStringLiteral("refused");
    case ExitUsage:
        return QStringLiteral("usage error");
    case ExitUnreachable:
        return QStringLiteral("unreachable");
    // By shell convention these are 128 plus the signal number: 130 for SIGINT (2) and 143 for
    // SIGTERM (15).
    case 130:
    case 143:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("failed (%1)").arg(c.exitCode);
    }
}

class Fleet
{
public:
    Fleet(CliContext &ctx, const CliCommand &command) : m_ctx(ctx), m_command(command)
    {
        // The progress block goes to standard error, so that stream is the one tested; standard
        // output may be redirected without losing the block. JSON output rules the block out,
        // since cursor codes would break its lines.
        m_terminal = !ctx.json && isatty(fileno(stderr)) == 1;
        // A child that reports progress speaks JSON; with text the others print what a person reads.
        const bool dryRun = command.name == QLatin1String("sync") && ctx.args.contains(QStringLiteral("--dry-run"));
        // A dry run sends nothing, so it is treated like the commands without progress: its text
        // is passed on and its files column shows "-".
        m_progressChild = (command.name == QLatin1String("sync") || command.name == QLatin1String("upload")) && !dryRun;
        m_jsonChild = ctx.json || m_progressChild;
    }
    ~Fleet()
    {
        // Whatever a child still says once the run is over is heard by nobody.
        for (const auto &c : m_children) {
            // QProcess's destructor kills a process that still runs and waits for it, which can
            // emit finished. By then the Child members declared after process are already
            // destroyed, so the handlers must be cut off first.
            if (c->process)
                c->process->disconnect();
        }
    }
    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    int run(const QList<CliDisplayPin> &displays);

private:
    void start(Child &c);
    void readErr(Child &c, bool flush);
    void handleEvent(Child &c, const QJsonObject &o);
    void setLine(Child &c, const QString &text, const QString &key);
    void ended(Child &c, int exitCode);
    void stopAll();
    void draw();
    void report();

    CliContext &m_ctx;
    const CliCommand &m_command;
    bool m_terminal = false;
    bool m_jsonChild = false;
    bool m_progressChild = false;
    std::vector<std::unique_ptr<Child>> m_children;
    // Children started and not yet ended. start() adds one and ended() takes one off, and run()
    // compares it with kFleetAtOnce.
    int m_running = 0;
    // Index of the next child to start. It only grows, so no child is started twice.
    qsizetype m_next = 0;
    int m_drawnLines = 0;
};

int Fleet::run(const QList<CliDisplayPin> &displays)
{
    QSet<QString> seen;
    for (const CliDisplayPin &d : displays) {
        auto c = std::make_unique<Child>();
        c->display = d;
        // The display's own port wins over the common one. With the default filled in, a host
        // given without a port and the same host given with 8000 yield the same endpoint, and the
        // second is refused as a duplicate before anything starts.
        c->controlPort = d.controlPort ? d.controlPort : (m_ctx.controlPort ? m_ctx.controlPort : 8000);
        const QString endpoint = QStringLiteral("%1:%2").arg(d.host).arg(c->controlPort);
        // Two runs at one display would trip over each other's commands.
        if (seen.contains(endpoint))
            return cliError(ExitUsage, QStringLiteral("the display at %1 is named twice").arg(endpoint));
        seen.insert(endpoint);
        // The port appears in the label only if the user gave one, for this display or for all.
        c->label = d.controlPort || m_ctx.controlPort ? endpoint : d.host;
        if (!d.name.isEmpty())
            c->label = QStringLiteral("%1 (%2)").arg(cliPrintable(d.name), c->label);
        c->line = QStringLiteral("waiting");
        m_children.push_back(std::move(c));
    }
    const qsizetype total = qsizetype(m_children.size());
    QElapsedTimer clock;
    clock.start();
    const auto allEnded = [this] {
        return std::all_of(m_children.cbegin(), m_children.cend(), [](const auto &c) { return c->ended; });
    };
    // Bounded: every child ends by itself or by its bound, and is started once.
    while (!allEnded() && !QuitSignals::received()) {
        // With 40 displays the first pass starts 16 and leaves 24 waiting. Turns that come free
        // are filled on the next pass, so a waiting display loses about kDrawMs at most.
        while (m_running < kFleetAtOnce && m_next < total)
            start(*m_children.at(size_t(m_next++)));
        for (const auto &c : m_children) {
            if (c->started && !c->ended && c->clock.elapsed() > kChildBoundMs) {
                c->messages
                    << QStringLiteral("it did not end within %1 hours and was ended").arg(kChildBoundMs / 3600000);
                c->process->kill();
                c->process->waitForFinished(kStopGraceMs);
                ended(*c, ExitUnreachable);
            }
        }
        draw();
        // Testing m_running as well as allEnded() ends the wait early when a whole batch is done
        // but others still wait for a turn.
        CliSession::waitUntil([&] { return m_running == 0 || allEnded(); }, kDrawMs);
        // A last stop for the whole loop, one full bound for each batch plus a minute. For 40
        // displays, 40 / 16 is 2 in whole numbers, plus 1 makes 3 batches, so 36 hours and one
        // minute.
        if (clock.elapsed() > kChildBoundMs * (total / kFleetAtOnce + 1) + 60000)
            break;
    }
    // After a quit signal there is no table or JSON report; the children are stopped and the
    // signal's own status is returned.
    if (QuitSignals::received()) {
        stopAll();
        return QuitSignals::exitStatus();
    }
    draw();
    report();
    int worst = ExitOk;
    // A child that has not ended here, because the loop hit its last stop, has no exit code of its
    // own and counts as unreachable.
    for (const auto &c : m_children)
        worst = qMax(worst, c->ended ? c->exitCode : int(ExitUnreachable));
    return worst;
}

// Builds the child's command line and environment, connects its signals and starts it. Must be
// called once for each child, from run(), after all records are in place.
void Fleet::start(Child &c)
{
    QStringList args{QStringLiteral("--device"), c.display.host};
    // Read from the given values and not from c.controlPort, so that without a given port the
    // option is left out and the child applies its own default.
    const quint16 control = c.display.controlPort ? c.display.controlPort : m_ctx.controlPort;
    const quint16 file = c.display.filePort ? c.display.filePort : m_ctx.filePort;
    if (control)
        args << QStringLiteral("--control-port") << QString::number(control);
    if (file)
        args << QStringLiteral("--file-port") << QString::number(file);
    if (!c.display.name.isEmpty())
        args << QStringLiteral("--name") << c.display.name;
    else if (m_ctx.nameGiven)
        args << QStringLiteral("--name") << m_ctx.name;
    if (m_jsonChild)
        args << QStringLiteral("--json");
    // The separator keeps the options built here apart from the command and its arguments, which
    // go on as they were given.
    args << QStringLiteral("--") << m_command.name << m_ctx.args;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, which only the user's own processes can read,
    // never through the arguments, which every user can.
    std::optional<QString> password = cliPasswordFor(m_ctx.passwordLines, c.display, c.controlPort);
    // A password found for this very display wins; the common one only fills the gap.
    if (!password && !m_ctx.password.isEmpty())
        password = m_ctx.password;
    // The environment is a copy of this process's own. Without the removal below, a
    // VELTRANE_PASSWORD inherited from the caller would reach a child for which no password was
    // chosen.
    if (password)
        env.insert(QStringLiteral("VELTRANE_PASSWORD"), *password);
    else
        env.remove(QStringLiteral("VELTRANE_PASSWORD"));

    c.process = std::make_unique<QProcess>();
    QProcess *p = c.process.get();
    p->setProcessEnvironment(env);
    // Children get an immediate end of input, so they cannot compete for this program's standard
    // input or hang on a question.
    p->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // Taken before the fork, for the child to compare with.
    const pid_t parent = ::getpid();
    p->setChildProcessModifier([parent] {
        // A child never outlives the run that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, no signal will ever come, but the child
        // then has a different parent and can tell. _exit() skips the exit handlers copied from
        // the parent.
        if (::getppid() != parent)
            ::_exit(127);
    });
#endif
    QObject::connect(p, &QProcess::readyReadStandardOutput, [&c, p] {
        c.out += p->readAllStandardOutput();
        if (c.out.size() > kMaxOutputBytes)
            c.out.truncate(kMaxOutputBytes);
    });
    QObject::connect(p, &QProcess::readyReadStandardError, [this, &c] { readErr(c, false); });
    // The rest of both streams must be taken in before ended(), which parses c.out; the flush also
    // delivers a last line without a line feed. After a crash the code means nothing, so a fixed
    // status stands in for it.
    QObject::connect(p, &QProcess::finished, [this, &c, p](int code, QProcess::ExitStatus status) {
        c.out += p->readAllStandardOutput();
        readErr(c, true);
        ended(c, status == QProcess::NormalExit ? code : int(ExitRefused));
    });
    QObject::connect(p, &QProcess::errorOccurred, [this, &c, p](QProcess::ProcessError error) {
        // Only a failed start has no finished signal after it. The other errors are left to that
        // signal.
        if (error != QProcess::FailedToStart)
            return;
        c.messages << QStringLiteral("it could not be started: %1").arg(p->errorString());
        ended(c, ExitRefused);
    });
    // The record is counted and its clock started before p->start(), since a failure to start can
    // be signalled from within that call, and ended() then reads the clock and lowers m_running.
    c.started = true;
    c.clock.start();
    ++m_running;
    setLine(c, QStringLiteral("connecting"), QStringLiteral("connecting"));
    p->start(QCoreApplication::applicationFilePath(), args);
}

// Cuts standard error into lines. Bytes after the last line feed stay in errPending for the next
// call, since a read may stop in the middle of a line or a UTF-8 character; with flush they are
// taken as a last line.
void Fleet::readErr(Child &c, bool flush)
{
    c.errPending += c.process->readAllStandardError();
    // Bounded by the bytes there are.
    for (;;) {
        qsizetype end = c.errPending.indexOf('\n');
        if (end < 0 && !(flush && !c.errPending.isEmpty()))
            break;
        if (end < 0)
            end = c.errPending.size();
        const QByteArray line = c.errPending.left(end).trimmed();
        c.errPending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        // A line that looks like JSON but does not parse to an object falls through and is kept as
        // text, so it is not lost.
        if (line.startsWith('{')) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject()) {
                handleEvent(c, doc.object());
                continue;
            }
        }
        QString text = QString::fromUtf8(line);
        // The prefix is 14 characters long. It is dropped because report() puts the display's
        // label in front.
        if (text.startsWith(QLatin1String("veltrane-cli: ")))
            text = text.mid(14);
        // Keeps the first 200 messages and drops later ones, so a chatty child cannot grow the
        // list without end.
        if (c.messages.size() < 200)
            c.messages << text;
    }
}

void Fleet::handleEvent(Child &c, const QJsonObject &o)
{
    // Passed on before it is interpreted, so events of a kind not handled below still reach the
    // reader.
    if (m_ctx.json) {
        QJsonObject tagged = o;
        tagged.insert(QStringLiteral("display"), c.label);
        std::fprintf(stderr, "%s\n", QJsonDocument(tagged).toJson(QJsonDocument::Compact).constData());
        std::fflush(stderr);
    }
    const QString event = o.value(QStringLiteral("event")).toString();
    const QString name = cliPrintable(o.value(QStringLiteral("name")).toString());
    const QString place = QStringLiteral("[%1/%2] %3")
                              .arg(o.value(QStringLiteral("file")).toInt())
                              .arg(o.value(QStringLiteral("files")).toInt())
                              .arg(name);
    if (event == QLatin1String("progress")) {
        const QString phase = o.value(QStringLiteral("phase")).toString();
        const int percent = o.value(QStringLiteral("percent")).toInt();
        const QString doing = phase == QLatin1String("converting") ? QStringLiteral("transcoding")
                              : phase == QLatin1String("waiting")  ? QStringLiteral("waiting for the display")
                                                                   : QStringLiteral("uploading");
        // The key holds the percentage in quarters: 25 to 49 all give 1, and 100 gives 4. Off a
        // terminal a phase going from 0 to 100 thus prints at most five lines for a file, while a
        // terminal shows each percentage.
        setLine(c, QStringLiteral("%1 %2 %3%").arg(place, doing).arg(percent),
                QStringLiteral("%1 %2 %3").arg(place, phase).arg(percent / 25));
    } else if (event == QLatin1String("file")) {
        const bool ok = o.value(QStringLiteral("ok")).toBool();
        if (ok)
            ++c.sent;
        const QString text =
            QStringLiteral("%1 %2").arg(name, ok ? QStringLiteral("sent") : QStringLiteral("not sent"));
        setLine(c, text, text);
    } else if (event == QLatin1String("step")) {
        static const QMap<QString, QString> words = {
            {QStringLiteral("reading"), QStringLiteral("reading the play-list")},
            {QStringLiteral("checking"), QStringLiteral("checking the files to send")},
            {QStringLiteral("deleting"), QStringLiteral("deleting")},
            {QStringLiteral("deleted"), QStringLiteral("deleted")},
            {QStringLiteral("uploading"), QStringLiteral("uploading")},
            {QStringLiteral("ordering"), QStringLiteral("setting the order and the play counts")}};
        const QString step = o.value(QStringLiteral("step")).toString();
        // A step missing from the table is shown under its own name, made printable, so a new step
        // needs no change here.
        const QString doing = words.value(step, cliPrintable(step));
        const QString text = name.isEmpty() ? doing : QStringLiteral("%1 %2").arg(doing, name);
        setLine(c, text, text);
    }
}

// The line is stored in every mode, but printed here only in text mode off a terminal, and then
// only when the key differs from the last one printed.
void Fleet::setLine(Child &c, const QString &text, const QString &key)
{
    c.line = text;
    if (m_ctx.json)
        return;
    if (m_terminal)
        return; // the block is drawn a few times a second
    if (key == c.lineKey)
        return;
    c.lineKey = key;
    std::fprintf(stderr, "%s: %s\n", c.label.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
}

void Fleet::ended(Child &c, int exitCode)
{
    // The finished and errorOccurred handlers and the time bound in run() can all get here for one
    // child. The first call wins; a second would lower m_running again and let too many children
    // start.
    if (c.ended)
        return;
    c.ended = true;
    c.exitCode = exitCode;
    c.ms = c.clock.elapsed();
    --m_running;
    if (m_progressChild) {
        // What it printed counts where it says; a child cut short has only its file events.
        const QJsonDocument doc = QJsonDocument::fromJson(c.out);
        // An array is an upload's output and an object a sync's. Output that does not parse leaves
        // the count from the file events as it is.
        if (doc.isArray()) {
            c.sent = doc.array().size(); // upload: the files the display acknowledged
        } else if (doc.isObject()) {
            const QJsonObject result = doc.object().value(QStringLiteral("result")).toObject();
            c.sent = result.value(QStringLiteral("sent")).toInt();
            c.outcome = result.value(QStringLiteral("outcome")).toString();
        }
    }
    setLine(c, QStringLiteral("done: %1").arg(resultText(c)), QStringLiteral("done"));
}

void Fleet::stopAll()
{
    // All children are asked to end before any is waited for, so they shut down side by side.
    for (const auto &c : m_children) {
        if (c->started && !c->ended)
            c->process->terminate();
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto &c : m_children) {
        if (!c->started || c->ended)
            continue;
        // The grace is shared: if the first child takes 3000 ms, the next has 2000 left. The lower
        // limit of 1 matters because waitForFinished() takes -1 as no time limit.
        if (!c->process->waitForFinished(int(qMax<qint64>(1, kStopGraceMs - clock.elapsed()))))
            c->process->kill();
        c->process->waitForFinished(1000);
    }
}

void Fleet::draw()
{
    if (!m_terminal)
        return;
    QByteArray block;
    // Moves the cursor up over the block drawn last time; the first drawing has nothing to go back
    // over. This relies on nothing else writing to the terminal between two drawings, which is why
    // setLine() prints nothing there.
    if (m_drawnLines > 0)
        block += "\033[" + QByteArray::number(m_drawnLines) + "A";
    // Each line is erased before it is written, or the end of a longer earlier text would remain.
    for (const auto &c : m_children)
        block += "\r\033[K" + (c->label + QStringLiteral(": ") + c->line).toUtf8() + "\n";
    m_drawnLines = int(m_children.size());
    std::fputs(block.constData(), stderr);
    std::fflush(stderr);
}

// Prints messages first, then either one JSON object or the children's text followed by the table.
// Called after the loop in run(), when no more output is awaited.
void Fleet::report()
{
    for (const auto &c : m_children) {
        for (const QString &m : std::as_const(c->messages))
            cliError(ExitOk, QStringLiteral("%1: %2").arg(c->label, m));
    }
    if (m_ctx.json) {
        QJsonArray displays;
        int worst = ExitOk;
        for (const auto &c : m_children) {
            QJsonObject o{{QStringLiteral("display"), c->label},
                          {QStringLiteral("address"), c->display.host},
                          {QStringLiteral("controlPort"), c->controlPort},
                          {QStringLiteral("result"), resultText(*c)},
                          {QStringLiteral("exit"), c->exitCode},
                          {QStringLiteral("seconds"), double(c->ms) / 1000.0},
                          {QStringLiteral("messages"), QJsonArray::fromStringList(c->messages)}};
            if (!c->display.name.isEmpty())
                o.insert(QStringLiteral("name"), c->display.name);
            if (m_progressChild)
                o.insert(QStringLiteral("filesSent"), c->sent);
            // Output that is not JSON gives an empty document, and the field is then null.
            const QJsonDocument output = QJsonDocument::fromJson(c->out);
            o.insert(QStringLiteral("output"), output.isObject()  ? QJsonValue(output.object())
                                               : output.isArray() ? QJsonValue(output.array())
                                                                  : QJsonValue());
            displays.append(o);
            worst = qMax(worst, c->exitCode);
        }
        cliOut(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("displays"), displays}, {QStringLiteral("exit"), worst}})
                .toJson(QJsonDocument::Compact)));
        return;
    }
    // Children run for progress spoke JSON, which is not for a person to read; their results show
    // only in the table.
    if (!m_jsonChild) {
        for (const auto &c : m_children) {
            for (const QByteArray &line : c->out.split('\n')) {
                if (!line.isEmpty())
                    cliOut(QStringLiteral("%1: %2").arg(c->label, QString::fromUtf8(line)));
            }
        }
    }
    QList<QStringList> rows{
        {QStringLiteral("display"), QStringLiteral("result"), QStringLiteral("files sent"), QStringLiteral("time")}};
    for (const auto &c : m_children)
        rows.append({c->label, resultText(*c), m_progressChild ? QString::number(c->sent) : QStringLiteral("-"),
                     QStringLiteral("%1 s").arg(double(c->ms) / 1000.0, 0, 'f', 1)});
    // The header is one of the rows, so a column is never narrower than its title.
    QList<qsizetype> widths(4, 0);
    for (const QStringList &r : std::as_const(rows)) {
        for (int i = 0; i < 4; ++i)
            widths[i] = qMax(widths[i], r.at(i).size());
    }
    for (const QStringList &r : std::as_const(rows))
        cliOut(QStringLiteral("%1  %2  %3  %4")
                   .arg(r.at(0).leftJustified(widths[0]), r.at(1).leftJustified(widths[1]),
                        r.at(2).leftJustified(widths[2]), r.at(3))
                   .trimmed());
}

} // namespace

int cliRunFleet(CliContext &context, const CliCommand &command)
{
    QList<CliDisplayPin> displays = context.displays;
    // Displays found by the search replace the listed ones. They carry no ports of their own, so
    // the common ports or the defaults apply.
    if (context.all) {
        QList<SSDPInfo> found;
        if (const int rc = cliSearch(&found); rc != ExitOk)
            return rc;
        // cliSearch() counts an empty result as success, but here there would be nothing to run
        // on.
        if (found.isEmpty())
            return cliError(ExitUnreachable, QStringLiteral("no display answered the search"));
        displays.clear();
        for (const SSDPInfo &d : std::as_const(found)) {
            CliDisplayPin pin;
            pin.given = d.getIP();
            pin.host = d.getIP();
            pin.name = d.getName();
            displays.append(pin);
        }
    }
    Fleet fleet(context, command);
    return fleet.run(displays);
}
