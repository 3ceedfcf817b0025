#include "upload/transcoder.h"

#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "upload/ffmpegprogress.h"
#include "upload/probeanswer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// What of ffmpeg's output goes to the log: its errors as they come, up to a point (an undecodable
// input can make it repeat one error without end), and its last lines when it ends.
constexpr int kErrorLines = 20;
constexpr int kTailLines = 8;
constexpr int kLineChars = 500;
// What is kept of ffprobe's output: its answer is a few lines for each stream.
constexpr qsizetype kMaxAnswerBytes = 1 << 20;
constexpr qsizetype kMaxProbeErrorBytes = 8192;
constexpr int kProbeErrorLines = 5;

void keepSome(QByteArray &kept, const QByteArray &more, qsizetype most)
{
    kept += more.first(qMin(more.size(), qMax<qsizetype>(0, most - kept.size())));
}

bool looksLikeError(QByteArrayView line)
{
    static const QByteArrayView words[] = {"error",   "invalid", "failed",    "could not",   "cannot",
                                           "no such", "unable",  "not found", "unsupported", "corrupt"};
    const QByteArray lower = line.toByteArray().toLower();
    for (const QByteArrayView w : words) {
        if (lower.contains(w))
            return true;
    }
    return false;
}

// What ffmpeg and ffprobe may read: the picked file and nothing else. Left to guess, they read
// whatever a file's content names (a play-list named like a video makes them read its segments,
// other files of the computer or places on the network), so only the file protocol and the
// demuxers of what the vetting accepts are allowed.
QStringList inputLimits()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
            ProbeAnswer::demuxers().join(QLatin1Char(','))};
}

QString logText(QByteArrayView line)
{
    QString text = QString::fromUtf8(line.first(qMin<qsizetype>(line.size(), kLineChars)));
    if (line.size() > kLineChars)
        text += QStringLiteral("…");
    return text;
}

#ifdef Q_OS_UNIX
// The children still running when the process exits without tearing its objects down (exit() from
// anywhere): ended from an exit handler, which needs no Qt. Never destroyed, so that it outlives
// every static object.
QSet<qint64> &liveChildren()
{
    static auto *pids = new QSet<qint64>;
    return *pids;
}

void endLiveChildren()
{
    for (const qint64 pid : std::as_const(liveChildren()))
        ::kill(pid_t(pid), SIGKILL);
}

void addLiveChild(qint64 pid)
{
    static const bool registered = std::atexit(endLiveChildren) == 0;
    Q_UNUSED(registered);
    liveChildren().insert(pid);
}

void removeLiveChild(qint64 pid)
{
    liveChildren().remove(pid);
}
#else
void addLiveChild(qint64) {}
void removeLiveChild(qint64) {}
#endif

} // namespace

Transcoder::Transcoder(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Transcoder::stop);
    connect(&m_watchdogTimer, &QTimer::timeout, this, &Transcoder::checkWatchdog);
    m_probeTimer.setSingleShot(true);
    connect(&m_probeTimer, &QTimer::timeout, this, &Transcoder::probeTimedOut);
}

Transcoder::~Transcoder()
{
    stop();
}

QStringList Transcoder::arguments(bool isVideo, const QString &source, const QString &size, const QString &rate,
                                  const QString &out)
{
    // The device plays H.264 baseline at level 3.1, one reference frame, 24 frames a second, in its
    // own square frame size. No overwrite flag: the work file is removed before every run.
    QStringList args = inputLimits();
    if (isVideo)
        args << QStringLiteral("-i") << source;
    else
        args << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-i") << source;
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-vprofile")
         << QStringLiteral("baseline") << QStringLiteral("-level") << QStringLiteral("31") << QStringLiteral("-s")
         << size << QStringLiteral("-r") << QStringLiteral("24") << QStringLiteral("-refs") << QStringLiteral("1")
         << QStringLiteral("-b:v") << rate << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar")
         << QStringLiteral("22050") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p");
    if (isVideo)
        args << QStringLiteral("-strict") << QStringLiteral("-2");
    else
        args << QStringLiteral("-t") << QString::number(kPictureSeconds);
    args << out;
    return args;
}

QStringList Transcoder::probeArguments(const QString &source)
{
    return QStringList{QStringLiteral("-v"), QStringLiteral("error")} + inputLimits() +
           QStringList{QStringLiteral("-show_entries"),
                       QStringLiteral("stream=codec_type,width,height:format=format_name"),
                       QStringLiteral("-of"),
                       QStringLiteral("default"),
                       QStringLiteral("-i"),
                       source};
}

QString Transcoder::findFfmpeg()
{
    const QFileInfo bundled(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"));
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.filePath();
    // A configured program is taken as it is, also when it is missing: running it then fails with
    // a clear reason instead of quietly falling back to another ffmpeg.
    QString configured = qEnvironmentVariable(SettingKeys::Ffmpeg);
    if (configured.isEmpty())
        configured = UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::Ffmpeg));
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString Transcoder::findFfprobe(const QString &ffmpeg)
{
    if (!ffmpeg.isEmpty()) {
        const QFileInfo program(ffmpeg);
        const bool exe = program.fileName().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
        const QFileInfo beside(program.absolutePath() +
                               (exe ? QStringLiteral("/ffprobe.exe") : QStringLiteral("/ffprobe")));
        if (beside.isFile() && beside.isExecutable())
            return beside.filePath();
    }
    // A configured ffmpeg may be a wrapper of its own, with no ffprobe beside it.
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

void Transcoder::start(const Run &run, Done done, Progress progress)
{
    stop();
    m_done = std::move(done);
    m_progress = std::move(progress);
    const quint64 id = ++m_run;
    m_reader = std::make_unique<FfmpegProgress>(run.knownDuration);
    m_reported = 0;
    m_pending.clear();
    m_tail.clear();
    m_errorsLogged = 0;
    m_errorsDropped = 0;
    if (run.program.isEmpty()) {
        failLater(
            id, QStringLiteral("ffmpeg was not found (next to the program, in VELTRANE_FFMPEG or on the search path)"));
        return;
    }
    if (run.probe)
        startProbe(id, run);
    else
        startFfmpeg(id, run);
}

QProcess *Transcoder::makeProcess(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    auto *p = new QProcess(this);
    p->setProgram(program);
    p->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        p->setWorkingDirectory(workingDirectory);
    // The tool takes the device's password from its environment; it is no business of ffmpeg's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VELTRANE_PASSWORD"));
    p->setProcessEnvironment(environment);
    // ffmpeg reads key presses from its standard input; it gets none.
    p->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    p->setChildProcessModifier([parent] {
        // The work file it writes is the person's picture or video: no other user may read it.
        ::umask(077);
#ifdef Q_OS_LINUX
        // Whatever ends this process ends the child too, a crash or a kill included.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#else
        Q_UNUSED(parent);
#endif
    });
#endif
    connect(p, &QProcess::started, this, [this, p] {
        m_pid = p->processId();
        addLiveChild(m_pid);
    });
    return p;
}

void Transcoder::startProbe(quint64 id, const Run &run)
{
    if (run.probe->program.isEmpty()) {
        failLater(id, QStringLiteral("ffprobe was not found (next to ffmpeg or on the search path)"));
        return;
    }
    m_pendingRun = run;
    m_answer.clear();
    m_probeErrors.clear();
    m_probing = true;
    m_process = makeProcess(run.probe->program, run.probe->arguments, run.workingDirectory);
    QProcess *p = m_process;
    connect(p, &QProcess::readyReadStandardOutput, this,
            [this, p] { keepSome(m_answer, p->readAllStandardOutput(), kMaxAnswerBytes); });
    connect(p, &QProcess::readyReadStandardError, this,
            [this, p] { keepSome(m_probeErrors, p->readAllStandardError(), kMaxProbeErrorBytes); });
    connect(p, &QProcess::errorOccurred, this, [this, p, id](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished() as well
        failLater(id, QStringLiteral("ffprobe could not be started (%1): %2").arg(p->program(), p->errorString()));
    });
    connect(p, &QProcess::finished, this, [this, id](int exitCode, QProcess::ExitStatus status) {
        probeFinished(id, exitCode, status != QProcess::NormalExit);
    });
    m_probeTimer.start(qMax(1, run.probe->timeoutMs));
    p->start();
}

void Transcoder::probeTimedOut()
{
    if (!m_process || !m_probing)
        return;
    Result r;
    r.reason = QStringLiteral("ffprobe gave no answer within %1 s").arg(m_pendingRun.probe->timeoutMs / 1000.0);
    Log::line(r.reason);
    endRun(r);
}

void Transcoder::probeFinished(quint64 id, int exitCode, bool crashed)
{
    if (id != m_run || !m_process || !m_probing)
        return;
    keepSome(m_answer, m_process->readAllStandardOutput(), kMaxAnswerBytes);
    keepSome(m_probeErrors, m_process->readAllStandardError(), kMaxProbeErrorBytes);
    m_probeTimer.stop();
    m_probing = false;
    killProcess(); // it has exited: only released
    QStringList errors;
    for (const QByteArray &line : m_probeErrors.split('\n')) {
        if (!line.trimmed().isEmpty() && errors.size() < kProbeErrorLines)
            errors << logText(line.trimmed());
    }
    for (const QString &line : std::as_const(errors))
        Log::line(line);
    const QString said = errors.isEmpty() ? QString() : QStringLiteral(": ") + errors.first();
    Result r;
    if (crashed) {
        r.reason = QStringLiteral("ffprobe crashed");
        endRun(r);
        return;
    }
    r.unreadable = true;
    const std::optional<ProbeAnswer> answer = ProbeAnswer::parse(m_answer);
    if (exitCode != 0)
        r.reason = QStringLiteral("ffprobe cannot read it (exit status %1)%2").arg(exitCode).arg(said);
    else if (!answer)
        r.reason = QStringLiteral("ffprobe's answer is not one it gives for a file it has read");
    else if (answer->videoStreams == 0)
        r.reason = QStringLiteral("it holds no picture or video stream (%1)").arg(answer->formatName);
    else if (answer->width <= 0 || answer->height <= 0)
        r.reason = QStringLiteral("its picture has no size (%1)%2").arg(answer->formatName, said);
    else if (!answer->isConvertible())
        r.reason = QStringLiteral("it is read by %1, which is not allowed").arg(answer->formatName);
    else
        r.unreadable = false;
    if (r.unreadable) {
        endRun(r);
        return;
    }
    Log::line(QStringLiteral("ffprobe: %1, %2x%3").arg(answer->formatName).arg(answer->width).arg(answer->height));
    if (m_pendingRun.probeOnly) {
        r.ok = true;
        r.exitCode = 0;
        endRun(r);
        return;
    }
    startFfmpeg(id, m_pendingRun);
}

void Transcoder::startFfmpeg(quint64 id, const Run &run)
{
    m_process = makeProcess(run.program, run.arguments, run.workingDirectory);
    QProcess *p = m_process;
    p->setProcessChannelMode(QProcess::MergedChannels);
    connect(p, &QProcess::readyReadStandardOutput, this, [this] { readOutput(false); });
    connect(p, &QProcess::errorOccurred, this, [this, p, id](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished() as well
        // Qt may say so from inside start(); the outcome still comes from the event loop.
        failLater(id, QStringLiteral("ffmpeg could not be started (%1): %2").arg(p->program(), p->errorString()));
    });
    connect(p, &QProcess::finished, this, [this, id](int exitCode, QProcess::ExitStatus status) {
        readOutput(true);
        if (id != m_run || !m_process)
            return; // stopped while its last lines were read
        Result r;
        r.exitCode = exitCode;
        if (status != QProcess::NormalExit)
            r.reason = QStringLiteral("ffmpeg crashed");
        else if (exitCode != 0)
            r.reason = QStringLiteral("ffmpeg exited with status %1").arg(exitCode);
        else
            r.ok = true;
        logTail();
        Log::line(QStringLiteral("%1").arg(exitCode));
        Log::line(QStringLiteral("转码结束"));
        endRun(r);
    });
    m_sinceStart.start();
    m_sinceProgress.start();
    m_watchdogTimer.start(qBound(20, watchdog.stallMs / 10, 1000));
    p->start();
}

void Transcoder::failLater(quint64 id, const QString &reason)
{
    Result r;
    r.reason = reason;
    QMetaObject::invokeMethod(
        this,
        [this, r, id] {
            if (id == m_run)
                endRun(r);
        },
        Qt::QueuedConnection);
}

void Transcoder::stop()
{
    ++m_run; // an outcome already on its way is dropped
    m_done = nullptr;
    m_progress = nullptr;
    m_probeTimer.stop();
    if (!m_process)
        return;
    Log::line(m_probing ? QStringLiteral("ffprobe is ended before it has answered")
                        : QStringLiteral("ffmpeg is ended before it has finished"));
    killProcess();
    m_watchdogTimer.stop();
}

void Transcoder::killProcess()
{
    QProcess *p = m_process;
    m_process = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(2000);
    }
    removeLiveChild(m_pid);
    m_pid = 0;
    m_probing = false;
    // Possibly inside one of its own signals: deleted once that has returned.
    p->deleteLater();
}

void Transcoder::readOutput(bool flush)
{
    if (!m_process)
        return;
    const quint64 id = m_run;
    m_pending += m_process->readAllStandardOutput();
    FfmpegProgress::cutLines(m_pending, flush, [this, id](QByteArrayView line) {
        handleLine(line);
        return id == m_run; // false: stopped from a progress report
    });
}

void Transcoder::handleLine(QByteArrayView line)
{
    if (line.trimmed().isEmpty())
        return;
    const bool moved = m_reader->addLine(line);
    const bool progressLine =
        moved || line.startsWith("frame=") || line.startsWith("size=") || FfmpegProgress::timeOfLine(line).has_value();
    bool logged = false;
    if (!progressLine && looksLikeError(line)) {
        if (m_errorsLogged < kErrorLines) {
            Log::line(logText(line));
            ++m_errorsLogged;
            logged = true;
        } else {
            ++m_errorsDropped;
        }
    }
    m_tail.append({logText(line), logged});
    if (m_tail.size() > kTailLines)
        m_tail.removeFirst();
    if (!moved)
        return;
    m_sinceProgress.restart();
    const double f = m_reader->fraction();
    if (f > m_reported) {
        m_reported = f;
        if (m_progress)
            m_progress(f);
    }
}

void Transcoder::logTail()
{
    if (m_errorsDropped > 0)
        Log::line(QStringLiteral("ffmpeg wrote %1 error lines after the first %2; its last lines follow")
                      .arg(m_errorsDropped)
                      .arg(kErrorLines));
    for (const TailLine &line : std::as_const(m_tail)) {
        if (!line.logged)
            Log::line(line.text);
    }
    m_tail.clear();
    m_errorsDropped = 0;
}

void Transcoder::checkWatchdog()
{
    if (!m_process)
        return;
    QString reason;
    const std::optional<double> duration = m_reader->duration();
    const qint64 budget =
        duration ? qint64(watchdog.budgetBaseMs) + qint64(*duration * watchdog.budgetPerSecondMs) : -1;
    if (m_sinceProgress.elapsed() >= watchdog.stallMs)
        reason = QStringLiteral("ffmpeg made no progress for %1 s").arg(m_sinceProgress.elapsed() / 1000.0, 0, 'f', 1);
    else if (budget >= 0 && m_sinceStart.elapsed() >= budget)
        reason = QStringLiteral("ffmpeg ran for %1 s, far longer than %2 s of video warrants")
                     .arg(m_sinceStart.elapsed() / 1000.0, 0, 'f', 1)
                     .arg(*duration, 0, 'f', 2);
    if (reason.isEmpty())
        return;
    Log::line(reason);
    readOutput(true);
    if (!m_process)
        return;
    killProcess();
    logTail();
    Log::line(QStringLiteral("转码结束"));
    Result r;
    r.reason = reason;
    endRun(r);
}

void Transcoder::endRun(const Result &result)
{
    m_watchdogTimer.stop();
    m_probeTimer.stop();
    if (m_process)
        killProcess();
    m_progress = nullptr;
    if (!m_done)
        return;
    Done done = std::move(m_done);
    m_done = nullptr;
    done(result);
}
