#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class FfmpegProgress;
class QProcess;

// Runs ffmpeg once, asynchronously, with an argument list (never through a shell). While it runs,
// its output is read as it comes: progress lines tell how far it is, errors and the last lines go
// to the log (progress lines do not). The outcome always arrives from the event loop, never from
// inside start().
//
// Before ffmpeg, ffprobe may look at the input (Run::probe): a file that holds no picture or video
// ffmpeg can convert is refused at once, instead of keeping ffmpeg busy until the watchdog ends it.
// Both read the picked file and nothing else (the argument lists say so), run without the
// device's password in their environment, and create what they write readable by us alone.
//
// ffmpeg (or ffprobe before it) never outlives what started it: it is ended when the run is
// stopped, when the transcoder is destroyed, when the application's event loop quits, when the
// process exits normally, and (on Linux) when the process dies in any other way. A watchdog ends a
// run that makes no progress, or that takes far longer than the length of its output warrants, as
// a failure.
class Transcoder : public QObject
{
public:
    struct Result
    {
        bool ok = false; // started and exited normally with status 0
        int exitCode = -1;
        QString reason; // why it failed, for the log
        // The probe found no picture or video in the input that ffmpeg can convert (or could not
        // read it at all); ffmpeg was not started.
        bool unreadable = false;
    };
    using Done = std::function<void(const Result &)>;
    // 0 to 1; only ever larger than the value before.
    using Progress = std::function<void(double fraction)>;

    // ffprobe's look at the input before ffmpeg starts.
    struct Probe
    {
        QString program; // empty: no ffprobe was found, and the run fails
        QStringList arguments;
        int timeoutMs = 10000; // it only reads the headers: an answer within this, or a failure
    };

    struct Run
    {
        QString program;
        QStringList arguments;
        QString workingDirectory; // empty: ours
        // Above 0: the output's length in seconds, known beforehand (a picture); otherwise ffmpeg's
        // Duration line says it.
        double knownDuration = 0;
        std::optional<Probe> probe; // run first, when given
        // Only the probe: the run ends ok once it has found the input convertible, and ffmpeg is
        // not started (a check of files before any of them is sent).
        bool probeOnly = false;
    };

    // How long a run may take. Generous: a slow machine converting a long video still finishes.
    struct Watchdog
    {
        int stallMs = 60000;           // no progress at all for this long ends it
        int budgetBaseMs = 120000;     // once the output's length is known, a run may last this ...
        int budgetPerSecondMs = 10000; // ... plus this for every second of output
    };

    // A picture becomes a video of this many seconds.
    static constexpr int kPictureSeconds = 5;
    // Moves on with every change of what arguments() gives for the same input, so that the
    // conversion cache never hands out a file converted with other arguments.
    static constexpr int kArgumentsVersion = 1;

    explicit Transcoder(QObject *parent = nullptr);
    ~Transcoder() override;

    // The argument list for a picture (a looped still of kPictureSeconds) or a video, in ffmpeg's
    // order. `size` is "WxH", `rate` the video bit rate in ffmpeg's notation ("1.5M").
    // Both read `source` through the file protocol and one of ProbeAnswer::demuxers() only.
    static QStringList arguments(bool isVideo, const QString &source, const QString &size, const QString &rate,
                                 const QString &out);
    // The argument list for ffprobe's look at `source`, the answer that ProbeAnswer reads.
    static QStringList probeArguments(const QString &source);

    // Where ffmpeg is: next to our own executable, else the VELTRANE_FFMPEG environment variable,
    // else the VELTRANE_FFMPEG setting, else the search path. Empty when none has one.
    static QString findFfmpeg();
    // Where ffprobe is: next to `ffmpeg` (so that the two are of one build), else the search
    // path. Empty when neither has one.
    static QString findFfprobe(const QString &ffmpeg);

    void start(const Run &run, Done done, Progress progress = {});
    // Ends a run under way: ffmpeg (or ffprobe) is ended and its outcome is never delivered.
    void stop();
    bool isRunning() const { return m_process != nullptr; }

    Watchdog watchdog;

private:
    // A child of ours, ready to start.
    QProcess *makeProcess(const QString &program, const QStringList &arguments, const QString &workingDirectory);
    void startProbe(quint64 id, const Run &run);
    void probeFinished(quint64 id, int exitCode, bool crashed);
    void probeTimedOut();
    void startFfmpeg(quint64 id, const Run &run);
    void readOutput(bool flush);
    void handleLine(QByteArrayView line);
    void checkWatchdog();
    void endRun(const Result &result);
    // The run `id` fails for `reason`, from the event loop.
    void failLater(quint64 id, const QString &reason);
    void killProcess();
    void logTail();

    QProcess *m_process = nullptr;
    qint64 m_pid = 0;
    quint64 m_run = 0; // a late outcome of an earlier run is dropped
    Done m_done;
    Progress m_progress;
    std::unique_ptr<FfmpegProgress> m_reader;
    double m_reported = 0;
    QByteArray m_pending; // output after the last line end
    struct TailLine
    {
        QString text;
        bool logged; // already logged as an error
    };
    QList<TailLine> m_tail; // the last lines, logged when the run ends
    int m_errorsLogged = 0;
    int m_errorsDropped = 0;
    bool m_probing = false;   // m_process is ffprobe
    Run m_pendingRun;         // what starts once the probe has found the input convertible
    QByteArray m_answer;      // ffprobe's standard output
    QByteArray m_probeErrors; // the start of its standard error
    QTimer m_probeTimer;
    QTimer m_watchdogTimer;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceProgress;
};
