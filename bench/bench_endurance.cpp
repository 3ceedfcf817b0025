// Endurance of one client process: 1,000 control commands and 100 small uploads in a row, against
// the simulator in a process of its own on ports the system picks.
//
//   bench_endurance          runs, prints the figures, exits 1 when a target is missed
//
// The commands are the window's everyday mix (status, list, brightness, volume, angle, playing an
// entry, the switches, pause and continue, power, the timer), one at a time on one connection, each
// checked against the event its reply must give; every status record is checked against the values
// set before it. Each upload is a job of one picked picture through the whole job path (vetting,
// the transcoding step, header, slices, acknowledgement); ffmpeg is replaced by a stand-in that
// copies the picture into the work file, so the figures are the client's and not ffmpeg's. After
// the first 100 commands come the other 900 with an upload after every ninth.
//
// Targets: no failure, and resident memory (VmRSS) after the run within 2 MiB of what it was after
// the first 100 commands.
#include "bench/benchsupport.h"
#include "control/controlframes.h"
#include "control/controlsocket.h"
#include "control/controltype.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "upload/filesocket.h"
#include "upload/filetransinfo.h"
#include "upload/playlisttext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kCommands = 1000;
constexpr int kFirstCommands = 100;
constexpr int kUploads = 100;
// Rounding down matters: upload n falls due after 100 + 9n commands, the first at 109 and the
// hundredth at 1000. Were the quotient rounded up, the last uploads would never fall due and
// next() would send commands without end.
constexpr int kCommandsPerUpload = (kCommands - kFirstCommands) / kUploads; // 9
// Compared with the size of the change in either direction, so memory that shrinks by more than
// this misses the target too.
constexpr qint64 kRssSlackKiB = 2048;
constexpr qint64 kPictureBytes = 48 * 1024;
// Restarted for each step by next(); the first stretch, set in start(), covers the connecting.
constexpr int kStepTimeoutMs = 20000;
constexpr int kRunTimeoutMs = 10 * 60 * 1000;

// Fills a file with a repeatable byte pattern, not a real image. The seed makes the files differ
// from the first byte on: seed 0 starts with 0, seed 1 with 7, seed 37 with 259 & 0xff = 3. A
// short write counts as failure.
bool writePicture(const QString &path, int seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes(kPictureBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 251) & 0xff);
    return f.write(bytes) == bytes.size();
}

// One step of the run: a command, or an upload.
struct Command
{
    qint64 type;
    // What the number means depends on the type: 0 to 100 for brightness and volume, degrees for
    // the angle, a position in the list for PlayIndex. OpenTimer ignores it, as send() passes
    // texts instead.
    qint16 data;
};

// Drives the run as a chain with one step under way at a time: next() starts a command or an
// upload, the sockets report through the delegate methods, the posted handler checks the result
// and calls next() again. The first failure ends the run, and m_done keeps events that arrive
// later from continuing it.
class Endurance : public controlSocketDelegate, public FileSocketDelegate
{
public:
    Endurance(const QString &pictures, int *exitCode) : m_pictures(pictures), m_exitCode(exitCode) {}

    void start()
    {
        m_control = controlSocket::shareInstance();
        m_files = FileSocket::shareInstance();
        m_control->initSocket();
        // Set before connectToServer(), because the chain starts only when the Connected event
        // arrives here.
        m_control->delegate = this;
        m_files->initSocket();
        m_files->delegate = this;
        m_stepTimer.setSingleShot(true);
        // The timer is a member, so the lambda's pointer to this object cannot outlive it.
        QObject::connect(&m_stepTimer, &QTimer::timeout, [this] { fail(QStringLiteral("no answer within 20 s")); });
        m_clock.start();
        m_stepTimer.start(kStepTimeoutMs);
        m_control->connectToServer();
    }

    // --- what the clients report; the reaction is posted, as the window does ---

    void delegateOfControlSocket(qint64 event) override
    {
        // Read now and carried along, since the socket's field may have changed by the time the
        // posted call runs.
        const qint64 failed = m_control->failedIns;
        MainQueue::post([this, event, failed] { onControlEvent(event, failed); });
    }

    // Only takes notes and does not move the run on; onJobEnded() judges the count and the trouble
    // text when the job is over. A later trouble replaces an earlier one.
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &, qint64 type) override
    {
        if (type == FileUploaded)
            ++m_acknowledged;
        else if (type == UploadFailed || type == FileChannelLost || type == AckTimedOut)
            m_uploadTrouble = QStringLiteral("file event %1 (%2)").arg(type).arg(m_files->failureReason);
    }

    void fileJobEnded(const FileJobSummary &summary) override
    {
        // The summary is captured by value, because the reference need not be valid any more when
        // the posted call runs.
        MainQueue::post([this, summary] { onJobEnded(summary); });
    }

private:
    void onControlEvent(qint64 event, qint64 failedIns)
    {
        if (m_done)
            return;
        // The first event has to be Connected; it belongs to no command, so it is handled before
        // m_sent is looked at.
        if (!m_connected) {
            if (event != Connected)
                return fail(QStringLiteral("the control channel did not connect (event %1)").arg(event));
            m_connected = true;
            return next();
        }
        if (event == Disconnected)
            return fail(QStringLiteral("the control connection dropped: %1").arg(m_control->disconnectError));
        // The reply to GetList is looked up under ListData; for the other commands the type sent
        // is also the type looked up.
        const qint64 expected =
            ControlFrames::getStatusFromControltype(m_sent.type == GetList ? ListData : m_sent.type);
        if (event != expected)
            return fail(QStringLiteral("command %1 (%2) ended with event %3 (%4), not %5; failed command %6")
                            .arg(m_commandsDone + 1)
                            .arg(QLatin1String(controlTypeName(m_sent.type)))
                            .arg(event)
                            .arg(QLatin1String(controlEventName(event)))
                            .arg(expected)
                            .arg(failedIns));
        // statusAgrees() has already reported the failure and ended the run, so the command is not
        // counted.
        if (m_sent.type == GetStatus && !statusAgrees())
            return;
        if (m_sent.type == GetList) {
            QList<fileInfo> entries;
            const QString &text = m_control->fileListContent;
            // A null text is passed on as no list at all, which keeps it apart from a list that is
            // empty.
            PlaylistText::analyzeListString(text.isNull() ? std::nullopt : std::optional<QString>(text), entries);
            m_listCount = entries.size();
            m_listText = m_control->fileListContent;
        }
        // The clock has run since next(), so the figure includes the wait in the main queue and
        // the checks above.
        m_commandLatencyNs += m_stepClock.nsecsElapsed();
        ++m_commandsDone;
        // True once, at command 100, which is nine commands before the first upload: the baseline
        // holds no upload work.
        if (m_commandsDone == kFirstCommands)
            m_rssAfterFirst = BenchSupport::statusKiB("VmRSS");
        next();
    }

    // The record shows what the run has set so far.
    bool statusAgrees()
    {
        const std::shared_ptr<const DeviceStatus> s = Utils::shareInstance()->deviceStatus();
        if (!s) {
            fail(QStringLiteral("no status record after GetStatus"));
            return false;
        }
        // A value still at -1 has not been set and is not compared. Command 0 therefore checks
        // only the running state, while command 7 expects brightness 7, volume 3 and angle 0 from
        // commands 1, 3 and 5.
        const bool ok = (m_light < 0 || s->lightNum == m_light) && (m_volume < 0 || s->volumeNum == m_volume) &&
                        (m_angle < 0 || s->angleNum == m_angle) && s->isDeviceRunning == m_running;
        if (!ok)
            fail(QStringLiteral("status record after command %1: light %2, volume %3, angle %4, running %5; expected "
                                "%6, %7, %8, %9")
                     .arg(m_commandsDone + 1)
                     .arg(s->lightNum)
                     .arg(s->volumeNum)
                     .arg(s->angleNum)
                     .arg(s->isDeviceRunning)
                     .arg(m_light)
                     .arg(m_volume)
                     .arg(m_angle)
                     .arg(m_running));
        return ok;
    }

    void onJobEnded(const FileJobSummary &summary)
    {
        if (m_done)
            return;
        // m_acknowledged counts over the whole run, so the sixth upload must bring it to exactly
        // 6. A missing acknowledgement and a doubled one both show, even if the summary says 1.
        if (summary.acknowledged != 1 || m_acknowledged != m_uploadsDone + 1 || !m_uploadTrouble.isEmpty())
            return fail(QStringLiteral("upload %1 ended with %2 of 1 acknowledged: %3")
                            .arg(m_uploadsDone + 1)
                            .arg(summary.acknowledged)
                            .arg(m_uploadTrouble));
        m_uploadLatencyNs += m_stepClock.nsecsElapsed();
        ++m_uploadsDone;
        // Lets the report show later growth apart from what the first upload adds.
        if (m_uploadsDone == 1)
            m_rssAfterFirstUpload = BenchSupport::statusKiB("VmRSS");
        next();
    }

    void next()
    {
        if (m_commandsDone == kCommands && m_uploadsDone == kUploads)
            return finish();
        // Starting a running timer begins its 20 s anew.
        m_stepTimer.start(kStepTimeoutMs);
        m_stepClock.start();
        // With 109 commands and no upload done, 9 >= 1 * 9 holds and an upload goes out. After it
        // 9 >= 2 * 9 fails, so commands go on until 118. An upload leaves m_commandsDone alone,
        // and the cycle resumes where it stopped.
        const bool uploadDue = m_commandsDone >= kFirstCommands && m_uploadsDone < kUploads &&
                               (m_commandsDone - kFirstCommands) >= (m_uploadsDone + 1) * kCommandsPerUpload;
        if (uploadDue)
            return upload();
        send(commandAt(m_commandsDone));
    }

    // The everyday mix, in a cycle of twenty.
    Command commandAt(int i)
    {
        // Runs from 0 to 49 over the thousand commands and varies the values from one cycle to the
        // next.
        const int round = i / 20;
        switch (i % 20) {
        case 0:
        case 7:
        case 11:
        case 19:
            return {GetStatus, 0};
        case 2:
        case 15:
            return {GetList, 0};
        case 1:
        case 18:
            // Stays within 0 to 100: command 18 gives 126 % 101 = 25. The status request at place
            // 19 checks it at once.
            return {SetLight, qint16((i * 7) % 101)};
        case 3:
            return {SetVolume, qint16(i % 101)};
        case 4:
            // The list was fetched at place 2 of the same cycle, so the index lies inside it: 3
            // entries in round 7 give 1. An empty list gives 0 and avoids a remainder by zero.
            return {PlayIndex, qint16(m_listCount > 0 ? round % m_listCount : 0)};
        case 5:
            // Goes through 0, 90, 180 and 270, and starts again at 0 in round 4.
            return {SetAngle, qint16((round * 90) % 360)};
        case 6:
            return {SetBlueTooth, DeviceLimits::switchData(round % 2 == 0)};
        case 8:
            return {SetAutoStart, DeviceLimits::switchData(round % 2 == 1)};
        case 9:
            return {SetBreathLamp, DeviceLimits::breathLampData(round % 2 == 0)};
        case 10:
            return {OpenTimer, 0};
        case 12:
            return {CloseTimer, 0};
        case 13:
            return {PausePlay, 0};
        case 14:
            return {ContinuePlay, 0};
        case 16:
            return {CloseDevice, 0};
        default:
            // This is place 17, right after CloseDevice, so the status at place 19 must find the
            // display on again.
            return {OpenDevice, 0};
        }
    }

    void send(const Command &c)
    {
        // The expected values are noted before the reply is in. That is enough because a command
        // that fails ends the run, so no later status is compared with a value that was never
        // applied.
        m_sent = c;
        switch (c.type) {
        case SetLight:
            m_light = c.data;
            break;
        case SetVolume:
            m_volume = c.data;
            break;
        case SetAngle:
            m_angle = c.data;
            break;
        case OpenDevice:
            m_running = true;
            break;
        case CloseDevice:
            m_running = false;
            break;
        default:
            break;
        }
        // The timer needs three texts instead of a number; its reply is still matched through
        // m_sent.
        if (c.type == OpenTimer) {
            m_control->sendTimer(DeviceLimits::timerDateTimeText(QDateTime::currentDateTime()),
                                 QStringLiteral("08:00:00"), QStringLiteral("22:00:00"));
            return;
        }
        m_control->sendControlWithType(c.type, c.data);
    }

    void upload()
    {
        // The name must be built as main() builds it: number 7 becomes endurance-007.png.
        const QString path =
            QStringLiteral("%1/endurance-%2.png").arg(m_pictures).arg(m_uploadsDone, 3, 10, QLatin1Char('0'));
        fileTransInfo job = fileTransInfo::initWithType(1, m_listText);
        job.prepareForTransform(QStringList{path});
        // A picture that preparation leaves out shows only in this count, so it is checked before
        // the job is handed over.
        if (job.fileInfoArray.size() != 1)
            return fail(QStringLiteral("the job refused %1").arg(path));
        // Cleared before the job starts, so that nothing this job reports is lost and nothing
        // older is blamed on it.
        m_uploadTrouble.clear();
        if (!m_files->uploadFiles(job))
            fail(QStringLiteral("the file channel refused upload %1").arg(m_uploadsDone + 1));
    }

    void finish()
    {
        m_done = true;
        m_stepTimer.stop();
        const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
        const qint64 rssEnd = BenchSupport::statusKiB("VmRSS");
        const qint64 growth = rssEnd - m_rssAfterFirst;
        std::printf("endurance against veltrane-devicesim (one client process, one control connection):\n");
        // Both counts are at their full targets when finish() runs, so neither average divides by
        // zero.
        std::printf("  control commands   %5d, no failure, %.2f ms each on average\n", m_commandsDone,
                    double(m_commandLatencyNs) / m_commandsDone / 1e6);
        std::printf("  uploads            %5d of %lld KiB, all acknowledged, %.2f ms each on average\n", m_uploadsDone,
                    kPictureBytes / 1024, double(m_uploadLatencyNs) / m_uploadsDone / 1e6);
        std::printf("  whole run          %8.2f s\n", seconds);
        std::printf("resident memory (VmRSS):\n");
        std::printf("  after the first %d commands  %8.1f MiB\n", kFirstCommands, m_rssAfterFirst / 1024.0);
        std::printf("  after the first upload        %8.1f MiB\n", m_rssAfterFirstUpload / 1024.0);
        std::printf("  after the run                 %8.1f MiB\n", rssEnd / 1024.0);
        std::printf("  growth                        %+8.2f MiB  (target within 2 MiB)\n", growth / 1024.0);
        std::printf("  growth after the first upload %+8.2f MiB\n", (rssEnd - m_rssAfterFirstUpload) / 1024.0);
        std::printf("  peak (VmHWM)                  %8.1f MiB\n", BenchSupport::statusKiB("VmHWM") / 1024.0);
        const bool met = qAbs(growth) <= kRssSlackKiB;
        std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
        *m_exitCode = met ? 0 : 1;
        quit();
    }

    // Only the first call has an effect. The void result lets a handler report and leave in one
    // return statement.
    void fail(const QString &why)
    {
        if (m_done)
            return;
        m_done = true;
        std::fprintf(stderr, "bench_endurance: FAILED after %d commands and %d uploads: %s\n", m_commandsDone,
                     m_uploadsDone, qPrintable(why));
        std::printf("TARGETS MISSED\n");
        *m_exitCode = 1;
        quit();
    }

    void quit()
    {
        // The delegates go first, so that closing the connection is not reported back to this
        // object.
        m_control->delegate = nullptr;
        m_files->delegate = nullptr;
        m_control->disconnectFromServer();
        // The quit waits for the next turn of the event loop, after the handler that led here has
        // returned.
        QTimer::singleShot(0, qApp, [] { qApp->quit(); });
    }

    QString m_pictures;
    // Belongs to main() and must outlive this object; finish() and fail() write it.
    int *m_exitCode;
    controlSocket *m_control = nullptr;
    FileSocket *m_files = nullptr;
    QTimer m_stepTimer;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
    bool m_connected = false;
    bool m_done = false;
    Command m_sent{-1, 0};
    int m_commandsDone = 0;
    int m_uploadsDone = 0;
    int m_acknowledged = 0;
    qint64 m_commandLatencyNs = 0;
    qint64 m_uploadLatencyNs = 0;
    qint64 m_rssAfterFirst = 0;
    qint64 m_rssAfterFirstUpload = 0;
    qint64 m_listCount = 0;
    QString m_listText;
    QString m_uploadTrouble;
    // What the run has set; -1 until set. The simulator starts with the display on.
    qint64 m_light = -1;
    qint64 m_volume = -1;
    qint64 m_angle = -1;
    bool m_running = true;
};

} // namespace

int main(int argc, char **argv)
{
    // Declared before everything that uses it, so it is destroyed last and takes the pictures, the
    // store and the settings with it.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The run's own settings and work folder, never a person's.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // The variables are set before the application object and the shared instances are first used,
    // so no path is worked out from the old values.
    qputenv("VELTRANE_DOCUMENTS", dir.filePath(QStringLiteral("documents")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    Log::installSink([](const QString &) {});

    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    const QString store = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(pictures);
    QDir().mkpath(store);
    QDir().mkpath(dir.filePath(QStringLiteral("documents")));
    for (int i = 0; i < kUploads; ++i) {
        if (!writePicture(QStringLiteral("%1/endurance-%2.png").arg(pictures).arg(i, 3, 10, QLatin1Char('0')), i)) {
            std::fprintf(stderr, "bench_endurance: cannot write the pictures in %s\n", qPrintable(pictures));
            return 1;
        }
    }
    const QString standIn = BenchSupport::writeFfmpegStandIn(dir.path());
    if (standIn.isEmpty())
        return 1;
    qputenv("VELTRANE_FFMPEG", standIn.toUtf8());

    QProcess sim;
    quint16 controlPort = 0;
    // The file port is the result and the control port comes through the pointer; a 0 in either
    // ends the program before anything is timed.
    const quint16 filePort = BenchSupport::startSimulator(sim, store, &controlPort);
    if (filePort == 0 || controlPort == 0)
        return 1;

    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedControlPort = controlPort;
    u->pinnedFilePort = filePort;

    // Stays 1 unless finish() finds the target met, so a run cut off by the ten-minute timer below
    // also reports failure.
    int exitCode = 1;
    Endurance run(pictures, &exitCode);
    // Fires once exec() is running, since the posted handlers and the step timer need the event
    // loop.
    QTimer::singleShot(0, &app, [&run] { run.start(); });
    QTimer::singleShot(kRunTimeoutMs, &app, [] {
        std::fprintf(stderr, "bench_endurance: the run took more than ten minutes\n");
        qApp->quit();
    });
    app.exec();
    sim.kill();
    // Waits until the simulator has gone, before its QProcess and the folder with its store are
    // destroyed.
    sim.waitForFinished();
    return exitCode;
}
