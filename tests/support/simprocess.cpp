/*
 * Runs the simulator and the command-line tool as separate processes and collects what they print.
 * SimProcess reads the ports from the simulator's standard output and gathers its trace from
 * standard error; cliPin turns such ports into options for the tool. A tool run gets a prepared
 * environment, is started, and ends in finishTool, which feeds the input, waits and fills a
 * CliRun. runToolBytes starts the tool through a shell instead and joins the same path at
 * finishTool.
 */
#include "support/simprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <unistd.h>
#include <utility>

QString builtBinary(const QString &relative)
{
    return qEnvironmentVariable("VELTRANE_BIN_DIR") + QLatin1Char('/') + relative;
}

SimProcess::~SimProcess()
{
    // Waiting after the kill lets the process be reaped before the QProcess member is destroyed.
    process.kill();
    process.waitForFinished(3000);
}

bool SimProcess::start(const QStringList &options)
{
    process.start(builtBinary(QStringLiteral("sim/veltrane-devicesim")),
                  QStringList{QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--file-port"),
                              QStringLiteral("0")} + options);
    if (!process.waitForStarted(5000))
        return false;
    // With the search responder a third line names its port.
    static const QRegularExpression ports(QStringLiteral("control-port (\\d+)\\s+file-port (\\d+)\\s+"));
    static const QRegularExpression withSsdp(QStringLiteral("control-port (\\d+)\\s+file-port (\\d+)\\s+ssdp-port (\\d+)\\s"));
    const QRegularExpression &want = options.contains(QStringLiteral("--ssdp")) ? withSsdp : ports;
    QByteArray out;
    QRegularExpressionMatch m;
    // Up to 100 waits of 50 ms, about five seconds. Each pass matches against all output so far,
    // so a line split between two reads is still found. The blank the patterns demand after the
    // last number keeps a half-received port, such as 401 of 40123, from being accepted.
    for (int i = 0; i < 100 && !(m = want.match(QString::fromUtf8(out))).hasMatch(); ++i) {
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
    }
    // Without a match the captures are empty and convert to 0, which makes start() answer false.
    // ssdpPort stays 0 when the shorter pattern was used.
    controlPort = m.captured(1).toUShort();
    filePort = m.captured(2).toUShort();
    ssdpPort = m.captured(3).toUShort();
    return controlPort != 0 && filePort != 0;
}

QString SimProcess::trace(const QString &want, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // What is in the pipe already, then whatever `want` still waits for.
    for (int i = 0; i < 40 && process.waitForReadyRead(30); ++i)
        m_trace += QString::fromUtf8(process.readAllStandardError());
    // A wait that answers false leaves the loop above without a read, so this one picks up what
    // came in meanwhile.
    m_trace += QString::fromUtf8(process.readAllStandardError());
    // `want` is looked for in the whole kept trace, so text from an earlier trace() call ends the
    // wait at once; takeTrace() in between prevents that. The clock has been running since before
    // the first loop, whose time counts towards `ms`.
    while (!want.isEmpty() && !m_trace.contains(want) && clock.elapsed() < ms) {
        process.waitForReadyRead(25);
        m_trace += QString::fromUtf8(process.readAllStandardError());
    }
    return m_trace;
}

QString SimProcess::takeTrace(const QString &want, int ms)
{
    trace(want, ms);
    return std::exchange(m_trace, QString());
}

namespace {

QProcessEnvironment toolEnvironment(const QMap<QString, QString> &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    e.remove(QStringLiteral("VELTRANE_PASSWORD"));
    // Applied last, so a test can put back a password or a bus address that was just taken away.
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

CliRun finishTool(QProcess &p, bool started, int timeoutMs, const QByteArray &input)
{
    CliRun r;
    if (started) {
        p.write(input);
        // Gives the tool end-of-file on its standard input; a tool that reads to the end would
        // otherwise hang until the timeout.
        p.closeWriteChannel();
    }
    // waitForFinished answers false for a process that has already ended.
    if (!started || (!p.waitForFinished(timeoutMs) && p.state() != QProcess::NotRunning)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = QStringLiteral("veltrane-cli did not start or end");
        return r;
    }
    // A crash is reported as -1, the same code a run that never started carries; only the latter
    // has the fixed text in `err`, which a timeout shares.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

bool startTool(QProcess &p, const QStringList &args, const QMap<QString, QString> &env)
{
    p.setProcessEnvironment(toolEnvironment(env));
    p.start(builtBinary(QStringLiteral("cli/veltrane-cli")), args);
    return p.waitForStarted(5000);
}

CliRun runTool(const QStringList &args, const QMap<QString, QString> &env, int timeoutMs, const QByteArray &input)
{
    QProcess p;
    const bool started = startTool(p, args, env);
    return finishTool(p, started, timeoutMs, input);
}

CliRun runToolBytes(const QList<QByteArray> &args, const QByteArray &folder, const QMap<QString, QString> &env,
                    int timeoutMs)
{
    // QProcess hands its arguments over as UTF-8; the shell's printf makes the bytes themselves
    // from octal escapes, and the tool is exec'd with exactly them.
    QStringList escaped;
    for (const QByteArray &arg : args) {
        QString e;
        for (const char c : arg) {
            const uchar b = uchar(c);
            // The backslash is escaped too, because printf's %b would interpret it. Byte 0xe9 is
            // 233, octal 351, and becomes \0351; the fixed three digits keep a digit that follows
            // from being read as part of the escape.
            if (b < 0x20 || b >= 0x7f || b == '\\')
                e += QStringLiteral("\\0%1").arg(uint(b), 3, 8, QLatin1Char('0'));
            else
                e += QLatin1Char(c);
        }
        escaped << e;
    }
    // Each pass decodes the first argument and moves it to the end, so after n passes all are
    // decoded and back in order. The dot printed after the value protects trailing newlines, which
    // command substitution strips; ${a%.} then removes it.
    static const QString script = QStringLiteral(
        "tool=$1; shift; n=$#; i=0\n"
        "while [ $i -lt $n ]; do a=$(printf '%b.' \"$1\"); shift; set -- \"$@\" \"${a%.}\"; i=$((i + 1)); done\n"
        "exec \"$tool\" \"$@\"\n");
    QProcess p;
    p.setProcessEnvironment(toolEnvironment(env));
    if (!folder.isEmpty())
        p.setChildProcessModifier([folder] {
            // Runs in the child between fork and exec, so this process's own folder does not
            // change. An exit code of 126 can therefore mean that the folder could not be entered.
            if (::chdir(folder.constData()) != 0)
                ::_exit(126);
        });
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"),
                                                   builtBinary(QStringLiteral("cli/veltrane-cli"))} +
                                           escaped);
    const bool started = p.waitForStarted(5000);
    return finishTool(p, started, timeoutMs, QByteArray());
}

QStringList cliPin(quint16 controlPort, quint16 filePort)
{
    return QStringList{QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--control-port"),
                       QString::number(controlPort), QStringLiteral("--file-port"), QString::number(filePort)};
}

CliRun runCli(quint16 controlPort, quint16 filePort, const QStringList &args, const QMap<QString, QString> &env,
              int timeoutMs, const QByteArray &input)
{
    return runTool(cliPin(controlPort, filePort) + args, env, timeoutMs, input);
}
