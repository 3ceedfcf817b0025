// veltrane-cli against veltrane-devicesim, both the real executables, on loopback: every control
// command with its exit status, its output and the frame the device received, then the usage
// errors, the password, the faults and an unreachable device.
#include "core/byteorder.h"
#include "support/simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// The whole standard output of `status` on the freshly started simulator, compared byte for byte,
// so the order of the lines and the final line feed count as well. It fits only the state before
// the later rows of `commands_data` change the device; the status rows after those changes compare
// single lines instead.
const char *const kStatusText = "isRunning: true\n"
                                "isNewDevice: true\n"
                                "isAutoStart: false\n"
                                "isBlueTooth: true\n"
                                "isBreathLight: true\n"
                                "isTimerOpen: false\n"
                                "extraFuncLength: 10\n"
                                "lightNum: 128\n"
                                "angleNum: 0\n"
                                "volumeNum: 3\n"
                                "playingIndex: 0\n"
                                "resolution: 512\n"
                                "SDCapacity: 4096M\n"
                                "openTime: 08:00:00\n"
                                "closeTime: 22:00:00\n"
                                "baseVersion: 1.2\n"
                                "coreVersion: 3.4\n";

// A device that answers GetList, and only that, with the given body: for play-lists that the
// simulator, which keeps names as files are uploaded, would never hold.
class ListDevice : public QObject
{
public:
    // The body is sent verbatim behind a head built here, so it has to be a complete list text
    // already. The handlers run only while the event loop of the test process runs, which is why
    // the test using this class must not block while it waits for the tool.
    explicit ListDevice(const QByteArray &body) : m_body(body)
    {
        // Port 0 lets the system pick a free port. The result of listen is not looked at here: a
        // server that does not listen reports port 0, and the test checks `port()` for that.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until nextPendingConnection returns null. The sockets stay children of
            // the server and go with it.
            while (QTcpSocket *c = m_server.nextPendingConnection()) {
                // With the socket as context object, the handler ends when the socket does. It
                // reads `m_body` through `this`, so the device has to outlive its connections,
                // which the ownership by `m_server` provides.
                connect(c, &QTcpSocket::readyRead, c, [this, c] {
                    // A request may come in pieces. Returning without reading leaves the bytes in
                    // the socket's buffer, so with 4 bytes now and 2 later, the second readyRead
                    // finds all 6.
                    if (c->bytesAvailable() < 6)
                        return;
                    // This is the frame the simulator's trace shows as `05 35 a4 0b 00 00
                    // (GetList)`. Another frame is consumed and gets no reply, so the client would
                    // run into its own time-out.
                    if (c->read(6) != QByteArray::fromHex("0535a40b0000"))
                        return;
                    // The reply head is these three bytes and then the body's length in bytes,
                    // big-endian, as in the simulator's empty list, `35 a4 0b 00 00 00 00`. The
                    // body `a.mp4,1.0M,1,` with CR LF has 15 bytes, so its length field is `00 00
                    // 00 0f`. The length counts UTF-8 bytes, not characters.
                    QByteArray reply = QByteArray::fromHex("35a40b");
                    ByteOrder::appendBigEndian(reply, quint32(m_body.size()));
                    c->write(reply + m_body);
                });
            }
        });
    }
    // Gives 0 when listening failed.
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    // The list text as UTF-8, without the head, which the constructor's handler adds for each
    // answer.
    QByteArray m_body;
};

} // namespace

// Runs the real command-line tool once or twice per data row and judges it by exit status,
// standard output, standard error and, where a simulator is the device, by that simulator's trace.
// `commands`, `usageErrors`, `numberRanges` and `addresses` share one simulator; the password,
// fault and Wi-Fi tests start their own per row because they need other options. Qt Test runs the
// slots in the order declared, so `commands` has to stay first among those sharing the simulator:
// its first rows expect an untouched device. Exit 0 is success, 1 a wrong or refusing answer, 2
// refused input, 3 no connection or no complete answer.
class TestCliControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void usageErrors_data();
    void usageErrors();
    void numberRanges_data();
    void numberRanges();
    void addresses_data();
    void addresses();
    void listNamesAreEscaped_data();
    void listNamesAreEscaped();
    void password_data();
    void password();
    void faults_data();
    void faults();
    void unreachable();
    void wifiPasswordFromStandardInput_data();
    void wifiPasswordFromStandardInput();

private:
    // The simulator shared by several tests, created in `initTestCase` and deleted in
    // `cleanupTestCase`. Its settings and play-list carry over from row to row and from test to
    // test.
    SimProcess *sim = nullptr;
};

void TestCliControl::initTestCase()
{
    sim = new SimProcess;
    // The sample play-list supplies the three entries, intro.mp4, logo.mp4 and promo.mp4, that the
    // list, play-index and delete rows count on.
    QVERIFY(sim->start({QStringLiteral("--sample-playlist")}));
    // Takes the start-up lines out of the trace before the first row looks at it. The result is
    // dropped on purpose.
    sim->takeTrace(QStringLiteral("control channel on"));
}

void TestCliControl::cleanupTestCase()
{
    // Deleting null does nothing, so this also holds if the simulator was never created.
    delete sim;
}

// Besides the rows' order, their number matters: an inserted row that changes the device also
// changes what the status and list rows further down must expect. To run a single later row by its
// name fails for the same reason, since the rows before it have not prepared the device.
void TestCliControl::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");         // the whole standard output; "*": not checked
    QTest::addColumn<QStringList>("outLines"); // lines it must hold
    // Empty means that no line is waited for or checked.
    QTest::addColumn<QString>("wire");        // a trace line the device must have written
    QTest::addColumn<QString>("noWire");      // a trace text that must not appear
    // Empty is a check too: standard error must then be empty. A text is looked for inside the
    // single message line.
    QTest::addColumn<QString>("err");         // a text on standard error

    // The rows run in order against one device: later rows see what earlier ones changed.
    auto row = [](const char *name, const QStringList &args, int code, const QString &out, const QStringList &lines,
                  const QString &wire, const QString &noWire = QString(), const QString &err = QString()) {
        // The defaults for `noWire` and `err` keep the rows of successful commands short; a row
        // that names an error has to give both.
        QTest::newRow(name) << args << code << out << lines << wire << noWire << err;
    };
    const QString any = QStringLiteral("*");
    // Must be the first status row, because `kStatusText` describes the device before any change.
    row("status", {"status"}, 0, kStatusText, {}, "control <- 05 35 a4 0a 00 00 (GetStatus)");
    // The same record as JSON: one line, numbers and booleans unquoted, and the keys in the sorted
    // order QJsonObject keeps, capitals first. That is why `SDCapacity` leads here but not in the
    // plain text.
    row("status --json", {"--json", "status"}, 0,
        "{\"SDCapacity\":\"4096M\",\"angleNum\":0,\"baseVersion\":\"1.2\",\"closeTime\":\"22:00:00\",\"coreVersion\":\"3.4\","
        "\"extraFuncLength\":10,\"isAutoStart\":false,\"isBlueTooth\":true,\"isBreathLight\":true,\"isNewDevice\":true,"
        "\"isRunning\":true,\"isTimerOpen\":false,\"lightNum\":128,\"openTime\":\"08:00:00\",\"playingIndex\":0,"
        "\"resolution\":512,\"volumeNum\":3}\n",
        {}, "control <- 05 35 a4 0a 00 00 (GetStatus)");
    // Each line is row, name, size and times with tabs between them; rows count from 0.
    row("list", {"list"}, 0, "0\tintro.mp4\t1.2M\t1\n1\tlogo.mp4\t0.3M\t2\n2\tpromo.mp4\t12.5M\t1\n", {},
        "control <- 05 35 a4 0b 00 00 (GetList)");
    row("list --json", {"--json", "list"}, 0,
        "[{\"index\":0,\"name\":\"intro.mp4\",\"size\":\"1.2M\",\"times\":\"1\"},"
        "{\"index\":1,\"name\":\"logo.mp4\",\"size\":\"0.3M\",\"times\":\"2\"},"
        "{\"index\":2,\"name\":\"promo.mp4\",\"size\":\"12.5M\",\"times\":\"1\"}]\n",
        {}, "control <- 05 35 a4 0b 00 00 (GetList)");
    row("power off", {"power", "off"}, 0, "device switched off\n", {}, "control <- 05 35 a4 02 00 00 (CloseDevice)");
    row("power on", {"power", "on"}, 0, "device switched on\n", {}, "control <- 05 35 a4 01 00 00 (OpenDevice)");
    // Leaves the device switched off, after off and on in the two rows before. The later status
    // row relies on it with `isRunning: false`.
    row("power --json", {"--json", "power", "off"}, 0, "{\"event\":\"DeviceClosed\",\"ok\":true}\n", {},
        "control <- 05 35 a4 02 00 00 (CloseDevice)");
    row("pause", {"pause"}, 0, "playback paused\n", {}, "control <- 05 35 a4 06 00 00 (PausePlay)");
    row("play", {"play"}, 0, "playback continued\n", {}, "control <- 05 35 a4 07 00 00 (ContinuePlay)");
    row("play-index 2", {"play-index", "2"}, 0, "playing row 2\n", {}, "control <- 05 35 a4 08 00 02 (PlayIndex)");
    // Row 3 is a valid number, so the tool has to ask the device for its list before it can
    // refuse: the trace shows GetList but no PlayIndex. The row before did send PlayIndex, so this
    // check also needs `takeTrace` to return only what came since the last call.
    row("play-index outside the list", {"play-index", "3"}, 2, "", {}, "control <- 05 35 a4 0b 00 00 (GetList)",
        "(PlayIndex)", "row 3 is not on the play-list: it has rows 0 to 2");
    // 200 is hex c8, in the last of the two data bytes.
    row("light 200", {"light", "200"}, 0, "brightness set to 200\n", {}, "control <- 05 35 a4 03 00 c8 (SetLight)");
    row("volume 7", {"volume", "7"}, 0, "volume set to 7\n", {}, "control <- 05 35 a4 14 00 07 (SetVolume)");
    // An angle can need both data bytes: 300 = 1 * 256 + 44, sent high byte first as `01 2c`.
    row("angle 300", {"angle", "300"}, 0, "angle set to 300\n", {}, "control <- 05 35 a4 11 01 2c (SetAngle)");
    row("bluetooth off", {"bluetooth", "off"}, 0, "bluetooth off\n", {}, "control <- 05 35 a4 16 00 00 (SetBlueTooth)");
    row("autostart on", {"autostart", "on"}, 0, "auto-start on\n", {}, "control <- 05 35 a4 17 00 01 (SetAutoStart)");
    // The lamp's value is the reverse of the other switches: off sends `00 01` and on sends `00
    // 00`, while Bluetooth and auto-start send `00 01` for on. The status row below confirms the
    // meaning, with `isBreathLight: false` after this command.
    row("breath-lamp off", {"breath-lamp", "off"}, 0, "breath lamp off\n", {}, "control <- 05 35 a4 15 00 01 (SetBreathLamp)");
    // 07:30:00 and 23:00:00 end the 42-byte frame.
    row("timer on", {"timer", "on", "07:30:00", "23:00:00"}, 0, "timer on: 07:30:00 to 23:00:00\n", {},
        "30 37 3a 33 30 3a 30 30 32 33 3a 30 30 3a 30 30 (OpenTimer)");
    // Reads back what the rows above set, so a command that is confirmed but not carried out shows
    // up here. `playingIndex: 2` also shows that the refused row 3 left no trace in the device.
    // Only the changed lines are listed; the rest of the output is not compared.
    row("status after the changes", {"status"}, 0, any,
        {"isRunning: false", "isAutoStart: true", "isBlueTooth: false", "isBreathLight: false", "isTimerOpen: true",
         "lightNum: 200", "angleNum: 300", "volumeNum: 7", "playingIndex: 2", "openTime: 07:30:00", "closeTime: 23:00:00"},
        "control <- 05 35 a4 0a 00 00 (GetStatus)");
    // From here the switches are set back one by one, and the status row after `timer off` checks
    // all three.
    row("breath-lamp on", {"breath-lamp", "on"}, 0, "breath lamp on\n", {}, "control <- 05 35 a4 15 00 00 (SetBreathLamp)");
    row("bluetooth on", {"bluetooth", "on"}, 0, "bluetooth on\n", {}, "control <- 05 35 a4 16 00 01 (SetBlueTooth)");
    row("timer off", {"timer", "off"}, 0, "timer off\n", {}, "control <- 05 35 a4 0e 00 00 (CloseTimer)");
    row("status after timer off", {"status"}, 0, any, {"isTimerOpen: false", "isBreathLight: true", "isBlueTooth: true"},
        "(GetStatus)");
    // 6 + 4 + 8 = 18 bytes; the password stays out of the device's trace.
    row("join-network", {"join-network", "Home", "pass1234"}, 0, "the device is joining the network Home\n", {},
        "control <- 12 35 a4 12 04 08 48 6f 6d 65 +8 password bytes (Ap2Sta)");
    // On the shared network it has joined, the device asks for its password (the simulator's default).
    row("leave-network", {"--password", "12345678", "leave-network"}, 0, "the device is back on its own access point\n",
        {}, "control <- 05 35 a4 18 00 00 (Sta2Ap)");
    // Deleting row 0 moves the others up: logo.mp4 goes from row 1 to row 0 and promo.mp4 from 2
    // to 1, which the next row checks.
    row("delete 0", {"delete", "0"}, 0, "row 0 deleted\n", {}, "control <- 05 35 a4 04 00 00 (DeleteItem)");
    row("list after delete", {"list"}, 0, "0\tlogo.mp4\t0.3M\t2\n1\tpromo.mp4\t12.5M\t1\n", {}, "(GetList)");
    // Row 2 existed until the delete above. The refusal shows that the tool goes by the device's
    // present list and not by an earlier one.
    row("delete outside the list", {"delete", "2"}, 2, "", {}, "(GetList)", "(DeleteItem)",
        "row 2 is not on the play-list: it has rows 0 to 1");
    row("clear", {"clear"}, 0, "play-list cleared\n", {}, "control <- 05 35 a4 05 00 00 (ClearList)");
    // Here the device's answer is checked instead of the request: the three header bytes and a
    // length of 0. An empty list is a success with no output at all.
    row("list after clear", {"list"}, 0, "", {}, "control -> 35 a4 0b 00 00 00 00");
    // An empty list has no range of rows to name, so it gets a message of its own.
    row("play-index on an empty list", {"play-index", "0"}, 2, "", {}, "(GetList)", "(PlayIndex)",
        "row 0 is not on the play-list: the list is empty");

    // Leading zeros are decimal, as everywhere else in the tool.
    row("light 0077", {"light", "0077"}, 0, "brightness set to 77\n", {}, "control <- 05 35 a4 03 00 4d (SetLight)");
}

// Runs the tool to its end, then checks exit status, output, errors and trace in that order. The
// exit status comes first because its failure message carries the tool's own error text, which
// tells more than a difference in the output.
void TestCliControl::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QStringList, outLines);
    QFETCH(QString, wire);
    QFETCH(QString, noWire);
    QFETCH(QString, err);

    const CliRun r = runCli(sim->controlPort, sim->filePort, args, {}, 15000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
    if (out != QLatin1String("*"))
        QCOMPARE(r.out, out);
    // The added line feed pins the end of the line, so `angleNum: 30` would not pass for
    // `angleNum: 300`.
    for (const QString &line : std::as_const(outLines))
        QVERIFY2(r.out.contains(line + QLatin1Char('\n')), qPrintable(line + QStringLiteral(" in:\n") + r.out));
    // A failure must be one line with the tool's name in front; the count of line feeds catches a
    // second message or a usage text over several lines.
    if (!err.isEmpty()) {
        QVERIFY2(r.err.startsWith(QLatin1String("veltrane-cli: ")) && r.err.contains(err), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    } else {
        QCOMPARE(r.err, QString());
    }
    // The trace comes from another process and may lag behind the tool's exit, so the expected
    // line is given to `takeTrace` rather than looked for at once.
    const QString trace = sim->takeTrace(wire);
    if (!wire.isEmpty())
        QVERIFY2(trace.contains(wire), qPrintable(trace));
    if (!noWire.isEmpty())
        QVERIFY2(!trace.contains(noWire), qPrintable(trace));
    // Checked for every row, though only join-network sends this password: the device's trace may
    // give its length but not its text.
    QVERIFY(!trace.contains(QLatin1String("pass1234")));
}

// These messages are compared whole, unlike those in `commands_data`, so a change of wording in
// the tool has to be followed here.
void TestCliControl::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err"); // the whole message after "veltrane-cli: "

    // What the help does not allow is refused before anything is sent, with exit 2, a reason and
    // the usage line.
    auto row = [](const char *name, const QStringList &args, const QString &err) {
        QTest::newRow(name) << args << err;
    };
    // The numbers in and out of each range: numberRanges.
    const QString light = QStringLiteral("brightness wants a number from 0 to 255 (usage: veltrane-cli light N)");
    // Only plain decimal digits count as a number. Common parsers are more generous: strtol skips
    // a leading blank, takes a plus sign and stops quietly at the x of `5x`, and strtod reads
    // `1e2` as 100. The rows below keep each of these out.
    row("light abc", {"light", "abc"}, light);
    row("light +5", {"light", "+5"}, light);
    row("light with a blank", {"light", " 5"}, light);
    row("light 5x", {"light", "5x"}, light);
    row("light 1e2", {"light", "1e2"}, light);
    row("light 0x10", {"light", "0x10"}, light);
    // U+0663 is the Arabic-Indic digit three. It counts as a digit in Unicode, and QChar::isDigit
    // accepts it, so a check built on that would let it through.
    row("light, other digits", {"light", QString::fromUtf8("\u0663")}, light);
    row("light, empty", {"light", ""}, light);
    // Twenty nines exceed even an unsigned 64-bit integer, so a conversion that wraps round could
    // end up inside the range.
    row("light, 20 digits", {"light", "99999999999999999999"}, light);
    // A missing and a surplus argument get the same message as a bad number, since the usage line
    // in it answers all three.
    row("light without a number", {"light"}, light);
    row("light, two numbers", {"light", "1", "2"}, light);

    row("play-index x", {"play-index", "x"},
        "play-index wants a row number, from 0 (usage: veltrane-cli play-index N)");
    row("play-index -1", {"play-index", "-1"},
        "play-index wants a row number, from 0 (usage: veltrane-cli play-index N)");
    row("play-index, none", {"play-index"}, "play-index wants a row number, from 0 (usage: veltrane-cli play-index N)");
    // A well-formed number gets a different message from `x` or `-1`: the row is named and the
    // limits are given. 32768 is the first number above the limit and is refused without asking
    // the device.
    row("play-index 32768", {"play-index", "32768"},
        "row 32768 is not on the play-list: rows are numbered 0 to 32767 (usage: veltrane-cli play-index N)");
    row("delete 1.5", {"delete", "1.5"}, "delete wants a row number, from 0 (usage: veltrane-cli delete N)");
    // The digits come back exactly as typed, although the number fits no 64-bit integer; a message
    // built from a converted value could not show them.
    row("delete, 20 digits", {"delete", "99999999999999999999"},
        "row 99999999999999999999 is not on the play-list: rows are numbered 0 to 32767 (usage: veltrane-cli delete "
        "N)");

    // The words are matched exactly: capitals, 1 and true are refused, and so is a second word
    // after a valid one.
    row("power, nothing", {"power"}, "power wants on or off (usage: veltrane-cli power on|off)");
    row("power ON", {"power", "ON"}, "power wants on or off (usage: veltrane-cli power on|off)");
    row("power 1", {"power", "1"}, "power wants on or off (usage: veltrane-cli power on|off)");
    row("power on off", {"power", "on", "off"}, "power wants on or off (usage: veltrane-cli power on|off)");
    row("bluetooth maybe", {"bluetooth", "maybe"}, "bluetooth wants on or off (usage: veltrane-cli bluetooth on|off)");
    row("autostart true", {"autostart", "true"}, "autostart wants on or off (usage: veltrane-cli autostart on|off)");
    row("breath-lamp Off", {"breath-lamp", "Off"},
        "breath-lamp wants on or off (usage: veltrane-cli breath-lamp on|off)");

    // Two usage texts are in play: this one, with both forms, when the words after `timer` do not
    // fit, and the shorter one in `timerTimes` when `on` has its two times but one of them is
    // malformed.
    const QString timerUsage = QStringLiteral("(usage: veltrane-cli timer on HH:MM:SS HH:MM:SS | timer off)");
    const QString timerTimes = QStringLiteral(
        "timer times are HH:MM:SS, 00:00:00 to 23:59:59 (usage: veltrane-cli timer on HH:MM:SS HH:MM:SS)");
    // 24:00:00 is just past the last valid time, 23:59:59. The next rows leave out a leading zero
    // and the seconds; the one with 08:60:00 has its fault in the second time, so both times must
    // be checked.
    row("timer on 24:00:00", {"timer", "on", "24:00:00", "23:00:00"}, timerTimes);
    row("timer on 8:00:00", {"timer", "on", "8:00:00", "23:00:00"}, timerTimes);
    row("timer on 08:00", {"timer", "on", "08:00", "23:00:00"}, timerTimes);
    row("timer on 08:60:00", {"timer", "on", "08:00:00", "08:60:00"}, timerTimes);
    row("timer on, one time", {"timer", "on", "08:00:00"},
        "timer wants on with a switch-on and a switch-off time, or off " + timerUsage);
    row("timer off now", {"timer", "off", "now"},
        "timer wants on with a switch-on and a switch-off time, or off " + timerUsage);
    row("timer, nothing", {"timer"}, "timer wants on with a switch-on and a switch-off time, or off " + timerUsage);

    // A surplus word is refused instead of ignored, so `clear all` or `play 2` cannot do something
    // other than what the user had in mind.
    row("status x", {"status", "x"}, "status takes no arguments (usage: veltrane-cli status)");
    row("list x", {"list", "x"}, "list takes no arguments (usage: veltrane-cli list)");
    row("clear all", {"clear", "all"}, "clear takes no arguments (usage: veltrane-cli clear)");
    row("play 2", {"play", "2"}, "play takes no arguments (usage: veltrane-cli play)");
    row("leave-network x", {"leave-network", "x"},
        "leave-network takes no arguments (usage: veltrane-cli leave-network)");

    row("join-network, no password", {"join-network", "Home"},
        "join-network wants a network name and its password (usage: veltrane-cli join-network SSID PASSWORD)");
    row("join-network, empty name", {"join-network", "", "pass1234"},
        "the network name is empty (usage: veltrane-cli join-network SSID PASSWORD)");
    // 6 + 200 + 50 is 256 bytes, one more than fits in the frame's first byte, which carries the
    // total for this command (hex 12 for 18 bytes). The name's limit of 32 bytes stops it long
    // before that.
    row("join-network, a name of 200 bytes", {"join-network", QString(200, 'n'), QString(50, 'p')},
        "the network name has 200 bytes in UTF-8; a Wi-Fi network name has at most 32");
    row("unknown command", {"bogus"}, "unknown command bogus (see --help)");
}

// The simulator is passed although nothing should reach it: only a device that could have answered
// can show that the tool did not try.
void TestCliControl::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const CliRun r = runCli(sim->controlPort, sim->filePort, args, {}, 15000);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, QStringLiteral("veltrane-cli: %1\n").arg(err));
    QCOMPARE(r.out, QString());
    // There is no line to wait for, so a short wait gives an unwanted connection time to show up
    // in the trace.
    const QString trace = sim->takeTrace(QString(), 100);
    // Looks for the connection itself and not for a frame, so connecting and then sending nothing
    // would fail as well.
    QVERIFY2(!trace.contains(QLatin1String("connection from")), qPrintable(trace));
}

// The rows are generated, so that each command's accepted and refused values stand side by side in
// one line.
void TestCliControl::numberRanges_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("wire"); // the frame the device received; empty: nothing may reach it
    QTest::addColumn<QString>("err");  // the whole message after "veltrane-cli: "; empty: none

    // Per command, one table: the numbers taken, with the data bytes of their frame, and the ones
    // refused (exit 2, before anything is sent), both ends of the range among them.
    using Taken = QList<std::pair<const char *, const char *>>;
    // `said` is the word used in the messages, which can differ from the command: `light` reports
    // brightness. `code` and `type` are the command byte and the name in the trace. For light 255
    // the expected line becomes `control <- 05 35 a4 03 00 ff (SetLight)`.
    const auto command = [](const char *name, const char *said, const char *code, const char *type, const char *range,
                            const Taken &taken, const QStringList &refused) {
        for (const auto &[value, bytes] : taken)
            QTest::addRow("%s %s", name, value)
                << QStringList{name, value} << 0 << QStringLiteral("%1 set to %2\n").arg(said, value)
                << QStringLiteral("control <- 05 35 a4 %1 %2 (%3)").arg(code, bytes, type) << QString();
        // The empty third and fourth values say that nothing may be printed on standard output and
        // nothing may reach the device.
        for (const QString &value : refused)
            QTest::addRow("%s %s", name, qPrintable(value))
                << QStringList{name, value} << 2 << QString() << QString()
                << QStringLiteral("%1 wants a number from %2 (usage: veltrane-cli %3 N)").arg(said, range, name);
    };
    // 256 would need the second data byte (`01 00`), and cut to one byte it would become 0. `0256`
    // shows that a leading zero neither hides the excess nor makes the number octal, where it
    // would be 174.
    command("light", "brightness", "03", "SetLight", "0 to 255", {{"0", "00 00"}, {"255", "00 ff"}},
            {"256", "0256", "-1"});
    // `-0` has the permitted value 0 but is refused all the same, because the sign is not a digit.
    command("volume", "volume", "14", "SetVolume", "0 to 255", {{"0", "00 00"}, {"255", "00 ff"}}, {"256", "-0", "-1"});
    // 359 = 256 + 103, sent as `01 67`. 360 is refused rather than turned into 0.
    command("angle", "angle", "11", "SetAngle", "0 to 359", {{"0", "00 00"}, {"359", "01 67"}}, {"360", "-90", "-1"});
}

// Handles both kinds of row; an empty `wire` marks the refused ones.
void TestCliControl::numberRanges()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, wire);
    QFETCH(QString, err);
    const CliRun r = runCli(sim->controlPort, sim->filePort, args, {}, 15000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err.isEmpty() ? QString() : QStringLiteral("veltrane-cli: %1\n").arg(err));
    // An accepted value has a line to wait for and gets the longer limit. For a refused one there
    // is nothing to wait for, and each such row costs the full wait, hence the short one.
    const QString trace = sim->takeTrace(wire, wire.isEmpty() ? 100 : 2000);
    if (wire.isEmpty())
        QVERIFY2(!trace.contains(QLatin1String("connection from")), qPrintable(trace));
    else
        QVERIFY2(trace.contains(wire), qPrintable(trace));
}

// Covers spellings of an address that programs read differently. Exit 2 means the text was
// refused, exit 3 that it was accepted but no device answered at the address it stands for.
void TestCliControl::addresses_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");  // the whole message after "veltrane-cli: ", %1 the port; empty: none
    QTest::addColumn<bool>("reached"); // the simulator on 127.0.0.1 saw the connection

    // An empty address used to fall back to the model's own address.
    QTest::newRow("empty") << "" << 2 << "--device: the address is empty" << false;
    QTest::newRow("blank") << "  " << 2 << "--device: the address is empty" << false;
    QTest::newRow("zeros, decimal") << "127.000.000.001" << 0 << "" << true;
    // Read as octal, 010 would be 8; the message shows where the tool really went.
    QTest::newRow("010 is ten") << "127.0.0.010" << 3 << "cannot reach 127.0.0.10:%1: connection refused" << false;
    // Classic parsers such as inet_aton take 127.1 for 127.0.0.1. Here four numbers are required,
    // even though the short form would have led to the simulator.
    QTest::newRow("short form")
        << "127.1" << 2
        << "--device: 127.1 is not an IPv4 address: an IPv4 address is four numbers from 0 to 255 "
           "with dots between them, such as 192.168.2.1"
        << false;
    QTest::newRow("hexadecimal")
        << "0x7f.0.0.1" << 2
        << "--device: 0x7f.0.0.1 is neither an IPv4 address (four numbers from 0 to 255 with dots "
           "between them, such as 192.168.2.1) nor a host name"
        << false;
    // The message names the number at fault, not just the address.
    QTest::newRow("above 255") << "127.0.0.256" << 2 << "--device: 127.0.0.256 is not an IPv4 address: 256 is above 255"
                               << false;
}

void TestCliControl::addresses()
{
    QFETCH(QString, device);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(bool, reached);
    // The address alone, with the simulator's ports (a second --device would name a second display).
    const CliRun r = runTool({QStringLiteral("--device"), device, QStringLiteral("--control-port"),
                              QString::number(sim->controlPort), QStringLiteral("--file-port"),
                              QString::number(sim->filePort), QStringLiteral("status")},
                             {}, 15000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    // The port is known only at run time and goes in for %1. A text without that marker comes back
    // from QString::arg unchanged.
    QCOMPARE(r.err, err.isEmpty() ? QString() : QStringLiteral("veltrane-cli: %1\n").arg(err.arg(sim->controlPort)));
    const QString trace = sim->takeTrace(reached ? QStringLiteral("(GetStatus)") : QString(), reached ? 2000 : 100);
    // Compares in both directions: the request must be there for a reachable address and must be
    // missing for the others.
    QCOMPARE(trace.contains(QLatin1String("(GetStatus)")), reached);
}

// `name` and `size` are what the device sends, `shown` is the one plain line expected for it. The
// JSON run needs no column, because it must give back `name` and `size` themselves.
void TestCliControl::listNamesAreEscaped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("shown"); // the plain line of the entry

    // What a terminal would act on is written as an escape; the JSON output has its own escapes.
    QTest::newRow("clear screen, title") << "clear\x1b[2J\x1b]0;owned\x07.mp4"
                                         << "1.0M"
                                         << "0\tclear\\x1b[2J\\x1b]0;owned\\x07.mp4\t1.0M\t1";
    // A lone line feed or a tab stays in its field of the list text; in the output it would make a
    // row of its own or a column too many.
    QTest::newRow("line feed, tab") << "a\nb\tc\rd.mp4"
                                    << "1.0M"
                                    << "0\ta\\nb\\tc\\rd.mp4\t1.0M\t1";
    QTest::newRow("C1 CSI, DEL, NUL") << QString::fromUtf8("x\u009b2Jy\x7f\x01.mp4") << "1.0M"
                                      << "0\tx\\u009b2Jy\\x7f\\x01.mp4\t1.0M\t1";
    // A backslash is doubled, so a name that spells an escape is not taken for one.
    QTest::newRow("backslash") << "a\\x1b.mp4"
                               << "1.0M"
                               << "0\ta\\\\x1b.mp4\t1.0M\t1";
    // The size is text from the device as well, not a number worked out by the tool, so it needs
    // the same escaping as the name.
    QTest::newRow("size field too") << "a.mp4"
                                    << "1M\x1b[5m"
                                    << "0\ta.mp4\t1M\\x1b[5m\t1";
    // Only control characters and the backslash change; accented and Chinese letters have to stay
    // readable.
    QTest::newRow("other text stays") << QString::fromUtf8("caf\u00e9 \u540d.mp4") << "1.0M"
                                      << QString::fromUtf8("0\tcaf\u00e9 \u540d.mp4\t1.0M\t1");
}

// Runs the tool twice per row against one `ListDevice`, first for the plain text and then for
// JSON.
void TestCliControl::listNamesAreEscaped()
{
    QFETCH(QString, name);
    QFETCH(QString, size);
    QFETCH(QString, shown);
    // One entry in the device's form: name, size and times, each followed by a comma, then CR LF.
    // The names in the table have no comma and no CR LF pair, but one has a lone line feed and a
    // lone carriage return, which must not end the entry.
    ListDevice device((name + QLatin1Char(',') + size + QStringLiteral(",1,\r\n")).toUtf8());
    // Port 0 means the device could not listen; the tool's errors would hide that cause.
    QVERIFY(device.port() != 0);
    for (const bool json : {false, true}) {
        QProcess cli;
        QStringList args{QStringLiteral("--device"), QStringLiteral("127.0.0.1"), QStringLiteral("--control-port"),
                         QString::number(device.port())};
        if (json)
            args << QStringLiteral("--json");
        // The device answers from this process: the event loop runs while the tool does.
        QVERIFY(startTool(cli, args << QStringLiteral("list")));
        // The macro keeps processing events while it waits. A blocking waitForFinished would stop
        // `ListDevice` from answering, and the tool would time out.
        QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 15000);
        QCOMPARE(cli.exitCode(), 0);
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        if (!json) {
            QCOMPARE(out, shown + QLatin1Char('\n'));
            continue;
        }
        // Parsing the output and comparing with the original texts shows that JSON loses nothing:
        // the control characters come back as sent, without the plain output's escapes in them.
        // The row count catches a name split into two entries.
        const QJsonArray rows = QJsonDocument::fromJson(out.toUtf8()).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("name")).toString(), name);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("size")).toString(), size);
    }
}

// Each row gives the device password by option, environment, standard input or not at all, to a
// device that wants `abcd1234`.
void TestCliControl::password_data()
{
    // `%1` in `err` stands for the control port. An empty `envPassword` means that
    // VELTRANE_PASSWORD is not added to the environment.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("envPassword");
    QTest::addColumn<QByteArray>("input"); // standard input
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const QByteArray none;
    QTest::newRow("right password") << QStringList{"--password", "abcd1234", "status"} << "" << none << 0 << "";
    QTest::newRow("from VELTRANE_PASSWORD") << QStringList{"status"} << "abcd1234" << none << 0 << "";
    // Read from a pipe: standard input is no terminal, so there is no prompt.
    QTest::newRow("--password -") << QStringList{"--password", "-", "status"} << "" << QByteArray("abcd1234\n") << 0
                                  << "";
    QTest::newRow("--password=- with CR LF")
        << QStringList{"--password=-", "status"} << "" << QByteArray("abcd1234\r\n") << 0 << "";
    QTest::newRow("--password - without a line end")
        << QStringList{"--password", "-", "status"} << "" << QByteArray("abcd1234") << 0 << "";
    // The environment holds a wrong password here, so success shows that the option wins over it.
    QTest::newRow("--password - over VELTRANE_PASSWORD")
        << QStringList{"--password", "-", "status"} << "abcd1235" << QByteArray("abcd1234\n") << 0 << "";
    QTest::newRow("--password -, nothing") << QStringList{"--password", "-", "status"} << "" << QByteArray() << 2
                                           << "--password -: standard input gave no password";
    // The bytes ff and fe never occur in UTF-8. The literal is split because a hex escape takes
    // all the hex digits that follow: in one piece, the `12` would become part of `\xfe`.
    QTest::newRow("--password -, not UTF-8") << QStringList{"--password", "-", "status"} << ""
                                             << QByteArray("abcd\xff\xfe"
                                                           "12\n")
                                             << 2 << "--password -: the line on standard input is not UTF-8";
    // The input has neither a line end nor an acceptable length, so it is the limit that ends the
    // line. The message shows that the text is refused and not cut to its first bytes.
    QTest::newRow("--password -, no line end in 2000 bytes")
        << QStringList{"--password", "-", "status"} << "" << QByteArray(2000, 'a') << 2
        << "--password -: the line on standard input is longer than 1024 bytes";
    // The length is right and only the last digit differs, so the tool cannot tell and the device
    // has to refuse: exit 1. The next row has a wrong length, which the tool finds by itself: exit
    // 2.
    QTest::newRow("wrong password") << QStringList{"--password", "abcd1235", "status"} << "" << none << 1
                                    << "the device at 127.0.0.1:%1 refused the password";
    QTest::newRow("not 8 characters") << QStringList{"--password", "abc", "status"} << "" << none << 2
                                      << "the device password has 8 characters, this one has 3; nothing was sent";
    // The device takes the command for a wrong password and answers "0".
    QTest::newRow("no password") << QStringList{"power", "on"} << "" << none << 1
                                 << "the device at 127.0.0.1:%1 did not confirm OpenDevice: its answer was not a reply "
                                    "to it (a device on a shared network wants --password first)";
    // That "0" is the start of a list head that never ends.
    QTest::newRow("no password, list") << QStringList{"list"} << "" << none << 3
                                       << "no complete answer to GetList from 127.0.0.1:%1 within 3 s (a device on a "
                                          "shared network wants --password first)";
}

// Starts a simulator with a password for every row, so no row profits from a password accepted in
// an earlier one.
void TestCliControl::password()
{
    QFETCH(QStringList, args);
    QFETCH(QString, envPassword);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    SimProcess shared;
    // An older device, too: its record has no firmware versions.
    QVERIFY(shared.start({QStringLiteral("--password"), QStringLiteral("abcd1234"), QStringLiteral("--old-device")}));
    QMap<QString, QString> env;
    if (!envPassword.isEmpty())
        env.insert(QStringLiteral("VELTRANE_PASSWORD"), envPassword);
    const CliRun r = runCli(shared.controlPort, shared.filePort, args, env, 15000, input);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    // `isNewDevice: false` and the missing `baseVersion` show that the record really came from
    // this older device. The trace confirms that the password was sent and taken, and not merely
    // skipped.
    if (exitCode == 0) {
        QCOMPARE(r.err, QString());
        QVERIFY(r.out.contains(QLatin1String("isNewDevice: false\n")));
        QVERIFY(!r.out.contains(QLatin1String("baseVersion")));
        QVERIFY(shared.takeTrace(QStringLiteral("accepted")).contains(QLatin1String("control <- password (8 bytes) accepted")));
    } else {
        QCOMPARE(r.err, QStringLiteral("veltrane-cli: %1\n").arg(err.arg(shared.controlPort)));
    }
    // `abcd` is the common start of the right and the wrong password in the table, so one search
    // covers both, and a shortened form of them too.
    QVERIFY(!shared.takeTrace().contains(QLatin1String("abcd")));
}

// Each row names the simulator's fault in `options` and the command that meets it in `args`. The
// exit status depends on the kind of fault: 3 when a complete answer never comes, 1 when one comes
// that cannot be used. The huge list head belongs to the second kind: its 2147483648 bytes are one
// more than a signed 32-bit integer holds, and the tool refuses the number instead of waiting for
// the bytes.
void TestCliControl::faults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    // Added to the messages where a missing password could be the cause. The rows without it
    // matter as much: there the hint would send the user the wrong way.
    const QString hint = QStringLiteral(" (a device on a shared network wants --password first)");
    // A first command's wrong answer may be a device that waits for its password.
    QTest::newRow("never answers the status")
        << QStringList{"--never-answer", "GetStatus"} << QStringList{"status"} << 3
        << "no complete answer to GetStatus from 127.0.0.1:%1 within 3 s" + hint;
    // Complete silence has its own wording and no hint: a device waiting for its password does
    // answer, as the password rows show.
    QTest::newRow("never answers a command") << QStringList{"--never-answer", "SetLight"} << QStringList{"light", "9"}
                                             << 3 << "no answer from 127.0.0.1:%1 within 3 s";
    QTest::newRow("wrong order byte")
        << QStringList{"--wrong-order", "SetLight"} << QStringList{"light", "9"} << 1
        << "the device at 127.0.0.1:%1 did not confirm SetLight: its answer was not a reply to it" + hint;
    // The client waits for the rest of a record that comes in pieces, until the read times out.
    QTest::newRow("short status") << QStringList{"--short-status"} << QStringList{"status"} << 3
                                  << "no complete answer to GetStatus from 127.0.0.1:%1 within 3 s" + hint;
    // Its header bytes were right: the password is not the cause.
    QTest::newRow("huge list head") << QStringList{"--huge-list-head"} << QStringList{"list"} << 1
                                    << "the play-list of the device at 127.0.0.1:%1 could not be read: the device "
                                       "announced a list of 2147483648 bytes, more than the 1 MiB a play-list may have";
    // The same fault as for SetLight, but the list is read by other rules, so the message speaks
    // of the play-list and not of a missing confirmation.
    QTest::newRow("wrong order byte for the list")
        << QStringList{"--wrong-order", "GetList"} << QStringList{"list"} << 1
        << "the play-list of the device at 127.0.0.1:%1 could not be read: the device's answer was not a play-list" +
               hint;
    // Once the list has come, or the password was taken, the password is not the cause.
    QTest::newRow("wrong order byte after the list")
        << QStringList{"--sample-playlist", "--wrong-order", "PlayIndex"} << QStringList{"play-index", "1"} << 1
        << "the device at 127.0.0.1:%1 did not confirm PlayIndex: its answer was not a reply to it";
    // An accepted password rules that cause out, so the message is the one for the wrong order
    // byte above without the hint. The row below does the same for the short status.
    QTest::newRow("wrong order byte after the password")
        << QStringList{"--password", "abcd1234", "--wrong-order", "SetLight"}
        << QStringList{"--password", "abcd1234", "light", "9"} << 1
        << "the device at 127.0.0.1:%1 did not confirm SetLight: its answer was not a reply to it";
    QTest::newRow("short status after the password")
        << QStringList{"--password", "abcd1234", "--short-status"} << QStringList{"--password", "abcd1234", "status"}
        << 3 << "no complete answer to GetStatus from 127.0.0.1:%1 within 3 s";
    // Head and length are in order here and only the text is at fault. The list is refused as a
    // whole, not shown with replacement characters.
    QTest::newRow("list not UTF-8")
        << QStringList{"--bad-utf8-list"} << QStringList{"list"} << 1
        << "the play-list of the device at 127.0.0.1:%1 could not be read: its text is not UTF-8";
}

// Every row gets its own simulator, because the faults are set by its start options.
void TestCliControl::faults()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    SimProcess faulty;
    QVERIFY(faulty.start(options));
    const CliRun r = runCli(faulty.controlPort, faulty.filePort, args, {}, 15000);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err, QStringLiteral("veltrane-cli: %1\n").arg(err.arg(faulty.controlPort)));
    // Nothing may be printed in front of the error, not even the part of a record that did arrive.
    QCOMPARE(r.out, QString());
}

// Needs a port where nothing listens, so that the connection is refused at once.
void TestCliControl::unreachable()
{
    quint16 port = 0;
    {
        // The system picks a free port for the probe, and the end of this block closes it again.
        // What is left is a number that was free a moment ago, which is better than a fixed one
        // that some program might use.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const CliRun r = runCli(port, port, {QStringLiteral("status")}, {}, 15000);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.err, QStringLiteral("veltrane-cli: cannot reach 127.0.0.1:%1: connection refused\n").arg(port));
}

void TestCliControl::wifiPasswordFromStandardInput_data()
{
    QTest::addColumn<QStringList>("options"); // before join-network Home -
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // Unlike in the other tables, a message here is the complete standard error, with the tool's
    // name and the line feed.
    QTest::addColumn<QString>("wire"); // the frame the device received; or the message

    // "-" keeps the Wi-Fi password out of the process list; the frame is the same as with the
    // password on the command line. Standard input is a pipe here: no prompt, nothing to echo.
    const QString frame8 = QStringLiteral("control <- 12 35 a4 12 04 08 48 6f 6d 65 +8 password bytes (Ap2Sta)");
    QTest::newRow("line feed") << QStringList() << QByteArray("pass1234\n") << 0 << frame8;
    QTest::newRow("CR LF") << QStringList() << QByteArray("pass1234\r\n") << 0 << frame8;
    QTest::newRow("no line end") << QStringList() << QByteArray("pass1234") << 0 << frame8;
    // What follows the first line must not become part of the password: the frame still has 8
    // password bytes.
    QTest::newRow("only the first line") << QStringList() << QByteArray("pass1234\nmore\n") << 0 << frame8;
    // The frame counts bytes, not characters: the seven letters have two umlauts of two bytes
    // each, which makes 9. The total grows from hex 12 to hex 13 with it.
    QTest::newRow("UTF-8") << QStringList() << QByteArray("p\xc3\xa4ss\xc3\xb6rd\n") << 0
                           << "control <- 13 35 a4 12 04 09 48 6f 6d 65 +9 password bytes (Ap2Sta)";
    // No password at all: refused as the window refuses it, before anything is sent.
    QTest::newRow("empty line") << QStringList() << QByteArray("\n") << 2
                                << "veltrane-cli: the network password is empty (usage: veltrane-cli join-network "
                                   "SSID PASSWORD)\n";
    // The device password's line comes first.
    QTest::newRow("after the device password")
        << QStringList{"--password", "-"} << QByteArray("abcd1234\npass1234\n") << 0 << frame8;
    // The message names `join-network` where the password rows name `--password -`, so the user
    // can tell which of the two lines was wrong.
    QTest::newRow("not UTF-8") << QStringList() << QByteArray("pass\xff\n") << 2
                               << "veltrane-cli: join-network: the line on standard input is not UTF-8\n";
}

void TestCliControl::wifiPasswordFromStandardInput()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, wire);
    SimProcess device;
    // A device that wants a password is started only for rows that hand one over. Its `abcd1234`
    // has to match the first input line of that row.
    QVERIFY(device.start(options.isEmpty() ? QStringList()
                                           : QStringList{QStringLiteral("--password"), QStringLiteral("abcd1234")}));
    const CliRun r =
        runCli(device.controlPort, device.filePort,
               options + QStringList{QStringLiteral("join-network"), QStringLiteral("Home"), QStringLiteral("-")}, {},
               15000, input);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    // For a failing row `wire` holds the message, so the check ends here and the trace is not
    // looked at.
    if (exitCode != 0) {
        QCOMPARE(r.err, wire);
        return;
    }
    QCOMPARE(r.err, QString());
    const QString trace = device.takeTrace(QStringLiteral("(Ap2Sta)"));
    QVERIFY2(trace.contains(wire), qPrintable(trace));
}

// The tests need an event loop for sockets and processes but no window, so this main creates a
// QCoreApplication and runs without a display. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliControl)
#include "tst_cli_control.moc"
