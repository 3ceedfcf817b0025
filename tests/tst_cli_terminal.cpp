// veltrane-cli as a person at a terminal meets it, the real executable against the simulator on
// loopback: SIGINT and SIGTERM end a run through its normal way out (while it waits for the
// device, during a transcoding, whose ffmpeg must not outlive it).
#include "support/simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

void startCli(QProcess &p, quint16 controlPort, quint16 filePort, const QStringList &args,
              const QMap<QString, QString> &env = {}, bool sigintIgnored = false)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    e.remove(QStringLiteral("VELTRANE_PASSWORD"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    // Whatever this test was started with, the tool starts with the dispositions the row asks for.
    p.setChildProcessModifier([sigintIgnored] {
        ::signal(SIGINT, sigintIgnored ? SIG_IGN : SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    });
    p.start(builtBinary(QStringLiteral("cli/veltrane-cli")),
            QStringList{QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--control-port"),
                        QString::number(controlPort), QStringLiteral("--file-port"), QString::number(filePort)} +
                args);
    p.waitForStarted(5000);
}

// Running, or stopped; not gone and not a zombie that nobody has reaped yet.
bool alive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

} // namespace

class TestCliTerminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopped_data();
    void stopped();

private:
    QTemporaryDir tmp;
};

void TestCliTerminal::initTestCase()
{
    QVERIFY(tmp.isValid());
}

void TestCliTerminal::stopped_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("sigintIgnored"); // as in a background job of a shell

    for (const int signal : {SIGINT, SIGTERM}) {
        const QByteArray name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::newRow(QByteArray(name + " waiting for an answer").constData()) << "answer" << signal << false;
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
    QProcess cli;
    const QString pidFile = tmp.filePath(QStringLiteral("ffmpeg.pid"));
    QFile::remove(pidFile);
    qint64 ffmpeg = 0;
    auto cleanup = qScopeGuard([&] {
        if (alive(ffmpeg))
            ::kill(pid_t(ffmpeg), SIGKILL);
    });

    QString err;
    if (when == QLatin1String("answer")) {
        startCli(cli, device.controlPort, device.filePort, {QStringLiteral("status")}, {}, sigintIgnored);
        QVERIFY(device.trace(QStringLiteral("(GetStatus)")).contains(QLatin1String("(GetStatus)")));
    } else {
        // An ffmpeg that takes its time: it tells its process number and sleeps.
        const QString fake = tmp.filePath(QStringLiteral("ffmpeg"));
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ > \"$FAKE_FFMPEG_PID\"\nexec sleep 60\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString picture = tmp.filePath(QStringLiteral("card.png"));
        QFile png(picture);
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write("not looked at");
        png.close();
        startCli(cli, device.controlPort, device.filePort, {QStringLiteral("upload"), picture},
                 {{QStringLiteral("VELTRANE_FFMPEG"), fake}, {QStringLiteral("FAKE_FFMPEG_PID"), pidFile}});
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 15000);
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        ffmpeg = pid.readAll().trimmed().toLongLong();
        QVERIFY(alive(ffmpeg));
    }
    QVERIFY2(cli.state() == QProcess::Running, qPrintable(err + QString::fromUtf8(cli.readAllStandardError())));

    QElapsedTimer clock;
    clock.start();
    if (sigintIgnored) {
        ::kill(pid_t(cli.processId()), SIGINT);
        QTest::qWait(300);
        QVERIFY2(cli.state() == QProcess::Running, "an ignored SIGINT ended the tool");
    }
    ::kill(pid_t(cli.processId()), signal);
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 10000);
    // Well before the 3-second time-out of the unanswered status would have ended it.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    err += QString::fromUtf8(cli.readAllStandardError());
    // It left through main(), with the status a shell gives a program the signal ended.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signal);
    const QString stoppedLine =
        QStringLiteral("veltrane-cli: stopped by %1\n").arg(signal == SIGINT ? "SIGINT" : "SIGTERM");
    QVERIFY2(err.endsWith(stoppedLine), qPrintable(err));
    // No other complaint: the waits that the signal cut short are not failures of the device.
    QCOMPARE(err.count(QLatin1String("veltrane-cli: ")), 1);
    if (ffmpeg)
        QTRY_VERIFY2_WITH_TIMEOUT(!alive(ffmpeg), "ffmpeg outlived the tool", 2000);
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
