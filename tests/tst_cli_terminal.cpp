// veltrane-cli as a person at a terminal meets it, the real executable against the simulator on
// loopback: a password typed at a pseudo-terminal is not echoed and the echo comes back, and
// SIGINT and SIGTERM end a run through its normal way out (while it waits for the device, at the
// password prompt, during a transcoding, whose ffmpeg must not outlive it).
#include "support/simprocess.h"
#include "support/uploadfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the tool gets its other end as standard input. Whatever the terminal echoes
// can be read back from this end.
class Pty
{
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        if (const char *name = ::ptsname(m_master))
            m_name = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Held open here, so the terminal stays up after the tool has closed its end.
        m_slave = ::open(m_name.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool isOpen() const { return m_slave >= 0; }
    QString name() const { return m_name; }
    bool echoes() const
    {
        termios t = {};
        return ::tcgetattr(m_slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    void type(const QByteArray &keys) const
    {
        QCOMPARE(::write(m_master, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    }
    // What the terminal has shown so far.
    QByteArray shown() const
    {
        QByteArray all;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return all;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_name;
};

void startCli(QProcess &p, quint16 controlPort, quint16 filePort, const QStringList &args,
              const QMap<QString, QString> &env = {}, bool sigintIgnored = false)
{
    // Whatever this test was started with, the tool starts with the dispositions the row asks for.
    p.setChildProcessModifier([sigintIgnored] {
        ::signal(SIGINT, sigintIgnored ? SIG_IGN : SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    });
    startTool(p, cliPin(controlPort, filePort) + args, env);
}

} // namespace

class TestCliTerminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secretTypedAtATerminal_data();
    void secretTypedAtATerminal();
    void stopped_data();
    void stopped();

private:
    QTemporaryDir tmp;
};

void TestCliTerminal::initTestCase()
{
    QVERIFY(tmp.isValid());
    Pty pty;
    if (!pty.isOpen())
        QSKIP("no pseudo-terminal can be opened here");
}

void TestCliTerminal::secretTypedAtATerminal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("wire"); // what the device received

    QTest::newRow("device password") << QStringList{"--password", "-", "status"}
                                     << "device password: " << QByteArray("abcd1234")
                                     << "control <- password (8 bytes) accepted";
    QTest::newRow("Wi-Fi password") << QStringList{"--password", "abcd1234", "join-network", "Home", "-"}
                                    << "Wi-Fi password for Home: " << QByteArray("pass1234")
                                    << "control <- 12 35 a4 12 04 08 48 6f 6d 65 +8 password bytes (Ap2Sta)";
}

void TestCliTerminal::secretTypedAtATerminal()
{
    QFETCH(QStringList, args);
    QFETCH(QString, prompt);
    QFETCH(QByteArray, secret);
    QFETCH(QString, wire);
    SimProcess shared;
    QVERIFY(shared.start({QStringLiteral("--password"), QStringLiteral("abcd1234")}));
    Pty pty;
    QVERIFY(pty.echoes());

    QProcess cli;
    cli.setStandardInputFile(pty.name());
    startCli(cli, shared.controlPort, shared.filePort, args);
    QString err;
    // The prompt shows once the echo is off, so nothing typed after it is shown.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(cli.readAllStandardError())).contains(prompt), 10000);
    QVERIFY(!pty.echoes());
    pty.type(secret + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 15000);
    err += QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, qPrintable(err));
    QCOMPARE(err, prompt + QLatin1Char('\n'));
    QVERIFY2(!pty.shown().contains(secret), "the secret was echoed");
    QVERIFY(pty.echoes());
    QVERIFY2(shared.takeTrace(wire).contains(wire), qPrintable(wire));
}

void TestCliTerminal::stopped_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("sigintIgnored"); // as in a background job of a shell

    for (const int signal : {SIGINT, SIGTERM}) {
        const QByteArray name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::newRow(QByteArray(name + " waiting for an answer").constData()) << "answer" << signal << false;
        QTest::newRow(QByteArray(name + " at the password prompt").constData()) << "prompt" << signal << false;
        QTest::newRow(QByteArray(name + " during a transcoding").constData()) << "transcoding" << signal << false;
    }
    QTest::newRow("SIGINT ignored from the start, then SIGTERM") << "answer" << SIGTERM << true;
}

void TestCliTerminal::stopped()
{
    QFETCH(QString, when);
    QFETCH(int, signal);
    QFETCH(bool, sigintIgnored);

    SimProcess device;
    QVERIFY(device.start({QStringLiteral("--never-answer"), QStringLiteral("GetStatus")}));
    Pty pty;
    QProcess cli;
    const QString pidFile = tmp.filePath(QStringLiteral("ffmpeg.pid"));
    QFile::remove(pidFile);
    qint64 ffmpeg = 0;
    auto cleanup = qScopeGuard([&] {
        if (ffmpeg > 0 && !processEnded(ffmpeg))
            ::kill(pid_t(ffmpeg), SIGKILL);
    });

    QString err;
    if (when == QLatin1String("answer")) {
        startCli(cli, device.controlPort, device.filePort, {QStringLiteral("status")}, {}, sigintIgnored);
        QVERIFY(device.trace(QStringLiteral("(GetStatus)")).contains(QLatin1String("(GetStatus)")));
    } else if (when == QLatin1String("prompt")) {
        cli.setStandardInputFile(pty.name());
        startCli(cli, device.controlPort, device.filePort,
                 {QStringLiteral("--password"), QStringLiteral("-"), QStringLiteral("status")});
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += QString::fromUtf8(cli.readAllStandardError())).contains(QLatin1String("device password: ")), 10000);
        QVERIFY(!pty.echoes());
    } else {
        // An ffmpeg that takes its time: it tells its process number and sleeps.
        const QString fake = writeSleepingFfmpeg(tmp.path(), pidFile, 60);
        QVERIFY(!fake.isEmpty());
        const QString picture = tmp.filePath(QStringLiteral("card.png"));
        QFile png(picture);
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write("not looked at");
        png.close();
        startCli(cli, device.controlPort, device.filePort, {QStringLiteral("upload"), picture},
                 {{QStringLiteral("VELTRANE_FFMPEG"), fake}});
        QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 15000);
        ffmpeg = readPid(pidFile);
        QVERIFY(!processEnded(ffmpeg));
    }
    QVERIFY2(cli.state() == QProcess::Running, qPrintable(err + QString::fromUtf8(cli.readAllStandardError())));

    if (sigintIgnored) {
        ::kill(pid_t(cli.processId()), SIGINT);
        QTest::qWait(300);
        QVERIFY2(cli.state() == QProcess::Running, "an ignored SIGINT ended the tool");
    }
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(cli.processId()), signal);
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 20000);
    // The prompt waits for ever and the stand-in ffmpeg for a minute: a signal taken only once the
    // wait is over shows here. (The unanswered status would end by its own 3-second time-out, with
    // another exit status and message, checked below.)
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    err += QString::fromUtf8(cli.readAllStandardError());
    // It left through main(), with the status a shell gives a program the signal ended.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signal);
    const QString stoppedLine =
        QStringLiteral("veltrane-cli: stopped by %1\n").arg(signal == SIGINT ? "SIGINT" : "SIGTERM");
    QVERIFY2(err.endsWith(stoppedLine), qPrintable(err));
    // No other complaint: the waits that the signal cut short are not failures of the device.
    QCOMPARE(err.count(QLatin1String("veltrane-cli: ")), 1);
    if (when == QLatin1String("prompt"))
        QVERIFY(pty.echoes());
    if (ffmpeg)
        QTRY_VERIFY2_WITH_TIMEOUT(processEnded(ffmpeg), "ffmpeg outlived the tool", 2000);
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
