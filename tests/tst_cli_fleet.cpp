// veltrane-cli on several displays at once, against three veltrane-devicesim processes on loopback,
// each with its own ports: one display that fails (not running, or never answering) stops none of
// the others; the table, the JSON and the exit status (the worst of them); the displays all started
// before any has ended, a slow one holding up none; the passwords of --password-file, and the file
// refused when others may read it; --all with the search pinned to the simulator; and SIGTERM,
// which ends every display's run and the ffmpeg each had running.
#include "support/simprocess.h"
#include "support/uploadfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

QString pinOf(const SimProcess &sim)
{
    return QStringLiteral("127.0.0.1:%1:%2").arg(sim.controlPort).arg(sim.filePort);
}

// The short form, without the file port, by which the tool names a display in its table and
// messages. Lookups in the output go by this one, even where the display was given by pinOf.
QString labelOf(const SimProcess &sim)
{
    return QStringLiteral("127.0.0.1:%1").arg(sim.controlPort);
}

// The table's row of a display: its result and files sent, "-" when not shown.
QString rowOf(const QString &out, const QString &label)
{
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.value(0) == label)
            return fields.mid(1, fields.size() - 3).join(QLatin1Char(' '));
    }
    // A text no row can equal, so that a failed comparison says what was wrong.
    return QStringLiteral("(no row)");
}

} // namespace

// The tests share only the folder and the two paths that initTestCase fills in; each starts
// simulators of its own, so none depends on what another left on a display.
class TestCliFleet : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString ffmpeg;
    // The folder given to sync, holding red.png and blue.png.
    QString pictures;

private slots:
    void initTestCase();
    void oneFails_data();
    void oneFails();
    void json();
    void passwordFile();
    void all();
    void stopped();
};

// A skip or a failure in here keeps the test functions from running, so they use the paths without
// checking them again.
void TestCliFleet::initTestCase()
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    QVERIFY(tmp.isValid());
    const QString tools = tmp.filePath(QStringLiteral("tools"));
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(QFile::link(ffprobe, tools + QStringLiteral("/ffprobe")));
    ffmpeg = writeFakeFfmpeg(tools);
    QVERIFY(!ffmpeg.isEmpty());
    pictures = tmp.filePath(QStringLiteral("show"));
    QVERIFY(QDir().mkpath(pictures));
    // The real ffmpeg draws one 32x32 frame for each colour. Two pictures make the "synced 2"
    // expected of each working display.
    for (const char *colour : {"red", "blue"})
        QCOMPARE(
            QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                         QStringLiteral("color=c=%1:s=32x32").arg(colour), "-frames:v",
                                                         "1", pictures + QStringLiteral("/%1.png").arg(colour)}),
            0);
}

void TestCliFleet::oneFails_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("failing"); // the third simulator's options; empty: none runs there
    QTest::addColumn<QString>("password");    // VELTRANE_PASSWORD, for all three
    QTest::addColumn<QString>("goodRow");
    QTest::addColumn<QString>("badRow");
    QTest::addColumn<QString>("badMessage");
    QTest::addColumn<int>("exitCode");
    // With no options for the third simulator, its place is taken by a port on which nothing
    // listens.
    QTest::newRow("sync, one not running") << QStringList{"sync", pictures} << QStringList() << QString() << "synced 2"
                                           << "unreachable 0"
                                           << "cannot reach" << 3;
    // A display that accepts the connection but stays silent has the same result and exit status
    // as one not running; only the message tells them apart.
    QTest::newRow("status, one never answering")
        << QStringList{"status"} << QStringList{"--never-answer", "GetStatus"} << QString() << "ok -"
        << "unreachable -"
        << "no complete answer to GetStatus" << 3;
    // The first two simulators are started with the password the tool sends, the third with
    // another. A refusal alone gives 1, not the 3 of an unreachable display.
    QTest::newRow("power, one refusing the password")
        << QStringList{"power", "off"} << QStringList{"--password", "87654321"} << "12345678"
        << "ok -"
        << "refused -"
        << "refused the password" << 1;
}

void TestCliFleet::oneFails()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, failing);
    QFETCH(QString, password);
    QFETCH(QString, goodRow);
    QFETCH(QString, badRow);
    QFETCH(QString, badMessage);
    QFETCH(int, exitCode);
    // The working simulators ask for the very password that the tool gets through its environment.
    const QStringList shared = password.isEmpty() ? QStringList() : QStringList{"--password", password};
    SimProcess a, b, bad;
    // The first answers late: it holds up none of the others.
    QVERIFY(a.start(shared + QStringList{"--delay-reply", "GetStatus:2000", "--delay-reply", "CloseDevice:2000"}));
    QVERIFY(b.start(shared));
    QString badPin, badLabel;
    std::unique_ptr<QTcpServer> closed;
    if (failing.isEmpty()) {
        // Port 0 lets the system choose a free port. Once the server is closed, a connection to
        // that number is refused at once instead of running into a time-out.
        closed = std::make_unique<QTcpServer>();
        QVERIFY(closed->listen(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 port = closed->serverPort();
        closed->close();
        // The one argument fills both places, so the control port and the file port are the same
        // dead port.
        badPin = QStringLiteral("127.0.0.1:%1:%1").arg(port);
        badLabel = QStringLiteral("127.0.0.1:%1").arg(port);
    } else {
        QVERIFY(bad.start(failing));
        badPin = pinOf(bad);
        badLabel = labelOf(bad);
    }
    QMap<QString, QString> env{{QStringLiteral("VELTRANE_FFMPEG"), ffmpeg}};
    if (!password.isEmpty())
        env.insert(QStringLiteral("VELTRANE_PASSWORD"), password);
    const CliRun r =
        runTool(QStringList{"--device", pinOf(a), "--device", pinOf(b), "--device", badPin} + command, env, 60000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err + r.out));
    // Multi-line matching lets the heading stand anywhere in the output, and " +" allows for any
    // column width.
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("^display +result +files sent +time$"),
                                               QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    QCOMPARE(rowOf(r.out, labelOf(a)), goodRow);
    QCOMPARE(rowOf(r.out, labelOf(b)), goodRow);
    QCOMPARE(rowOf(r.out, badLabel), badRow);
    // Its reason, named by its display.
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    // The displays write to the same stream while they run together, so the message is looked for
    // in every line rather than at a fixed place.
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString &l) {
                             return l.startsWith(QStringLiteral("veltrane-cli: ") + badLabel + QStringLiteral(": ")) &&
                                    l.contains(badMessage);
                         }),
             qPrintable(r.err));
    // All of them started before any ended; the slow first one ended after the second.
    const qsizetype lastStart = qMax(r.err.indexOf(labelOf(b) + QStringLiteral(": connecting")),
                                     r.err.indexOf(badLabel + QStringLiteral(": connecting")));
    // Positions in the log stand for the order of events: "connecting" at 40 and 90 with the first
    // "done" at 300 passes, as 90 < 300. Displays run one after the other would put a "done"
    // before a later "connecting". If none is done this is -1, and the check fails.
    const qsizetype firstDone = r.err.indexOf(QStringLiteral(": done: "));
    QVERIFY2(lastStart >= 0 && lastStart < firstDone, qPrintable(r.err));
    QVERIFY2(r.err.indexOf(labelOf(b) + QStringLiteral(": done: ")) <
                 r.err.indexOf(labelOf(a) + QStringLiteral(": done: ")),
             qPrintable(r.err));
    // The table gives only the tool's own count, so each working simulator is asked what it holds.
    // The tabs on both sides make the whole name match, now ending in .mp4.
    if (command.first() == QLatin1String("sync")) {
        for (SimProcess *sim : {&a, &b}) {
            const CliRun list = runCli(sim->controlPort, sim->filePort, {"list"});
            QVERIFY2(list.out.contains(QLatin1String("\tblue.mp4\t")) &&
                         list.out.contains(QLatin1String("\tred.mp4\t")),
                     qPrintable(list.out));
        }
    }
    // With several displays, each line of a command's output carries its display's label in front.
    if (command.first() == QLatin1String("status"))
        QVERIFY2(r.out.contains(labelOf(b) + QStringLiteral(": isRunning: true\n")), qPrintable(r.out));
}

void TestCliFleet::json()
{
    SimProcess a, b;
    QVERIFY(a.start({}));
    QVERIFY(b.start({"--never-answer", "SetLight"}));
    const CliRun r = runTool({"--json", "--device", pinOf(a), "--device", pinOf(b), "light", "40"}, {}, 60000);
    QCOMPARE(r.exitCode, 3);
    // Text that is not one JSON document parses to an empty object, whose "exit" reads as 0, so
    // anything stray on standard output fails the next check.
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(doc.value("exit").toInt(), 3);
    const QJsonArray displays = doc.value("displays").toArray();
    // Checked before at(0) and at(1), which need both entries. The entries stand in the order of
    // the --device options.
    QCOMPARE(displays.size(), 2);
    QCOMPARE(displays.at(0).toObject().value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(displays.at(0).toObject().value("output").toObject().value("event").toString(),
             QStringLiteral("LightSet"));
    // Ties the failed entry to the simulator that never answers, not just to a place in the list.
    QCOMPARE(displays.at(1).toObject().value("controlPort").toInt(), b.controlPort);
    QCOMPARE(displays.at(1).toObject().value("exit").toInt(), 3);
    QVERIFY(!displays.at(1).toObject().value("messages").toArray().isEmpty());
}

void TestCliFleet::passwordFile()
{
    SimProcess a, b;
    // The two passwords differ, so a line taken for the wrong display would end in a refusal.
    QVERIFY(a.start({"--password", "AAAA1111"}));
    QVERIFY(b.start({"--password", "BBBB2222"}));
    const QString file = tmp.filePath(QStringLiteral("passwords"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // By address with its port, and by what --device gave.
    f.write("# the shop\n" + labelOf(a).toUtf8() + " AAAA1111\n\n" + pinOf(b).toUtf8() + "\tBBBB2222\n");
    f.close();
    const QStringList args{"--password-file", file, "--device", pinOf(a), "--device", pinOf(b), "status"};

    // Readable by others: refused before anything is sent, and no password is shown.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    CliRun r = runTool(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QLatin1String("may be read or written by others (mode 0644)")), qPrintable(r.err));
    // Half of a password is enough to fail this, so a shortened echo is caught too.
    QVERIFY(!r.err.contains(QLatin1String("AAAA")) && !r.err.contains(QLatin1String("BBBB")));
    QVERIFY(!a.trace().contains(QLatin1String("connection from")));

    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    r = runTool(args, {}, 60000);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out));
    QCOMPARE(rowOf(r.out, labelOf(a)), QStringLiteral("ok -"));
    QCOMPARE(rowOf(r.out, labelOf(b)), QStringLiteral("ok -"));
    // One display alone takes its line as well; the password goes nowhere else.
    r = runTool({"--password-file", file, "--device", pinOf(b), "status"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("BBBB")) && !r.out.contains(QLatin1String("BBBB")));

    // Truncating an existing file keeps its mode, so the refusal that follows comes from the
    // content and not from the permissions.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(labelOf(a).toUtf8() + " short\n");
    f.close();
    r = runTool(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QLatin1String(":1: the password has 5 characters")), qPrintable(r.err));
    // The password itself is the word "short", so the message may not contain that word in any
    // sense.
    QVERIFY(!r.err.contains(QLatin1String("short")));
}

void TestCliFleet::all()
{
    SimProcess sim;
    // The simulator picks its own search port, which can be read only after start.
    QVERIFY(sim.start({"--ssdp", "--ssdp-port", "0"}));
    const CliRun r =
        runTool({"--all", "--device", "127.0.0.1", "--ssdp-port", QString::number(sim.ssdpPort), "--control-port",
                 QString::number(sim.controlPort), "--file-port", QString::number(sim.filePort), "pause"},
                {}, 60000);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // A display found by the search is labelled with its name, and its address in brackets.
    const QString label = QStringLiteral("Display_65z_0001 (%1)").arg(labelOf(sim));
    QVERIFY2(r.out.contains(label + QStringLiteral(": playback paused\n")), qPrintable(r.out));
    // rowOf would not find this row: the label has a space in it, so the first field is the name
    // alone.
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("^Display_65z_0001 \\(127\\.0\\.0\\.1:\\d+\\) +ok +- "),
                                               QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    QVERIFY(sim.trace(QStringLiteral("(PausePlay)")).contains(QLatin1String("(PausePlay)")));
}

void TestCliFleet::stopped()
{
    // An ffmpeg for each display that takes its time: it notes its process number and sleeps.
    const QString tools = tmp.filePath(QStringLiteral("slow"));
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), tools + QStringLiteral("/ffprobe")));
    const QString pids = tools + QStringLiteral("/pids");
    QFile script(tools + QStringLiteral("/ffmpeg"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The exec makes sleep take over the shell's process number, so the number noted is that of
    // the process which must end. Both displays append to one file. The 60 seconds outlast the
    // waits below, at most 20 + 20 + 5 + 5, so a sleep that has ended was stopped.
    script.write("#!/bin/sh\necho $$ >> '" + pids.toUtf8() + "'\nexec sleep 60\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SimProcess a, b;
    QVERIFY(a.start({}));
    QVERIFY(b.start({}));
    QProcess tool;
    QVERIFY(startTool(tool, {"--device", pinOf(a), "--device", pinOf(b), "sync", pictures},
                      {{QStringLiteral("VELTRANE_FFMPEG"), script.fileName()}}));
    QList<qint64> ffmpegs;
    const auto bothConverting = [&] {
        // The file is read afresh at each poll, so numbers from the poll before must go or they
        // would be counted twice.
        ffmpegs.clear();
        for (const QByteArray &line : readWholeFile(pids).split('\n')) {
            if (!line.isEmpty())
                ffmpegs << line.toLongLong();
        }
        return ffmpegs.size() == 2;
    };
    // The signal has to come while both conversions run; sent earlier, it would show nothing about
    // ending them.
    QTRY_VERIFY_WITH_TIMEOUT(bothConverting(), 20000);
    // A failed check returns from the function at once; the guard then ends any sleep still
    // running.
    auto cleanup = qScopeGuard([&] {
        for (const qint64 pid : std::as_const(ffmpegs))
            if (!processEnded(pid))
                ::kill(pid_t(pid), SIGKILL);
    });
    ::kill(pid_t(tool.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 20000);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // A process killed by the signal itself would count as CrashExit, so this shows that the tool
    // handled SIGTERM and exited by itself.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // 128 plus 15, the number of SIGTERM, as a shell reports it.
    QCOMPARE(tool.exitCode(), 143);
    QVERIFY2(err.endsWith(QLatin1String("veltrane-cli: stopped by SIGTERM\n")), qPrintable(err));
    // Every display's run ended with it, and the conversion each had under way.
    for (const qint64 pid : std::as_const(ffmpegs))
        QTRY_VERIFY2_WITH_TIMEOUT(processEnded(pid), "an ffmpeg outlived the tool", 5000);
    // No display may be reported as synced when its conversion was cut off.
    QVERIFY(!tool.readAllStandardOutput().contains("synced"));
}

QTEST_GUILESS_MAIN(TestCliFleet)
#include "tst_cli_fleet.moc"
