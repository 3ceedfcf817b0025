// veltrane-cli's file-channel commands against veltrane-devicesim, both the real executables, on
// loopback: uploads with real transcoding (also through a dropped connection), refusals and
// failures with their exit statuses, an unreachable device, and the play-list edits.
#include "support/simprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The columns are tab-separated: position, name, size, number of times. playlistEdits() compares
// the output of `list` with this text byte for byte, so it has to match what the simulator holds
// when started with --sample-playlist.
constexpr char kSampleList[] = "0\tintro.mp4\t1.2M\t1\n1\tlogo.mp4\t0.3M\t2\n2\tpromo.mp4\t12.5M\t1\n";

// Returns codec, width and height of the first video stream as one comma-separated line, such as
// "h264,512,512". If ffprobe is absent, times out or cannot read the file, there is no such line,
// so the caller's comparison fails and nothing has to be checked here.
QString probe(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,width,height", "-of", "csv=p=0", file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// The pictures and videos in tmp are made once and then shared, while the test functions start a
// simulator of their own where they need one. No play-list or stored file therefore carries over
// from one row to the next.
class TestCliUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString card;   // a picture
    QString motion; // a two-second video

private slots:
    void initTestCase();
    void upload_data();
    void upload();
    void refusedAndFailed();
    void unreachable_data();
    void unreachable();
    void playlistEdits_data();
    void playlistEdits();
    void refusedBeforeTheDevice_data();
    void refusedBeforeTheDevice();
    void refusedBeforeFfmpeg_data();
    void refusedBeforeFfmpeg();
};

// A skip or failure here keeps Qt Test from running the other functions, so they can take card and
// motion as present. Both sources are 320x240, which is what makes the 512x512 checked in upload()
// evidence of a real conversion.
void TestCliUpload::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    QVERIFY(tmp.isValid());
    card = tmp.filePath(QStringLiteral("card.png"));
    motion = tmp.filePath(QStringLiteral("motion.avi"));
    // testsrc without a duration never ends, so -frames:v 1 is what stops ffmpeg after a single
    // picture. execute() gives a negative number when the program cannot start or crashes, and
    // that fails the comparison with 0 as well.
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "testsrc=size=320x240", "-frames:v", "1", card}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=15",
                                "-c:v", "mpeg4", motion}),
             0);
}

void TestCliUpload::upload_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::newRow("plain") << QStringList();
    // The options double as a switch: upload() looks for the drop in the simulator's trace only
    // when this list is not empty.
    QTest::newRow("dropped connection") << QStringList{"--drop-after", "30000"};
}

void TestCliUpload::upload()
{
    QFETCH(QStringList, simOptions);
    // Each row gets a folder of its own, "store-plain" and "store-dropped-connection", so that
    // files left by the first row cannot satisfy the second row's checks.
    const QString store = tmp.filePath(
        QStringLiteral("store-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    SimProcess sim;
    QVERIFY(sim.start(simOptions + QStringList{"--store", store}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, {"--name", "Dev_50z_01", "upload", card, motion});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Anchored at both ends: standard output holds these two lines in the order of the arguments
    // and nothing else. The size is matched by form alone, for instance "0.1M", since the encoder
    // decides how large the result is.
    static const QRegularExpression lines(
        QStringLiteral("^card\\.mp4\t[0-9]+\\.[0-9][KMG]\t1\nmotion\\.mp4\t[0-9]+\\.[0-9][KMG]\t1\n$"));
    QVERIFY2(lines.match(r.out).hasMatch(), qPrintable(r.out));
    // Standard error is not a terminal here: plain stage lines.
    // Which file of how many, how far its transcoding is, then its upload.
    QVERIFY2(r.err.startsWith(QLatin1String("[1/2] card.mp4 transcoding\n")), qPrintable(r.err));
    // Searched for anywhere, because other percentages may come before it. Having both stages in
    // one string also proves that uploading follows straight after 100%, with no line of the other
    // file in between.
    QVERIFY2(r.err.contains(QLatin1String("[1/2] card.mp4 transcoding 100%\n[1/2] card.mp4 uploading\n")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("[2/2] motion.mp4 transcoding 100%\n[2/2] motion.mp4 uploading\n")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("[2/2] motion.mp4 [##############################] 100%\n")),
             qPrintable(r.err));
    // A carriage return would mean a progress line redrawn in place, which is of use on a terminal
    // only.
    QVERIFY(!r.err.contains(QLatin1Char('\r')));
    for (const QString &name : {QStringLiteral("card.mp4"), QStringLiteral("motion.mp4")})
        QCOMPARE(probe(store + QLatin1Char('/') + name), QStringLiteral("h264,512,512"));
    // The two traces have to agree: the connection goes after 30000 bytes, and the later query
    // finds those same 30000 bytes held. With the exit status of 0 above, this shows that the tool
    // came back after the drop and asked how much had arrived.
    if (!simOptions.isEmpty()) {
        const QString trace = sim.trace(QStringLiteral("acknowledge motion.mp4"));
        QVERIFY2(trace.contains(QLatin1String("dropping the connection after 30000 bytes of card.mp4")),
                 qPrintable(trace));
        QVERIFY(trace.contains(QLatin1String("written-length query: card.mp4 holds 30000 bytes")));
    }
}

// Five files go into one run and fail in different ways, with the one good file last. It must
// still arrive, which shows that a refused or failed file does not end the run.
void TestCliUpload::refusedAndFailed()
{
    // intro.mp4 is on the sample list; a name with a space is refused; ffmpeg fails for bad.png.
    const QString onList = tmp.filePath(QStringLiteral("intro.png"));
    const QString spaced = tmp.filePath(QStringLiteral("my card.png"));
    const QString bad = tmp.filePath(QStringLiteral("bad.png"));
    // QFile::copy() does not overwrite, so an old copy is removed first. The result of remove() is
    // ignored because normally there is nothing to remove.
    for (const QString &copy : {onList, spaced, bad}) {
        QFile::remove(copy);
        QVERIFY(QFile::copy(card, copy));
    }
    // bad.png is a perfectly good copy of the card, so the failure has to come from this wrapper.
    // It exits with 1 when its arguments mention bad.png and otherwise becomes the real ffmpeg
    // with the same arguments, which lets card.png through.
    const QString fake = tmp.filePath(QStringLiteral("ffmpeg-failing"));
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\ncase \"$*\" in *bad.png*) echo 'bad.png: broken' >&2; exit 1;; esac\nexec ffmpeg \"$@\"\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing. The execute permission has to be added separately, as a newly created file does
    // not have it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SimProcess sim;
    QVERIFY(sim.start({"--sample-playlist"}));
    const CliRun r = runCli(
        sim.controlPort, sim.filePort,
        {"--name", "Dev_50z_01", "upload", onList, spaced, tmp.filePath(QStringLiteral("missing.png")), bad, card},
        {{QStringLiteral("VELTRANE_FFMPEG"), fake}});
    // One file that was not uploaded is enough for status 1, even though card.mp4 arrived.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^card\\.mp4\t[^\t]+\t1\n$")).match(r.out).hasMatch(),
             qPrintable(r.out));
    // The names are reported as they would be on the device: "my card.png" appears as "my
    // card.mp4". Only the full-width colon, the name and the line end are matched, leaving the
    // wording before them free.
    QVERIFY2(r.err.contains(QStringLiteral("\uFF1Aintro.mp4\n")) &&
                 r.err.contains(QStringLiteral("\uFF1Amy card.mp4\n")),
             qPrintable(r.err));
    QVERIFY(r.err.contains(QLatin1String("missing.png: no such file")));
    // The status 1 in this message is the wrapper's own `exit 1`, passed on by the tool.
    QVERIFY2(r.err.contains(QLatin1String("bad.mp4: not uploaded: transcoding failed: ffmpeg exited with status 1")),
             qPrintable(r.err));
}

void TestCliUpload::unreachable_data()
{
    QTest::addColumn<bool>("simulator");
    QTest::addColumn<QString>("message");
    QTest::newRow("no device") << false << "cannot reach 127.0.0.1:";
    QTest::newRow("file channel refused") << true << "failed 5 times in a row";
}

// Both rows must end with status 3 and an empty standard output, and only the message tells them
// apart.
void TestCliUpload::unreachable()
{
    QFETCH(bool, simulator);
    QFETCH(QString, message);
    SimProcess sim;
    quint16 controlPort = 0;
    quint16 filePort = 0;
    if (simulator) {
        QVERIFY(sim.start({"--refuse-connections", "1"}));
        controlPort = sim.controlPort;
        filePort = sim.filePort;
    } else {
        // The server lives only within this block, so its port is closed before the tool runs
        // below. Port 0 asks the system for a free one.
        QTcpServer probeServer; // a port that nothing listens on once it is closed
        QVERIFY(probeServer.listen(QHostAddress(QHostAddress::LocalHost), 0));
        controlPort = filePort = probeServer.serverPort();
    }
    const CliRun r = runCli(controlPort, filePort, {"--name", "Dev_50z_01", "upload", card});
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestCliUpload::playlistEdits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("listAfter");
    const QString same = QString::fromLatin1(kSampleList);
    QTest::newRow("set-times 100") << QStringList{"set-times", "1", "100"} << 0
                                   << "0\tintro.mp4\t1.2M\t1\n1\tlogo.mp4\t0.3M\t100\n2\tpromo.mp4\t12.5M\t1\n";
    // With the rows for 100, 101 and -2 this pins both ends of the range: -1 and 100 are stored as
    // given, one step beyond either is a usage error. It also shows that a value starting with a
    // dash is not taken for an option.
    QTest::newRow("set-times -1") << QStringList{"set-times", "0", "-1"} << 0
                                  << "0\tintro.mp4\t1.2M\t-1\n1\tlogo.mp4\t0.3M\t2\n2\tpromo.mp4\t12.5M\t1\n";
    // Refused as the help says, not clamped and sent.
    QTest::newRow("set-times 101") << QStringList{"set-times", "1", "101"} << 2 << same;
    QTest::newRow("set-times -2") << QStringList{"set-times", "1", "-2"} << 2 << same;
    // Name, size and times travel together while the first column is counted anew: promo.mp4 goes
    // from 2 to 1 with its 12.5M and 1, and logo.mp4 takes 2.
    QTest::newRow("move last up") << QStringList{"move", "2", "up"} << 0
                                  << "0\tintro.mp4\t1.2M\t1\n1\tpromo.mp4\t12.5M\t1\n2\tlogo.mp4\t0.3M\t2\n";
    QTest::newRow("move first down") << QStringList{"move", "0", "down"} << 0
                                     << "0\tlogo.mp4\t0.3M\t2\n1\tintro.mp4\t1.2M\t1\n2\tpromo.mp4\t12.5M\t1\n";
    QTest::newRow("move 0 up") << QStringList{"move", "0", "up"} << 2 << same;
    QTest::newRow("move last down") << QStringList{"move", "2", "down"} << 2 << same;
    // The list has three entries, so 3 is the first position past its end.
    QTest::newRow("move outside") << QStringList{"move", "3", "up"} << 2 << same;
    QTest::newRow("set-times outside") << QStringList{"set-times", "3", "1"} << 2 << same;
    QTest::newRow("set-times not a number") << QStringList{"set-times", "1", "many"} << 2 << same;
    QTest::newRow("move sideways") << QStringList{"move", "1", "left"} << 2 << same;
}

void TestCliUpload::playlistEdits()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, listAfter);
    SimProcess sim;
    QVERIFY(sim.start({"--sample-playlist"}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    // Read back by a second run of the tool, so what is compared is the list the simulator now
    // holds and not what the first run believed it had sent.
    const CliRun list = runCli(sim.controlPort, sim.filePort, {"list"});
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.out, listAfter);
    // A usage error sends nothing over the file channel.
    QCOMPARE(sim.trace().contains(QLatin1String("play-list received")), exitCode == 0);
}

void TestCliUpload::refusedBeforeTheDevice_data()
{
    QTest::addColumn<QStringList>("files"); // in the temporary folder; "many" is 128 pictures
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("a missing file") << QStringList{"missing.png"} << 1
                                    << QStringList{"missing.png: no such file", "nothing to upload"};
    // The file is a valid picture copied from card, so its name alone can be the reason for the
    // refusal. The same goes for the row with the comma.
    QTest::newRow("nothing before the extension") << QStringList{".mp4"} << 1 << QStringList{"\uFF1A.mp4\n"};
    QTest::newRow("a comma") << QStringList{"a,b.png"} << 1 << QStringList{"\uFF1Aa,b.mp4\n"};
    // The device is tried for the rest, but what was refused here decides the status.
    QTest::newRow("the same name twice") << QStringList{"card.png", "card.avi"} << 1
                                         << QStringList{"\uFF1Acard.mp4\n", "cannot reach"};
    QTest::newRow("a missing file among others")
        << QStringList{"missing.png", "card.png"} << 1 << QStringList{"missing.png: no such file", "cannot reach"};
    // One above the limit. This is a usage error with status 2, unlike the rows above, where
    // single files are refused with status 1.
    QTest::newRow("128 files") << QStringList{"many"} << 2
                               << QStringList{"an upload takes at most 127 files, these are 128"};
}

void TestCliUpload::refusedBeforeTheDevice()
{
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    QTemporaryDir dir;
    QStringList args{"--name", "Dev_50z_01", "upload"};
    for (const QString &name : files) {
        // "many" becomes p0.png to p127.png. The names differ, so the count is what gets refused
        // and not a repeated name.
        const int copies = name == QLatin1String("many") ? 128 : 1;
        for (int i = 0; i < copies; ++i) {
            const QString path = dir.filePath(copies > 1 ? QStringLiteral("p%1.png").arg(i) : name);
            // The path of missing.png is still passed to the tool below; only the file is left
            // out.
            if (name != QLatin1String("missing.png"))
                QVERIFY(QFile::copy(card, path));
            args << path;
        }
    }
    // No device at all: whatever is refused here was refused before one was tried.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const CliRun r = runCli(port, port, args);
    QCOMPARE(r.exitCode, exitCode);
    for (const QString &m : messages)
        QVERIFY2(r.err.contains(m), qPrintable(r.err));
    // Checked in both directions: rows that do not list "cannot reach" must not print it, which
    // shows that the tool stopped before trying the device. The list is searched for a whole
    // entry, so a row has to spell it exactly like this.
    QCOMPARE(r.err.contains(QLatin1String("cannot reach")), messages.contains(QStringLiteral("cannot reach")));
}

void TestCliUpload::refusedBeforeFfmpeg_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // @TMP: the temporary folder of the row
    QTest::newRow("a play-list named like a picture")
        << "playlist"
        << "holiday.mp4: not uploaded: holiday.jpg is not a picture or video that can be read\n";
    QTest::newRow("a read-only data folder") << "read-only data folder"
                                             << "card.mp4: not uploaded: the folder @TMP/documents cannot be written\n";
    QTest::newRow("a read-only home")
        << "read-only home"
        << "card.mp4: not uploaded: the folder @TMP/home/.local/share/veltrane-cli cannot be written\n";
}

// The tool is started directly here and not through runCli(), because the environment needs
// variables removed and two of the rows put another program in front of it.
void TestCliUpload::refusedBeforeFfmpeg()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QStringList files{card};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.remove(QStringLiteral("VELTRANE_PASSWORD"));
    QString readOnly; // made read-only for the tool alone, by a mount in a namespace of its own
    if (setup == QLatin1String("playlist")) {
        // Its one segment is another video of this computer, which ffmpeg would convert.
        const QString playlist = dir.filePath(QStringLiteral("holiday.jpg"));
        QFile f(playlist);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The segment is the absolute path of motion, a file that exists and can be read. A
        // refusal therefore cannot be put down to a missing segment.
        f.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + motion.toUtf8() + "\n#EXT-X-ENDLIST\n");
        f.close();
        files.prepend(playlist);
    } else if (setup == QLatin1String("read-only data folder")) {
        readOnly = dir.filePath(QStringLiteral("documents"));
        env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), readOnly);
    } else {
        readOnly = dir.filePath(QStringLiteral("home"));
        env.insert(QStringLiteral("HOME"), readOnly);
        // These would point the tool to folders outside the read-only home. Without them the path
        // follows from HOME, giving the home/.local/share/veltrane-cli that the row expects.
        for (const char *name : {"VELTRANE_DOCUMENTS", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.remove(QString::fromLatin1(name));
    }
    QString program = builtBinary(QStringLiteral("cli/veltrane-cli"));
    QStringList args;
    if (!readOnly.isEmpty()) {
        QVERIFY(QDir().mkpath(readOnly));
        // A trial run with `true` finds out whether such a namespace is allowed. A missing unshare
        // gives a negative result and leads to the same skip.
        if (QProcess::execute(QStringLiteral("unshare"), {"-rm", "true"}) != 0)
            QSKIP("no mount namespace can be made here (unshare -rm), so no folder can be made read-only for the tool");
        // For `sh -c` the first argument after the script is $0, here the folder, and the rest is
        // "$@", the tool with its arguments. The folder is bound onto itself so that it is a mount
        // which can be turned read-only. The mount vanishes with the namespace, so the test can
        // still delete the folder. exec leaves the tool's exit status as the one seen below.
        args =
            QStringList{"-rm",    "sh",
                        "-c",     "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"",
                        readOnly, program};
        // Replaced only after args has taken up the tool's path, which would otherwise be lost.
        program = QStringLiteral("unshare");
    }
    SimProcess sim;
    // Beside the read-only folder and not within it, so the simulator's storage is unaffected.
    const QString store = dir.filePath(QStringLiteral("store"));
    QVERIFY(sim.start({"--store", store}));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(program,
               args + cliPin(sim.controlPort, sim.filePort) + QStringList{"--name", "Dev_50z_01", "upload"} + files);
    QVERIFY(tool.waitForFinished(60000));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(err.contains(QString(message).replace(QStringLiteral("@TMP"), dir.path())), qPrintable(err));
    // Together with the message above, this tells a refusal made by the tool itself from a failed
    // conversion.
    QVERIFY(!err.contains(QLatin1String("ffmpeg exited")));
    if (setup == QLatin1String("playlist")) {
        // The picked picture that can be read is sent all the same.
        QVERIFY2(QRegularExpression(QStringLiteral("^card\\.mp4\t[^\t]+\t1\n$")).match(out).hasMatch(),
                 qPrintable(out));
        QVERIFY(!QFileInfo::exists(store + QStringLiteral("/holiday.mp4")));
    } else {
        QVERIFY(out.isEmpty());
        QVERIFY(!QFileInfo::exists(store + QStringLiteral("/card.mp4")));
    }
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCliUpload)
#include "tst_cli_upload.moc"
