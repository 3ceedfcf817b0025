/*
 * Runs ffprobe and then ffmpeg as child processes to turn one input into a PNG, reporting through
 * a single callback. Control passes from start() to run(), then through probed(), a second run()
 * and written() to end(), with the timer and failed starts also leading to end(). The callbacks
 * share m_output, m_errors and m_request, so the second run overwrites what the first one
 * collected. Each job carries the value m_run had when it began; stop() raises m_run, which turns
 * later callbacks of the old job into no-ops.
 */
#include "upload/stillmaker.h"

#include "platform/log.h"
#include "upload/probeanswer.h"
#include "upload/transcoder.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr qsizetype kMaxOutputBytes = 64 * 1024;
constexpr qsizetype kMaxErrorBytes = 4096;

// Appends up to the limit and drops the rest: with 4000 bytes held and a limit of 4096, 96 bytes
// of a 200-byte chunk are kept. The caller has already read the chunk from the process, so a
// chatty child is still drained.
void keepSome(QByteArray &into, const QByteArray &more, qsizetype max)
{
    if (into.size() < max)
        into += more.first(qMin(more.size(), max - into.size()));
}

// ffmpeg applies input options to the next "-i", so callers must place these before it.
QStringList inputLimits(const StillMaker::Request &request)
{
    QStringList args{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
                     request.demuxers.join(QLatin1Char(','))};
    if (!request.format.isEmpty())
        args << QStringLiteral("-f") << request.format;
    return args;
}

// Blank lines are skipped. The cut is at 200 bytes, before decoding; text without any content
// gives an empty string.
QString firstLine(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            return QString::fromUtf8(line.trimmed().left(200));
    }
    return QString();
}

} // namespace

StillMaker::StillMaker(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    // The message takes the program's name from m_process, so it must be built before end() clears
    // that pointer.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_process)
            end(m_run, {false, QStringLiteral("%1 gave no answer within %2 s")
                                   .arg(QFileInfo(m_process->program()).fileName())
                                   .arg(kRunTimeoutMs / 1000)});
    });
}

StillMaker::~StillMaker()
{
    stop();
}

// parse() needs the stream fields and the format name, durationOf() the duration. Level "error"
// keeps stderr short enough for firstLine() to find the cause.
QStringList StillMaker::probeArguments(const Request &request)
{
    return QStringList{QStringLiteral("-v"), QStringLiteral("error")} + inputLimits(request) +
           QStringList{QStringLiteral("-show_entries"),
                       QStringLiteral("stream=codec_type,width,height:format=format_name,duration"),
                       QStringLiteral("-of"),
                       QStringLiteral("default"),
                       QStringLiteral("-i"),
                       request.source};
}

QStringList StillMaker::stillArguments(const Request &request, double seconds)
{
    QStringList args = QStringList{QStringLiteral("-v"), QStringLiteral("error")} + inputLimits(request);
    // Before the input: ffmpeg seeks in the file instead of decoding everything up to there.
    if (seconds >= 0)
        args << QStringLiteral("-ss") << QString::number(seconds, 'f', 3);
    args << QStringLiteral("-i") << request.source << QStringLiteral("-frames:v") << QStringLiteral("1")
         << QStringLiteral("-vf") << request.filter << QStringLiteral("-an") << QStringLiteral("-f")
         << QStringLiteral("image2") << QStringLiteral("-c:v") << QStringLiteral("png") << QStringLiteral("-n")
         << request.out;
    return args;
}

// The section flag keeps a duration from any other section out. The first one inside the format
// section decides: "duration=12.5" gives 12.5, while "N/A", zero, negative or infinite values give
// nothing.
std::optional<double> StillMaker::durationOf(QByteArrayView answer)
{
    bool inFormat = false;
    for (const QByteArray &raw : answer.toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "[FORMAT]")
            inFormat = true;
        else if (line == "[/FORMAT]")
            inFormat = false;
        else if (inFormat && line.startsWith("duration=")) {
            bool ok = false;
            const double d = line.mid(9).toDouble(&ok);
            if (ok && std::isfinite(d) && d > 0)
                return d;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void StillMaker::start(const Request &request, Done done)
{
    stop();
    m_request = request;
    m_done = std::move(done);
    // Taken after stop() has raised m_run, so this job's callbacks match and those of the previous
    // job do not.
    const quint64 id = m_run;
    const QString ffmpeg = Transcoder::findFfmpeg();
    const QString ffprobe = Transcoder::findFfprobe(ffmpeg);
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        endLater(id,
                 ffmpeg.isEmpty() ? QStringLiteral("ffmpeg was not found") : QStringLiteral("ffprobe was not found"));
        return;
    }
    if (request.source.contains(QLatin1Char('%')) || !QFileInfo(request.source).isAbsolute()) {
        endLater(id, QStringLiteral("the input's path is not a plain absolute one"));
        return;
    }
    run(ffprobe, probeArguments(request), [this, id](int exitCode, bool crashed) { probed(id, exitCode, crashed); });
}

void StillMaker::stop()
{
    // Also disarms an ending that endLater() has queued but that has not run yet.
    ++m_run;
    m_done = nullptr;
    m_timer.stop();
    kill();
}

void StillMaker::run(const QString &program, const QStringList &arguments, std::function<void(int, bool)> finished)
{
    m_output.clear();
    m_errors.clear();
    auto *p = new QProcess(this);
    m_process = p;
    p->setProgram(program);
    p->setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VELTRANE_PASSWORD"));
    p->setProcessEnvironment(environment);
    p->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, so it is kept to plain system calls. The parent
    // could die before prctl takes effect, and then no signal would come; comparing the parent's
    // id afterwards catches that case.
    p->setChildProcessModifier([parent] {
        ::umask(077);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#else
        Q_UNUSED(parent);
#endif
    });
#endif
    connect(p, &QProcess::readyReadStandardOutput, this,
            [this, p] { keepSome(m_output, p->readAllStandardOutput(), kMaxOutputBytes); });
    connect(p, &QProcess::readyReadStandardError, this,
            [this, p] { keepSome(m_errors, p->readAllStandardError(), kMaxErrorBytes); });
    const quint64 id = m_run;
    // A process that fails to start emits no finished(), so this is its sole way to an ending.
    // Other errors are left to finished() or the timer. The signal can fire inside start(), hence
    // endLater().
    connect(p, &QProcess::errorOccurred, this, [this, p, id](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            endLater(id, QStringLiteral("%1 could not be started: %2").arg(p->program(), p->errorString()));
    });
    connect(p, &QProcess::finished, this,
            [this, p, finished = std::move(finished)](int exitCode, QProcess::ExitStatus status) {
                // Collects what is still buffered before the callback parses the output.
                keepSome(m_output, p->readAllStandardOutput(), kMaxOutputBytes);
                keepSome(m_errors, p->readAllStandardError(), kMaxErrorBytes);
                finished(exitCode, status != QProcess::NormalExit);
            });
    // Restarts the countdown, so ffprobe and ffmpeg each get the full time.
    m_timer.start(kRunTimeoutMs);
    p->start();
}

void StillMaker::probed(quint64 id, int exitCode, bool crashed)
{
    if (id != m_run)
        return;
    const std::optional<ProbeAnswer> answer = ProbeAnswer::parse(m_output);
    // The format list kept ffprobe to the request's demuxers; the vetting keeps out what holds no
    // picture.
    if (crashed || exitCode != 0 || !answer || !answer->isConvertible()) {
        end(id, {false, QStringLiteral("ffprobe finds no picture it may read (%1)")
                            .arg(crashed ? QStringLiteral("it crashed") : firstLine(m_errors))});
        return;
    }
    // Has to be read before run() clears m_output. A length of 90 s seeks to 45; one of 0.04 s
    // gives -1, meaning no seek.
    const std::optional<double> length = durationOf(m_output);
    // A picture has no length (or that of one frame): its only frame it is.
    const double middle = length && *length > 0.2 ? *length / 2 : -1;
    run(Transcoder::findFfmpeg(), stillArguments(m_request, middle),
        [this, id](int code, bool died) { written(id, code, died); });
}

void StillMaker::written(quint64 id, int exitCode, bool crashed)
{
    if (id != m_run)
        return;
    // Exit code 0 is not proof of a picture: ffmpeg can succeed without having written a frame, so
    // the file itself is checked.
    const QFileInfo out(m_request.out);
    if (crashed || exitCode != 0)
        end(id,
            {false,
             QStringLiteral("ffmpeg failed (%1)").arg(crashed ? QStringLiteral("it crashed") : firstLine(m_errors))});
    else if (!out.isFile() || out.size() == 0)
        end(id, {false, QStringLiteral("ffmpeg wrote no picture")});
    else
        end(id, {true, QString()});
}

void StillMaker::end(quint64 id, const Result &result)
{
    if (id != m_run)
        return;
    // The callback is moved out and called last, when the process and timer are already done with,
    // so it may call start() again without its new m_done being overwritten here.
    Done done = std::move(m_done);
    m_done = nullptr;
    m_timer.stop();
    kill();
    if (!result.ok)
        Log::line(QStringLiteral("No still of %1: %2").arg(QFileInfo(m_request.source).fileName(), result.reason));
    if (done)
        done(result);
}

// Queued so that start() returns before the outcome arrives. The id is checked in end() at
// delivery, by which time another job may have begun.
void StillMaker::endLater(quint64 id, const QString &reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, reason] {
            end(id, {false, reason});
        },
        Qt::QueuedConnection);
}

void StillMaker::kill()
{
    QProcess *p = m_process;
    if (!p)
        return;
    m_process = nullptr;
    // Must precede the wait below, which can emit finished() and would otherwise lead back into
    // probed() or written(). The wait blocks the caller for at most 2 s.
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(2000);
    }
    // Possibly inside one of its own signals: deleted once that has returned.
    p->deleteLater();
}
