// veltrane-cli, the real executable, against what a hostile device, a hostile file name or a slow
// device gives it: text with control characters in the log's echo and in dialog texts, file names
// that are not UTF-8, answers that come after the read's time-out, and files that never reach the
// device (no "uploading" line for them).
#include "platform/printabletext.h"
#include "sim/devicesim.h"
#include "support/simprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a terminal would act on: it sets the window's title, then clears the screen.
constexpr char kHostile[] = "t\x1b]0;owned\x07\x1b[2J\xc2\x9b";

// The first byte that a terminal would act on, other than the line ends of the tool's own lines;
// -1 when there is none.
qsizetype controlByteIn(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        if ((b < 0x20 && b != '\n') || b == 0x7f)
            return i;
        // C1 controls, as UTF-8.
        if (b == 0xc2 && i + 1 < bytes.size() && uchar(bytes.at(i + 1)) >= 0x80 && uchar(bytes.at(i + 1)) <= 0x9f)
            return i;
    }
    return -1;
}

bool writeBytes(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

class TestCliHostile : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QByteArray picture; // a small PNG

private slots:
    void initTestCase();
    void printableBytes_data();
    void printableBytes();
    void echoIsEscaped_data();
    void echoIsEscaped();
    void fileNames_data();
    void fileNames();
    void lateAnswers_data();
    void lateAnswers();
    void neverSentIsNotUploading_data();
    void neverSentIsNotUploading();
};

void TestCliHostile::initTestCase()
{
    QVERIFY(tmp.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return; // the upload cases skip themselves
    const QString card = tmp.filePath(QStringLiteral("card.png"));
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "testsrc=size=160x120", "-frames:v", "1", card}),
             0);
    QFile file(card);
    QVERIFY(file.open(QIODevice::ReadOnly));
    picture = file.readAll();
    QVERIFY(!picture.isEmpty());
}

void TestCliHostile::printableBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8 stays") << QByteArray("caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x8e\xac.png")
                                 << QString::fromUtf8("caf\u00e9 \u540d \U0001F3AC.png");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.png") << "caf\\xe9.png";
    QTest::newRow("lone lead, cut sequence") << QByteArray("a\xc3") << "a\\xc3";
    QTest::newRow("cut in the middle") << QByteArray("\xe5\x90-") << "\\xe5\\x90-";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf\xe0\x80\xaf") << "\\xc0\\xaf\\xe0\\x80\\xaf";
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
    QTest::newRow("last code point") << QByteArray("\xf4\x8f\xbf\xbf") << QString::fromUtf8("\U0010FFFF");
    QTest::newRow("stray continuation") << QByteArray("\x80x\xbf") << "\\x80x\\xbf";
    // Control characters are escaped as in text; a byte that is not UTF-8 can never read as one.
    QTest::newRow("controls among bad bytes") << QByteArray("\x1b[\xff\n\\\xc2\x9b") << "\\x1b[\\xff\\n\\\\\\u009b";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestCliHostile::printableBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(::printableBytes(bytes), shown);
}

void TestCliHostile::echoIsEscaped_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fromEnvironment"); // VELTRANE_LOG=stderr in place of --verbose
    QTest::addColumn<QString>("shown");        // what the echo must hold, escaped
    // The play-list text is logged whole once it is read.
    QTest::newRow("play-list, --verbose")
        << QStringList{"--verbose", "list"} << false << "t\\x1b]0;owned\\x07\\x1b[2J\\u009b.mp4,1.0M,1,\\r\\n";
    QTest::newRow("play-list, VELTRANE_LOG")
        << QStringList{"list"} << true << "t\\x1b]0;owned\\x07\\x1b[2J\\u009b.mp4,1.0M,1,\\r\\n";
    // A search answer is logged as it came, the device's name in it.
    QTest::newRow("search answer") << QStringList{"--verbose", "discover"} << false
                                   << "Display_65z_t\\x1b]0;owned\\x07\\x1b[2J\\u009b";
}

void TestCliHostile::echoIsEscaped()
{
    QFETCH(QStringList, args);
    QFETCH(bool, fromEnvironment);
    QFETCH(QString, shown);
    SimConfig config;
    config.controlPort = 0;
    config.filePort = 0;
    config.ssdp = true;
    config.ssdpPort = 0;
    config.quiet = true;
    config.name = QStringLiteral("Display_65z_") + QString::fromUtf8(kHostile);
    DeviceSim sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    sim.state().playlist = {
        {QString::fromUtf8(kHostile) + QStringLiteral(".mp4"), QStringLiteral("1.0M"), QStringLiteral("1")}};
    QProcess cli;
    const QStringList pin{"--device",       "127.0.0.1",
                          "--control-port", QString::number(sim.controlPort()),
                          "--ssdp-port",    QString::number(sim.ssdpPort())};
    QMap<QString, QString> env;
    if (fromEnvironment)
        env.insert(QStringLiteral("VELTRANE_LOG"), QStringLiteral("stderr"));
    // The device answers from this process: the event loop runs while the tool does.
    QVERIFY(startTool(cli, pin + args, env));
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 15000);
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0, err.constData());
    const qsizetype at = controlByteIn(err);
    QVERIFY2(at < 0, qPrintable(printableText(QString::fromUtf8(err.mid(qMax<qsizetype>(0, at - 40), 80)))));
    QVERIFY2(QString::fromUtf8(err).contains(shown), err.constData());
}

void TestCliHostile::fileNames_data()
{
    // Paths are made in a folder of their own for each row; "d\xff" is a folder whose name is not
    // UTF-8. `given` are the arguments, `folder` where the tool runs (both relative to the row's
    // folder; the folder empty: the row's folder itself).
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QList<QByteArray>>("given");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("messages");
    using Bytes = QList<QByteArray>;
    QTest::newRow("in a folder not UTF-8")
        << Bytes{"d\xff/holiday.png"} << Bytes{"d\xff/holiday.png"} << QByteArray() << 0 << QStringList{"holiday.mp4"}
        << QStringList{"[1/1] holiday.mp4 uploading\n"};
    QTest::newRow("run in a folder not UTF-8")
        << Bytes{"d\xff/holiday.png"} << Bytes{"holiday.png"} << QByteArray("d\xff") << 0 << QStringList{"holiday.mp4"}
        << QStringList{"[1/1] holiday.mp4 uploading\n"};
    QTest::newRow("name not UTF-8")
        << Bytes{"caf\xe9.png"} << Bytes{"caf\xe9.png"} << QByteArray() << 1 << QStringList()
        << QStringList{"/caf\\xe9.png: its name is not UTF-8, and the device takes a file under its name in "
                       "UTF-8 only: rename the file to upload it\n",
                       "veltrane-cli: nothing to upload\n"};
    QTest::newRow("missing, name not UTF-8") << Bytes() << Bytes{"miss\xff.png"} << QByteArray() << 1 << QStringList()
                                             << QStringList{"/miss\\xff.png: no such file, or it cannot be read\n"};
    // The vetting refuses the name; the dialog that says so shows it escaped.
    QTest::newRow("control characters") << Bytes{QByteArray(kHostile) + ".png"} << Bytes{QByteArray(kHostile) + ".png"}
                                        << QByteArray() << 1 << QStringList()
                                        << QStringList{"\\x1b]0;owned\\x07\\x1b[2J\\u009b.mp4\n"};
    QTest::newRow("one sent, one refused")
        << Bytes{"d\xff/holiday.png", "caf\xe9.png"} << Bytes{"d\xff/holiday.png", "caf\xe9.png"} << QByteArray() << 1
        << QStringList{"holiday.mp4"} << QStringList{"caf\\xe9.png: its name is not UTF-8", "holiday.mp4\t"};
}

void TestCliHostile::fileNames()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QList<QByteArray>, given);
    QFETCH(QByteArray, folder);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, messages);
    if (picture.isEmpty())
        QSKIP("ffmpeg is needed (scripts/setup installs it)");
    QTemporaryDir rowDir;
    QVERIFY(rowDir.isValid());
    // Qt cannot name what is in a folder whose name is not UTF-8, so cannot remove it either.
    const auto removeAll = qScopeGuard([&rowDir] {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), rowDir.path()});
    });
    const QByteArray root = QFile::encodeName(rowDir.path()) + '/';
    for (const QByteArray &f : std::as_const(files)) {
        if (const qsizetype slash = f.lastIndexOf('/'); slash > 0)
            QVERIFY(::mkdir(QByteArray(root + f.left(slash)).constData(), 0700) == 0 || errno == EEXIST);
        QVERIFY(writeBytes(root + f, picture));
    }
    QList<QByteArray> args;
    SimProcess sim;
    const QString store = rowDir.filePath(QStringLiteral("store"));
    QVERIFY(sim.start({"--store", store}));
    for (const QString &a : cliPin(sim.controlPort, sim.filePort) + QStringList{"--name", "Dev_50z_01", "upload"})
        args << a.toUtf8();
    for (const QByteArray &g : std::as_const(given))
        args << (folder.isEmpty() ? root + g : g);
    const QString temp = rowDir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(temp));
    const CliRun r =
        runToolBytes(args, folder.isEmpty() ? QByteArray() : root + folder,
                     {{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}, {QStringLiteral("TMPDIR"), temp}});
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    for (const QString &m : std::as_const(messages))
        QVERIFY2(r.err.contains(m) || r.out.contains(m), qPrintable(r.err + r.out));
    const qsizetype at = controlByteIn(r.err.toUtf8());
    QVERIFY2(at < 0, qPrintable(printableText(r.err)));
    const QStringList held = QDir(store).entryList(QDir::Files);
    QCOMPARE(held, stored);
    for (const QString &name : std::as_const(stored))
        QVERIFY2(QRegularExpression(QStringLiteral("(^|\n)%1\t[0-9.]+[KMG]\t1\n").arg(QRegularExpression::escape(name)))
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));
    // Nothing of the links the tool made for itself is left behind.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestCliHostile::lateAnswers_data()
{
    QTest::addColumn<QString>("delay"); // --delay-reply
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // %1: the control port
    // Late by 400 ms, far more than any timer's slack; the tool's clock starts after the device has
    // the command, so a reply counted late here is late by the tool's own measure too.
    QTest::newRow("status late") << "GetStatus:3400" << QStringList{"status"} << 3
                                 << "veltrane-cli: no complete answer to GetStatus from 127.0.0.1:%1 within 3 s";
    QTest::newRow("status in time") << "GetStatus:1500" << QStringList{"status"} << 0 << "";
    QTest::newRow("play-list late") << "GetList:3400" << QStringList{"list"} << 3
                                    << "veltrane-cli: no complete answer to GetList from 127.0.0.1:%1 within 3 s";
    QTest::newRow("command late") << "SetLight:3400" << QStringList{"light", "10"} << 3
                                  << "veltrane-cli: no answer from 127.0.0.1:%1 within 3 s\n";
}

void TestCliHostile::lateAnswers()
{
    QFETCH(QString, delay);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY(sim.start({"--delay-reply", delay}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, args, {}, 20000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err + r.out));
    if (exitCode == 0) {
        QCOMPARE(r.err, QString());
        QVERIFY2(r.out.contains(QLatin1String("isRunning: true\n")), qPrintable(r.out));
        // Late indeed, yet in time.
        QVERIFY(sim.trace(QStringLiteral("(1500 ms late)")).contains(QLatin1String("(1500 ms late)")));
        return;
    }
    // The tool has closed the connection by the time the device answers, so the answer is never sent.
    QVERIFY2(r.err.startsWith(message.arg(sim.controlPort)), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestCliHostile::neverSentIsNotUploading_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QString>("ffmpeg"); // a stand-in's script; empty: the real one
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("conversion fails") << QStringList() << "#!/bin/sh\necho 'broken' >&2\nexit 1\n"
                                      << 1 << "veltrane-cli: card.mp4: not uploaded: ";
    QTest::newRow("no file connection") << QStringList{"--refuse-connections", "1"} << "" << 3
                                        << "veltrane-cli: card.mp4: not uploaded: ";
}

void TestCliHostile::neverSentIsNotUploading()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QString, ffmpeg);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (picture.isEmpty())
        QSKIP("ffmpeg is needed (scripts/setup installs it)");
    QMap<QString, QString> env;
    if (!ffmpeg.isEmpty()) {
        const QString fake = tmp.filePath(QStringLiteral("ffmpeg-failing"));
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(ffmpeg.toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("VELTRANE_FFMPEG"), fake);
    }
    SimProcess sim;
    QVERIFY(sim.start(simOptions));
    const CliRun r = runCli(sim.controlPort, sim.filePort,
                            {"--name", "Dev_50z_01", "upload", tmp.filePath(QStringLiteral("card.png"))}, env, 60000);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QLatin1String("[1/1] card.mp4 transcoding\n")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("uploading")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliHostile)
#include "tst_cli_hostile.moc"
