// The control client over real sockets: against the simulated device (every command, the
// password, the faults) and against a scripted device for the exact bytes of status records and
// list downloads.
#include "control/controlsocket.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "sim/simcontrolserver.h"
#include "sim/simlog.h"
#include "support/logcapture.h"
#include "support/socketqueues.h"
#include "support/statusrecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Every report, with the command in flight as the delegate saw it during the report.
struct Recorder : controlSocketDelegate
{
    // In order of arrival since the last clear(); tests compare the whole list, so an extra or
    // repeated report fails them as well.
    QList<qint64> events;
    // Entry i belongs to events[i]: -1 if the client was already idle when it reported, else the
    // type still in flight.
    QList<qint64> ins;
    // currentIns has to be read here, during the call. Read after the wait, it could no longer
    // show whether the client went idle before or after it reported.
    void delegateOfControlSocket(qint64 event) override
    {
        events << event;
        ins << controlSocket::shareInstance()->currentIns.load();
    }
    // Finds the event anywhere in the list, so one left from an earlier step satisfies a wait at
    // once. Call clear() before waiting for the same event a second time.
    bool has(qint64 event) const { return events.contains(event); }
    void clear()
    {
        events.clear();
        ins.clear();
    }
};

// A device that answers each 6-byte frame it receives with the next scripted answer (an empty
// answer: none), for bytes the simulator would never send. An answer in pieces goes out one piece
// at a time: the next once the client has read the one before and pieceGapMs have passed, so that
// the client reads each piece on its own however busy the machine is.
class ScriptedDevice
{
public:
    // Listens on a free port picked by the system (port 0), which the test reads from
    // server.serverPort(). The latest connection becomes the peer, and its bytes are cut into
    // frames, each using up one scripted answer.
    ScriptedDevice()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // The socket is a child of the server and goes with it, so this class doesn't delete
            // it.
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] {
                in += peer->readAll();
                // One read may hold half a frame or several, so bytes gather in `in` and leave it
                // 6 at a time. That length is fixed: a timer frame of 42 bytes would be taken for
                // 7 commands and use up 7 answers.
                while (in.size() >= 6) {
                    frames << in.left(6);
                    in.remove(0, 6);
                    // A frame takes an answer from one list only. Once the answers in pieces have
                    // run out, the whole ones follow, so a test can script a slow first reply and
                    // a plain second one.
                    if (!answersInPieces.isEmpty()) {
                        sendPieces(peer, answersInPieces.takeFirst(), 0);
                    } else if (!answers.isEmpty()) {
                        // Writing an empty array sends nothing but still removes the entry, which
                        // is how a script leaves one command unanswered.
                        peer->write(answers.takeFirst());
                    }
                }
            });
        });
    }
    // The first of `pieces`, once the client has read what went before; then the rest, in turn.
    void sendPieces(QPointer<QTcpSocket> p, QByteArrayList pieces, int polls)
    {
        // Ends the chain when the peer is gone, when nothing is left to send, or after 2000 polls
        // of 5 ms, about 10 s, so a client that stopped reading can't keep it going for ever.
        if (!p || pieces.isEmpty() || polls > 2000)
            return;
        if (!SocketQueues::taken(p)) {
            // A timer instead of a loop, since the client runs on the same event loop and could
            // not read while this function waited. With `p` as its context, the timer's call is
            // dropped if the socket is destroyed.
            QTimer::singleShot(5, p, [=, this] { sendPieces(p, pieces, polls + 1); });
            return;
        }
        p->write(pieces.takeFirst());
        // Hands the bytes to the system now and not at the next turn of the event loop, so that
        // the check before the following piece finds them in the socket's queues.
        p->flush();
        if (!pieces.isEmpty())
            QTimer::singleShot(pieceGapMs, p, [=, this] { sendPieces(p, pieces, 0); });
    }

    QTcpServer server;
    // Null until a client connects.
    QTcpSocket *peer = nullptr;
    QByteArray in;
    // The frames received, whether answered or not, so a test can count the commands that reached
    // the device.
    QList<QByteArray> frames;
    QList<QByteArrayList> answersInPieces; // taken before `answers`
    int pieceGapMs = 50;
    // Taken from the front, one per frame; when the list is empty, further frames get no answer.
    QList<QByteArray> answers;
};

// Reads a member of the simulator's state by name, so the command table can say as plain text what
// a command should change. An unknown name gives an invalid QVariant, which equals none of the
// expected values.
QVariant simField(const SimState &s, const QString &field)
{
    if (field == QLatin1String("running")) return s.running;
    if (field == QLatin1String("paused")) return s.paused;
    if (field == QLatin1String("playingIndex")) return s.playingIndex;
    // The cast gives the same type as the plain numbers 3, 2 and 0 in the table.
    if (field == QLatin1String("entries")) return int(s.playlist.size());
    if (field == QLatin1String("light")) return s.light;
    if (field == QLatin1String("volume")) return s.volume;
    if (field == QLatin1String("angle")) return s.angle;
    if (field == QLatin1String("bluetooth")) return s.bluetooth;
    if (field == QLatin1String("autoStart")) return s.autoStart;
    if (field == QLatin1String("breathLampOn")) return s.breathLampOn;
    if (field == QLatin1String("timerOpen")) return s.timerOpen;
    if (field == QLatin1String("openTime")) return s.openTime;
    if (field == QLatin1String("joinedSsid")) return s.joinedSsid;
    if (field == QLatin1String("apMode")) return s.apMode;
    return QVariant();
}

// The counterpart of simField, with one gap: "entries" can be read but not set. For such a row, as
// for an empty name, the state stays as it is, and the 3 entries expected before DeleteItem come
// from init().
void setSimField(SimState &s, const QString &field, const QVariant &v)
{
    if (field == QLatin1String("running")) s.running = v.toBool();
    else if (field == QLatin1String("paused")) s.paused = v.toBool();
    else if (field == QLatin1String("playingIndex")) s.playingIndex = v.toInt();
    else if (field == QLatin1String("light")) s.light = v.toInt();
    else if (field == QLatin1String("volume")) s.volume = v.toInt();
    else if (field == QLatin1String("angle")) s.angle = v.toInt();
    else if (field == QLatin1String("bluetooth")) s.bluetooth = v.toBool();
    else if (field == QLatin1String("autoStart")) s.autoStart = v.toBool();
    else if (field == QLatin1String("breathLampOn")) s.breathLampOn = v.toBool();
    else if (field == QLatin1String("timerOpen")) s.timerOpen = v.toBool();
    else if (field == QLatin1String("openTime")) s.openTime = v.toString();
    else if (field == QLatin1String("joinedSsid")) s.joinedSsid = v.toString();
    else if (field == QLatin1String("apMode")) s.apMode = v.toBool();
}

QList<SimEntry> threeEntries()
{
    return {{QStringLiteral("a.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")},
            {QStringLiteral("b.mp4"), QStringLiteral("2.0M"), QStringLiteral("3")},
            {QStringLiteral("c.mp4"), QStringLiteral("3.0M"), QStringLiteral("1")}};
}

// A file that can't be opened gives a text of its own, so a missing file isn't mistaken for an
// empty list, which is saved as a file of 0 bytes.
QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

} // namespace

// The client is a single instance that outlives each test, as does the Utils object holding its
// address and the decoded device state. init() therefore puts both back before every row and
// cleanup() takes the connection down after it. A usual test sets state and config, calls
// startSim() and connectClient(), sends, and then waits on the recorder; one that needs odd bytes
// connects to a ScriptedDevice instead.
class TestControlSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void singleInstance();
    void commands_data();
    void commands();
    void sendFailedBeforeReturn_data();
    void sendFailedBeforeReturn();
    void timerTextsOfWrongLength_data();
    void timerTextsOfWrongLength();
    void absentNetworkNameSendsNothing();
    void overlongNetworkSwitchRefused();
    void wrongOrderIsReplyError();
    void getListOnConnect();
    void unansweredCommand();
    void password_data();
    void password();
    void passwordFollowsTheNetwork_data();
    void passwordFollowsTheNetwork();
    void connectFailsAtOnce();
    void connectRefused();
    void disconnectEndsInDisconnected();
    void statusRecord_data();
    void statusRecord();
    void statusRecordInPieces_data();
    void statusRecordInPieces();
    void listDownload_data();
    void listDownload();
    void listBodyLeavesTheRestForTheNextRead();
    void listBodyCutShort();
    void simulatorFraming();
    void simulatorFaults_data();
    void simulatorFaults();

private:
    bool startSim();
    bool connectClient(quint16 port = 0);
    bool waitFor(qint64 event, int ms = 4000);
    bool simSaw(const QString &prefix) const;

    controlSocket *client = controlSocket::shareInstance();
    Recorder rec;
    // The simulator gets the addresses of state and config, so both are declared before sim:
    // members are destroyed in reverse order and the simulator goes first.
    SimState state;
    SimConfig config;
    std::unique_ptr<SimControlServer> sim;
    // What the simulator logged since init(). Searched for the frames that arrived, or to show
    // that none did.
    QStringList simLines;
};

// Runs once, ahead of the first init(), and so is the one place where the client can be seen
// before initSocket().
void TestControlSocket::initTestCase()
{
    SimLog::setQuiet(true);
    // Installed once for the whole run. The sink holds this object's address and appends to the
    // member list, which init() empties for each row.
    SimLog::installSink([this](const QString &line) { simLines << line; });
    // Before initSocket the client counts as busy.
    QCOMPARE(client->currentIns.load(), 0);
}

// The order matters: the defaults are restored before the loopback address is pinned, or they
// could undo it, and the recorder is emptied last, so that nothing from the set-up counts as a
// report of the test.
void TestControlSocket::init()
{
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    // 0 for now; startSim() or connectClient() puts in the port of the device in use.
    u->pinnedControlPort = 0;
    u->isDebug = false;
    client->initSocket();
    // If set, the client asks for the list as soon as it is connected, which would add a frame and
    // a report to every test. getListOnConnect() turns it on.
    client->IsGetlist = false;
    client->delegate = &rec;
    rec.clear();
    state = SimState();
    // Three entries, so rows 0 to 2 exist for the commands that take an index.
    state.playlist = threeEntries();
    config = SimConfig();
    simLines.clear();
}

// Detaches the recorder first, so the closing report of this connection isn't recorded, then
// disconnects, and drops the simulator last, while the state it points to still exists.
void TestControlSocket::cleanup()
{
    client->delegate = nullptr;
    if (!client->isDisconnected())
        client->disconnectFromServer();
    sim.reset();
}

// Starts the simulator on a free port and pins that port for the client. It is given pointers, not
// copies: a later change to config also reaches the running simulator, which simulatorFaults()
// uses to lift a fault.
bool TestControlSocket::startSim()
{
    sim = std::make_unique<SimControlServer>(&state, &config, nullptr);
    QString error;
    if (!sim->listen(QHostAddress::LocalHost, 0, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    Utils::shareInstance()->pinnedControlPort = sim->port();
    return true;
}

// Connects and waits for the outcome. A port of 0 keeps the one pinned before; any other replaces
// it.
bool TestControlSocket::connectClient(quint16 port)
{
    if (port)
        Utils::shareInstance()->pinnedControlPort = port;
    client->connectToServer();
    // Waiting for either event lets a refused connection return false at once instead of after 4
    // s. Both are looked up in the recorder, so a test that connects again must clear it first or
    // the old Connected would count.
    return QTest::qWaitFor([this] { return rec.has(Connected) || rec.has(Disconnected); }, 4000) && rec.has(Connected);
}

// Runs the event loop until the event is recorded, and returns true straight away if it already
// is. The default of 4 s is longer than the client's 3 s read time-out; tests that wait for a
// time-out to run its course pass more.
bool TestControlSocket::waitFor(qint64 event, int ms)
{
    return QTest::qWaitFor([this, event] { return rec.has(event); }, ms);
}

// Matches the start of a line, since the log adds the command's name after the bytes.
bool TestControlSocket::simSaw(const QString &prefix) const
{
    for (const QString &line : simLines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// init() has run by now, so the client has gone from the 0 seen in initTestCase() to -1, which is
// its idle value.
void TestControlSocket::singleInstance()
{
    QCOMPARE(controlSocket::shareInstance(), client);
    QVERIFY(!std::is_copy_constructible_v<controlSocket>);
    QCOMPARE(client->currentIns.load(), -1);
}

// One row per command. Each names a member of the simulator's state with its value before and
// after; the two differ, so a command that the device received but did not carry out is noticed.
void TestControlSocket::commands_data()
{
    QTest::addColumn<QString>("kind"); // command, timer, ap2sta, sta2ap
    QTest::addColumn<qint64>("type");
    QTest::addColumn<int>("data");
    QTest::addColumn<qint64>("event");
    QTest::addColumn<QByteArray>("wire"); // what the device received (the Wi-Fi password left out)
    // Empty for GetStatus and GetList, which change nothing; commands() then skips the comparison
    // of the state.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");

    // Fills the row of a plain command. The kinds with texts of their own are added by hand below.
    auto row = [](const char *name, qint64 type, int data, qint64 event, const char *hex, const char *field,
                  QVariant before, QVariant after) {
        QTest::newRow(name) << "command" << type << data << event << QByteArray::fromHex(hex) << field << before << after;
    };
    row("OpenDevice", OpenDevice, 0, DeviceOpened, "0535a4010000", "running", false, true);
    // Starts from a running device: from the default, not running, the row would pass even if the
    // command did nothing.
    row("CloseDevice", CloseDevice, 0, DeviceClosed, "0535a4020000", "running", true, false);
    row("ContinuePlay", ContinuePlay, 0, PlayContinued, "0535a4070000", "paused", true, false);
    row("PausePlay", PausePlay, 0, PlayPaused, "0535a4060000", "paused", false, true);
    row("PlayIndex 2", PlayIndex, 2, PlayStarted, "0535a4080002", "playingIndex", 0, 2);
    row("DeleteItem 1", DeleteItem, 1, ItemDeleted, "0535a4040001", "entries", 3, 2);
    row("ClearList", ClearList, 0, ListCleared, "0535a4050000", "entries", 3, 0);
    // 200 is c8. The data travels in the last two bytes, so SetAngle 300 below ends in 01 2c.
    row("SetLight 200", SetLight, 200, LightSet, "0535a40300c8", "light", 128, 200);
    row("SetVolume 7", SetVolume, 7, VolumeSet, "0535a4140007", "volume", 3, 7);
    row("SetAngle 300", SetAngle, 300, AngleSet, "0535a411012c", "angle", 0, 300);
    row("SetBlueTooth off", SetBlueTooth, 0, BlueToothSet, "0535a4160000", "bluetooth", true, false);
    row("SetBlueTooth on", SetBlueTooth, 1, BlueToothSet, "0535a4160001", "bluetooth", false, true);
    row("SetAutoStart on", SetAutoStart, 1, AutoStartSet, "0535a4170001", "autoStart", false, true);
    // The lamp's data is reversed: 0 turns it on, 1 turns it off.
    row("SetBreathLamp 0 = on", SetBreathLamp, 0, BreathLampSet, "0535a4150000", "breathLampOn", false, true);
    row("SetBreathLamp 1 = off", SetBreathLamp, 1, BreathLampSet, "0535a4150001", "breathLampOn", true, false);
    row("CloseTimer", CloseTimer, 0, TimerClosed, "0535a40e0000", "timerOpen", true, false);
    row("GetStatus", GetStatus, 0, StatusReceived, "0535a40a0000", "", QVariant(), QVariant());
    row("GetList", GetList, 0, ListUpdated, "0535a40b0000", "", QVariant(), QVariant());
    QTest::newRow("OpenTimer") << "timer" << qint64(OpenTimer) << 0 << qint64(TimerOpened)
                               << (QByteArray::fromHex("2935a40d130808") + "2024-05-06 07:08:09" + "06:15:00" + "22:30:00")
                               << "openTime" << QVariant("08:00:00") << QVariant("06:15:00");
    // The first byte is 12, or 18: 6 bytes in front, 4 of name and 8 of password. The bytes listed
    // stop after the name because the simulator's log leaves the password out, though the length
    // still counts it.
    QTest::newRow("Ap2Sta") << "ap2sta" << qint64(Ap2Sta) << 0 << qint64(Ap2StaDone)
                            << (QByteArray::fromHex("1235a4120408") + "Home") << "joinedSsid" << QVariant("")
                            << QVariant("Home");
    // apMode starts false, which puts the device on a shared network; commands() must then give
    // the password before this command is taken.
    QTest::newRow("Sta2Ap") << "sta2ap" << qint64(Sta2Ap) << 0 << qint64(Sta2ApDone) << QByteArray::fromHex("0535a4180000")
                            << "apMode" << QVariant(false) << QVariant(true);
}

void TestControlSocket::commands()
{
    QFETCH(QString, kind);
    QFETCH(qint64, type);
    QFETCH(int, data);
    QFETCH(qint64, event);
    QFETCH(QByteArray, wire);
    QFETCH(QString, field);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);

    // Has to come before the connection, because the starting mode decides whether the device asks
    // for a password.
    setSimField(state, field, before);
    QVERIFY(startSim());
    QVERIFY(connectClient());
    // A device on a shared network takes nothing before its password.
    QList<qint64> expected{Connected};
    // Uses the default device password. Its acceptance joins the expected list, so the comparison
    // further down still covers everything reported since the connection.
    if (!state.apMode) {
        client->changeToNetWork(config.devicePassword.toUtf8());
        QVERIFY(waitFor(PasswordAccepted));
        expected << PasswordAccepted;
    }
    expected << event;
    // Opened after the password step, so the log lines found below belong to the command under
    // test.
    LogCapture log;
    if (kind == QLatin1String("timer"))
        client->sendTimer(QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("06:15:00"), QStringLiteral("22:30:00"));
    else if (kind == QLatin1String("ap2sta"))
        client->sendAp2Sta(QStringLiteral("Home"), QStringLiteral("pass1234"));
    else if (kind == QLatin1String("sta2ap"))
        client->setSta2Ap();
    else
        client->sendControlWithType(type, qint16(data));
    // In flight until the reply is in.
    QCOMPARE(client->currentIns.load(), type);
    // The send has returned before the reply is handled; the wait runs the event loop that brings
    // it in.
    QVERIFY(waitFor(event));

    // The full list, not just the last entry: one command must lead to one report.
    QCOMPARE(rec.events, expected);
    QCOMPARE(rec.ins.last(), -1); // idle before the report, so the delegate may send the next
    QCOMPARE(client->currentIns.load(), -1);
    // Compares what reached the device, so a frame that was built well but sent wrongly, or not at
    // all, fails here. The whole trace is printed on failure.
    QVERIFY2(simSaw(QStringLiteral("control <- ") + SimLog::hex(wire)), qPrintable(simLines.join('\n')));
    if (!field.isEmpty())
        QCOMPARE(simField(state, field), after);
    QVERIFY(log.contains(QStringLiteral("成功发送数据")));
    QVERIFY(log.contains(QStringLiteral("成功接收数据")));
    // A downloaded list is kept twice, as text in the client and as raw bytes in a file, and both
    // must match the simulator's list.
    if (type == GetList) {
        QVERIFY(log.contains(QStringLiteral("获取列表信息")));
        QCOMPARE(client->fileListContent, QString::fromUtf8(state.playlistText()));
        QCOMPARE(fileContent(Utils::shareInstance()->fileListPath), state.playlistText());
    }
    if (type == GetStatus)
        QCOMPARE(client->recvData.size(), 46);
    QVERIFY(!client->isDisconnected());
}

// One row for each way of sending, as each has to refuse by itself when there is no connection.
void TestControlSocket::sendFailedBeforeReturn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("command") << "command";
    QTest::newRow("timer") << "timer";
    QTest::newRow("network switch") << "ap2sta";
    QTest::newRow("Sta2Ap") << "sta2ap";
    QTest::newRow("device password") << "password";
}

void TestControlSocket::sendFailedBeforeReturn()
{
    QFETCH(QString, kind);
    LogCapture log;
    // No device was started and init() leaves the client unconnected; without this the test could
    // pass for another reason.
    QVERIFY(client->isDisconnected());
    if (kind == QLatin1String("timer"))
        client->sendTimer(QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("08:00:00"), QStringLiteral("22:30:00"));
    else if (kind == QLatin1String("ap2sta"))
        client->sendAp2Sta(QStringLiteral("Home"), QStringLiteral("pass1234"));
    else if (kind == QLatin1String("sta2ap"))
        client->setSta2Ap();
    else if (kind == QLatin1String("password"))
        client->changeToNetWork("abcd1234");
    else
        client->sendControlWithType(OpenDevice, 0);
    // Reported on the caller's own stack, before the send returned.
    QCOMPARE(rec.events, QList<qint64>{SendFailed});
    // The client was idle again when it reported, so a delegate may act on the failure during the
    // call.
    QCOMPARE(rec.ins, QList<qint64>{-1});
    QCOMPARE(client->currentIns.load(), -1);
    QVERIFY(log.contains(QStringLiteral("网络未连接，无法发送数据")));
    // Guards the device password against showing up in the log of a failed send. It matters in the
    // row that sends abcd1234; for the others it holds anyway.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("abcd1234")), qPrintable(line));
}

// Each row gets one of the three texts wrong and expects the log to give all three byte counts in
// the order clock, on, off, so the wrong one can be told from the message.
void TestControlSocket::timerTextsOfWrongLength_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("clock of 18") << "2024-05-06 7:08:09" << "08:00:00" << "22:30:00"
                                 << "The timer texts have 18, 8 and 8 bytes, not 19, 8 and 8; nothing is sent";
    QTest::newRow("on time of 7") << "2024-05-06 07:08:09" << "8:00:00" << "22:30:00"
                                  << "The timer texts have 19, 7 and 8 bytes, not 19, 8 and 8; nothing is sent";
    // Eight characters, but 7 + 2 = 9 bytes: the count is made after the encoding to UTF-8.
    QTest::newRow("off time of 9 UTF-8 bytes") << "2024-05-06 07:08:09" << "08:00:00" << QStringLiteral("22:30:0\u00e9")
                                               << "The timer texts have 19, 8 and 9 bytes, not 19, 8 and 8; nothing is sent";
}

void TestControlSocket::timerTextsOfWrongLength()
{
    QFETCH(QString, clock);
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(QString, logLine);
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    client->sendTimer(clock, on, off);
    // Refused before anything is written, while connected.
    QCOMPARE(rec.events, (QList<qint64>{Connected, SendFailed}));
    QCOMPARE(rec.ins.last(), -1);
    QCOMPARE(client->currentIns.load(), -1);
    QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
    // That nothing was sent can't be waited for as an event, so the simulator gets 100 ms in which
    // a stray frame would show up.
    QTest::qWait(100);
    QVERIFY(!simSaw(QStringLiteral("control <- ")));
    // A refused text is the caller's error and not the line's: the connection has to survive it.
    QVERIFY(!client->isDisconnected());
    QVERIFY(!state.timerOpen);
}

// A null name or a null password is logged and dropped without any report, not even SendFailed.
// This differs from the other refusals, so a caller must not wait for an event here.
void TestControlSocket::absentNetworkNameSendsNothing()
{
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    client->sendAp2Sta(QString(), QStringLiteral("pass1234"));
    client->sendAp2Sta(QStringLiteral("Home"), QString());
    // Two calls, two lines: each missing text is noticed on its own, with the other one present.
    QCOMPARE(log.count(QStringLiteral("wifi名称和密码为空")), 2);
    QTest::qWait(100);
    // Looked at after the wait, so a report that came late would be caught too.
    QCOMPARE(rec.events, QList<qint64>{Connected});
    QCOMPARE(client->currentIns.load(), -1);
    QVERIFY(!simSaw(QStringLiteral("control <- ")));
}

// Checks the length limit of the network switch through the client, on both sides: 200 + 50 bytes
// are refused before anything is written, 200 + 49 reach the device whole.
void TestControlSocket::overlongNetworkSwitchRefused()
{
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    // 200 + 50 bytes: byte 0 of the frame could not hold 256.
    client->sendAp2Sta(QString(200, QLatin1Char('n')), QString(50, QLatin1Char('p')));
    QCOMPARE(rec.events, (QList<qint64>{Connected, SendFailed}));
    QCOMPARE(rec.ins.last(), -1);
    QCOMPARE(client->currentIns.load(), -1);
    // The message gives the size of name and password together, 250, and the most that fits, 249:
    // 255 less the 6 bytes in front.
    QVERIFY(log.contains(QStringLiteral("wifi名称和密码过长:250字节,最多249字节")));
    QTest::qWait(100);
    QVERIFY(!simSaw(QStringLiteral("control <- ")));
    QVERIFY(!client->isDisconnected());
    // 249 bytes still go.
    rec.clear();
    client->sendAp2Sta(QString(200, QLatin1Char('n')), QString(49, QLatin1Char('p')));
    QVERIFY(waitFor(Ap2StaDone));
    // Name and password are compared as the device split them, which shows that the two length
    // bytes were right at the limit.
    QCOMPARE(state.joinedSsid, QString(200, QLatin1Char('n')));
    QCOMPARE(state.joinedPassword, QString(49, QLatin1Char('p')));
}

// The simulator is told to answer PlayIndex with another order byte. The client has to report the
// mismatch and be idle afterwards, so that one bad reply doesn't block later commands.
void TestControlSocket::wrongOrderIsReplyError()
{
    config.wrongOrder = {QStringLiteral("PlayIndex")};
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    client->sendControlWithType(PlayIndex, 1);
    QVERIFY(waitFor(ReplyError));
    QCOMPARE(rec.ins.last(), -1);
    QVERIFY(log.contains(QStringLiteral("返回数据错误")));
    // The connection stays up and the next command goes through.
    client->sendControlWithType(OpenDevice, 0);
    QVERIFY(waitFor(DeviceOpened));
    // OpenDevice isn't in the fault list, so its reply is a good one; no second ReplyError may
    // appear.
    QCOMPARE(rec.events, (QList<qint64>{Connected, ReplyError, DeviceOpened}));
}

void TestControlSocket::getListOnConnect()
{
    QVERIFY(startSim());
    // Must be set before the connection is made: the request goes out as part of connecting, with
    // no send in this test.
    client->IsGetlist = true;
    QVERIFY(connectClient());
    QVERIFY(waitFor(ListUpdated));
    // Connected is reported first, so a delegate hears of the connection before any list.
    QCOMPARE(rec.events, (QList<qint64>{Connected, ListUpdated}));
    QVERIFY(simSaw(QStringLiteral("control <- 05 35 a4 0b 00 00 (GetList)")));
    QCOMPARE(client->fileListContent, QString::fromUtf8(state.playlistText()));
}

// A command without a reply ends the connection once the client's read time-out is over: first
// ReadTimeout, then Disconnected.
void TestControlSocket::unansweredCommand()
{
    config.neverAnswer = {QStringLiteral("18")};
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    client->sendControlWithType(PlayIndex, 0);
    // 6 s leaves room for the 3 s time-out and the closing after it.
    QVERIFY(waitFor(Disconnected, 6000));
    QCOMPARE(rec.events, (QList<qint64>{Connected, ReadTimeout, Disconnected}));
    // During the Disconnected report the unanswered command is still visible.
    QCOMPARE(rec.ins.last(), qint64(PlayIndex));
    // Idle again once the reports are over, so the command that failed doesn't block the next
    // connection.
    QCOMPARE(client->currentIns.load(), -1);
    const QStringList lines = log.lines();
    const qsizetype timeoutAt = lines.indexOf(QStringLiteral("读取数据超时"));
    QVERIFY(timeoutAt >= 0);
    // The log has to show the cause before its effect. indexOf compares whole lines and gives -1
    // for a missing one, so this also fails if the second line isn't there.
    QVERIFY(lines.indexOf(QStringLiteral("与服务器断开")) > timeoutAt);
    QVERIFY(client->isDisconnected());
}

void TestControlSocket::password_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("event");
    QTest::addColumn<QString>("logLine");
    // What OpenDevice brings after the attempt. This tells whether the device really let the
    // client in, and not just what the client made of the reply.
    QTest::addColumn<qint64>("nextCommandEvent");
    QTest::newRow("accepted") << "abcd1234" << qint64(PasswordAccepted) << "转换成功" << qint64(DeviceOpened);
    // A refused device keeps waiting for the password: the command gets "0", not a reply.
    QTest::newRow("refused") << "abcd1235" << qint64(PasswordRejected) << "转换失败" << qint64(ReplyError);
}

void TestControlSocket::password()
{
    QFETCH(QString, typed);
    QFETCH(qint64, event);
    QFETCH(QString, logLine);
    QFETCH(qint64, nextCommandEvent);
    // A start password puts the simulated device on a shared network, where it asks before taking
    // commands.
    config.password = QStringLiteral("abcd1234");
    QVERIFY(startSim());
    QVERIFY(connectClient());
    LogCapture log;
    client->changeToNetWork(typed.toUtf8());
    // A password counts as a command in flight, like the others, until its answer is in.
    QCOMPARE(client->currentIns.load(), qint64(Password));
    QVERIFY(waitFor(event));
    QCOMPARE(rec.ins.last(), -1);
    QVERIFY(log.contains(logLine));
    // A wrong password doesn't cost the connection, so the user can try another on it.
    QVERIFY(!client->isDisconnected());
    client->sendControlWithType(OpenDevice, 0);
    QVERIFY(waitFor(nextCommandEvent));

    // Every connection asks anew.
    client->disconnectFromServer();
    // Without this the old Connected would satisfy connectClient(), and in the refused row the old
    // ReplyError would satisfy the last wait.
    rec.clear();
    QVERIFY(connectClient());
    client->sendControlWithType(OpenDevice, 0);
    // Expected in both rows: a password accepted on the last connection doesn't count for this
    // one.
    QVERIFY(waitFor(ReplyError));
}

// Which password a new connection needs depends on the network the device ended up in: none on its
// own access point, and on a shared network the start password if one was given, else the device
// password.
void TestControlSocket::passwordFollowsTheNetwork_data()
{
    QTest::addColumn<QString>("startPassword");  // --password: it starts on a shared network
    QTest::addColumn<QString>("devicePassword"); // --device-password; empty: the default
    QTest::addColumn<QStringList>("moves");      // network changes, each on a connection of its own
    QTest::addColumn<QString>("asked");          // the password a new connection then needs; empty: none
    QTest::newRow("own access point") << "" << "" << QStringList() << "";
    // The default device password; the client isn't told of it, the test just expects it.
    QTest::newRow("after Ap2Sta") << "" << "" << QStringList{"ap2sta"} << "12345678";
    QTest::newRow("after Ap2Sta, --device-password") << "" << "pw345678" << QStringList{"ap2sta"} << "pw345678";
    QTest::newRow("after Ap2Sta and Sta2Ap") << "" << "" << QStringList{"ap2sta", "sta2ap"} << "";
    QTest::newRow("started with --password") << "abcd1234" << "" << QStringList() << "abcd1234";
    QTest::newRow("--password, after Sta2Ap") << "abcd1234" << "" << QStringList{"sta2ap"} << "";
    // Leaving the shared network and joining one again doesn't make the device forget its start
    // password: it still wins over pw345678.
    QTest::newRow("--password over --device-password")
        << "abcd1234" << "pw345678" << QStringList{"sta2ap", "ap2sta"} << "abcd1234";
}

void TestControlSocket::passwordFollowsTheNetwork()
{
    QFETCH(QString, startPassword);
    QFETCH(QString, devicePassword);
    QFETCH(QStringList, moves);
    QFETCH(QString, asked);
    config.password = startPassword;
    // An empty column leaves the default of SimConfig in place instead of setting an empty
    // password.
    if (!devicePassword.isEmpty())
        config.devicePassword = devicePassword;
    QVERIFY(startSim());
    // Gives each move a fresh connection with a clean recorder, so that has() can't find the
    // events of the move before. It reads the current state when called, so it also serves as the
    // first connect.
    auto reconnect = [this] {
        if (!client->isDisconnected())
            client->disconnectFromServer();
        rec.clear();
        return connectClient();
    };
    for (const QString &move : moves) {
        QVERIFY(reconnect());
        // On a shared network the device has to let this connection in before it will take the
        // move.
        if (!state.apMode) {
            client->changeToNetWork(config.sharedNetworkPassword().toUtf8());
            QVERIFY(waitFor(PasswordAccepted));
        }
        if (move == QLatin1String("ap2sta"))
            client->sendAp2Sta(QStringLiteral("Home"), QStringLiteral("pass1234"));
        else
            client->setSta2Ap();
        QVERIFY(waitFor(move == QLatin1String("ap2sta") ? Ap2StaDone : Sta2ApDone));
        // The connection that made the move stays in.
        client->sendControlWithType(OpenDevice, 0);
        // No password is sent between the move and this command, so a device that began to ask in
        // the middle of a connection would fail here.
        QVERIFY(waitFor(DeviceOpened));
    }
    // Counted before the last connection, because the moves may have used attempts of their own.
    const int attempts = sim->passwordAttempts();
    QVERIFY(reconnect());
    client->sendControlWithType(OpenDevice, 0);
    if (asked.isEmpty()) {
        QVERIFY(waitFor(DeviceOpened));
        // The command went straight through and was never held against a password.
        QCOMPARE(sim->passwordAttempts(), attempts);
        return;
    }
    // The command is taken for a wrong password; the right one opens the connection.
    QVERIFY(waitFor(ReplyError));
    // The 6 bytes of OpenDevice were themselves counted as one try.
    QCOMPARE(sim->passwordAttempts(), attempts + 1);
    client->changeToNetWork(asked.toUtf8());
    QVERIFY(waitFor(PasswordAccepted));
    client->sendControlWithType(OpenDevice, 0);
    QVERIFY(waitFor(DeviceOpened));
}

// With neither a pinned nor a found address there is no host to try. The report has to come during
// the call, so the test checks the recorder without running the event loop.
void TestControlSocket::connectFailsAtOnce()
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP.clear();
    u->deviceInfo.deviceIP.clear();
    LogCapture log;
    client->connectToServer();
    // Heard at once: nobody waits for an attempt that never started.
    QCOMPARE(rec.events, QList<qint64>{Disconnected});
    QVERIFY(log.contains(QStringLiteral("连接服务器失败")));
    QVERIFY(client->isDisconnected());
    QCOMPARE(client->currentIns.load(), -1);
    // The reason is kept in the client, since the event itself carries no text.
    QVERIFY(!client->disconnectError.isEmpty());
}

// The port is one that a server has just given up, so the attempt goes to a real address where
// nobody listens.
void TestControlSocket::connectRefused()
{
    quint16 port = 0;
    {
        // The inner block closes this server again; what is kept is the number of a port that was
        // free a moment ago.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    LogCapture log;
    // Comes back when Disconnected is reported, not at the end of the 4 s.
    QVERIFY(!connectClient(port));
    QCOMPARE(rec.events, QList<qint64>{Disconnected});
    QVERIFY(log.contains(QStringLiteral("重新连接:127.0.0.1,port:%1").arg(port)));
    QVERIFY(log.contains(QStringLiteral("与服务器断开")));
    // Compared without regard to case and by one word, as the rest of the system's message may
    // differ.
    QVERIFY2(client->disconnectError.contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(client->disconnectError));
}

// Walks through a whole connection and repeats both steps. A second connect or disconnect is just
// logged; it gives no report, so the delegate hears of each change once.
void TestControlSocket::disconnectEndsInDisconnected()
{
    QVERIFY(startSim());
    LogCapture log;
    QVERIFY(connectClient());
    QVERIFY(log.contains(QStringLiteral("成功连接到服务器:127.0.0.1:%1").arg(sim->port())));
    QCOMPARE(client->IP, QStringLiteral("127.0.0.1"));
    QCOMPARE(client->port, sim->port());
    // In seconds. The waits in the time-out tests are chosen around this value.
    QCOMPARE(client->timeout, 3);
    client->connectToServer();
    QVERIFY(log.contains(QStringLiteral("已经连接")));
    client->disconnectFromServer();
    // Checked without an event loop in between: the disconnect has reported by the time it
    // returns. The second connect added nothing.
    QCOMPARE(rec.events, (QList<qint64>{Connected, Disconnected}));
    QVERIFY(client->isDisconnected());
    QVERIFY(log.contains(QStringLiteral("与服务器断开")));
    client->disconnectFromServer();
    QVERIFY(log.contains(QStringLiteral("已经断开连接")));
    QCOMPARE(rec.events.size(), 2);
}

// One record feeds two readers, the flags in Utils and the DeviceStatus object, and they don't
// judge alike. The rows pin down where they agree and where they part, so a change to one can't
// quietly shift the other.
void TestControlSocket::statusRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<qint64>("event");
    QTest::addColumn<bool>("running");     // Utils::IsDeviceRunning
    QTest::addColumn<bool>("newType");     // Utils::IsNewDeviceType
    QTest::addColumn<bool>("haveVersion"); // Utils::isHaveVersion
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("storage");
    // Kept apart from the column `running`, because a display byte of 2 counts as running for
    // Utils but not for the record.
    QTest::addColumn<bool>("recordRunning"); // DeviceStatus::isRunning
    QTest::addColumn<bool>("recordNew");     // DeviceStatus::isNewDevice

    // Before each row: not running, newer device with versions 9.9 / 9.9, storage "old".
    const QByteArray r = statusRecord46();
    // The full case: the four numbers past byte 42 turn 9.9/9.9 into 1.2/3.4, and the storage text
    // is replaced.
    QTest::newRow("46 bytes, newer") << r << qint64(StatusReceived) << true << true << true << "1.2/3.4" << "4096M" << true << true;
    QTest::newRow("42 bytes, newer: no versions")
        << r.left(42) << qint64(StatusReceived) << true << true << false << "9.9/9.9" << "4096M" << true << true;
    // An older device has no versions: the flag goes, so the last device's are not shown as its own.
    QTest::newRow("42 bytes, generation 0: no versions")
        << patched(r.left(42), {{4, 0}}) << qint64(StatusReceived) << true << false << false << "9.9/9.9" << "4096M" << true << false;
    // Length alone doesn't decide: the version bytes are there, but a device of generation 1 isn't
    // a newer one, so they are left unread and the old numbers stay with the flag off.
    QTest::newRow("46 bytes, generation 1: no versions")
        << patched(r, {{4, 1}}) << qint64(StatusReceived) << true << false << false << "9.9/9.9" << "4096M" << true << false;
    // Byte 4 set to 2 is enough for Utils to call the device newer and to take its versions, while
    // DeviceStatus doesn't call it new.
    QTest::newRow("generation 2: newer type, record not")
        << patched(r, {{4, 2}}) << qint64(StatusReceived) << true << true << true << "1.2/3.4" << "4096M" << true << false;
    // Byte 3 set to 2 is where the two readers part on running; with 0, in the next row, both say
    // no.
    QTest::newRow("display byte 2: running, record not")
        << patched(r, {{3, 2}}) << qint64(StatusReceived) << true << true << true << "1.2/3.4" << "4096M" << false << true;
    QTest::newRow("display byte 0") << patched(r, {{3, 0}}) << qint64(StatusReceived) << false << true << true << "1.2/3.4"
                                    << "4096M" << false << true;
    // Never applied: the last good record stays.
    QTest::newRow("time texts past the end")
        << patched(r, {{18, 20}, {19, 20}}) << qint64(ReplyError) << false << true << true << "9.9/9.9" << "old" << false << false;
}

void TestControlSocket::statusRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(qint64, event);
    QFETCH(bool, running);
    QFETCH(bool, newType);
    QFETCH(bool, haveVersion);
    QFETCH(QString, versions);
    QFETCH(QString, storage);
    QFETCH(bool, recordRunning);
    QFETCH(bool, recordNew);

    Utils *u = Utils::shareInstance();
    // Each start value can be told from what a good record would bring, so a field that was
    // skipped and one that was written don't look the same afterwards.
    u->IsDeviceRunning = false;
    u->IsNewDeviceType = true;
    u->isHaveVersion = true;
    u->BaseVersion0 = u->BaseVersion1 = u->CoreVersion0 = u->CoreVersion1 = 9;
    u->setDeviceStorage(QStringLiteral("old"));
    // Kept to compare by address: a taken record puts a new object in place, while a refused one
    // leaves this very object.
    const auto previous = std::make_shared<const DeviceStatus>();
    u->setDeviceStatus(previous);
    client->recvData.clear();

    ScriptedDevice device;
    device.answers = {record};
    // The port is passed in because startSim(), which would pin one, isn't used here.
    QVERIFY(connectClient(device.server.serverPort()));
    client->sendControlWithType(GetStatus, 0);
    QVERIFY(waitFor(event));
    QCOMPARE(rec.ins.last(), -1);
    QCOMPARE(bool(u->IsDeviceRunning), running);
    QCOMPARE(bool(u->IsNewDeviceType), newType);
    QCOMPARE(bool(u->isHaveVersion), haveVersion);
    // The four numbers are joined into one text, so a row states them together and a failure shows
    // them all.
    QCOMPARE(QStringLiteral("%1.%2/%3.%4").arg(u->BaseVersion0.load()).arg(u->BaseVersion1.load()).arg(u->CoreVersion0.load()).arg(u->CoreVersion1.load()),
             versions);
    QCOMPARE(u->deviceStorage(), storage);
    const auto status = u->deviceStatus();
    QCOMPARE(status->isRunning, recordRunning);
    QCOMPARE(status->isNewDevice, recordNew);
    if (event == StatusReceived) {
        // A new object and not the old one changed: whoever still holds the previous status keeps
        // it as it was.
        QVERIFY(status != previous);
        QCOMPARE(client->recvData, record);
    } else {
        // A record that fails the check leaves no trace: same status object and no raw bytes kept.
        // The connection also stays up.
        QCOMPARE(status, previous);
        QVERIFY(client->recvData.isEmpty());
        QVERIFY(!client->isDisconnected());
    }
}

// TCP may deliver a record in any number of parts, so the client has to collect them. None of the
// 46-byte rows is cut between 42 and 45 bytes, because a part of that length already counts as a
// whole record.
void TestControlSocket::statusRecordInPieces_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<qint64>("event");
    QTest::addColumn<int>("recordSize"); // 0: no record taken

    const QByteArray r = statusRecord46();
    QTest::newRow("after the first byte") << QByteArrayList{r.left(1), r.mid(1)} << 50 << qint64(StatusReceived) << 46;
    // Byte 24 lies inside the first time text, which starts at 20, so both lengths are known while
    // the texts are still short.
    QTest::newRow("in the time texts") << QByteArrayList{r.left(24), r.mid(24)} << 50 << qint64(StatusReceived) << 46;
    QTest::newRow("one byte short of 42") << QByteArrayList{r.left(41), r.mid(41)} << 50 << qint64(StatusReceived) << 46;
    // 5 + 30 + 11 bytes: two incomplete states have to be passed before the record is whole.
    QTest::newRow("three pieces") << QByteArrayList{r.left(5), r.mid(5, 30), r.mid(35)} << 50 << qint64(StatusReceived) << 46;
    QTest::newRow("older record of 42") << QByteArrayList{r.left(30), r.mid(30, 12)} << 50 << qint64(StatusReceived) << 42;
    // A piece every 2 s, the last at 8 s: the read's 3 s run from its start, not from each piece.
    QTest::newRow("dribbled past the time-out")
        << QByteArrayList{r.left(10), r.mid(10, 10), r.mid(20, 10), r.mid(30, 10), r.mid(40)} << 2000
        << qint64(Disconnected) << 0;
}

void TestControlSocket::statusRecordInPieces()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    QFETCH(qint64, event);
    QFETCH(int, recordSize);

    Utils *u = Utils::shareInstance();
    // Off at the start, so the check below sees that the 46-byte record turns it on and the
    // 42-byte one leaves it off.
    u->isHaveVersion = false;
    u->BaseVersion0 = u->BaseVersion1 = u->CoreVersion0 = u->CoreVersion1 = 9;
    const auto previous = std::make_shared<const DeviceStatus>();
    u->setDeviceStatus(previous);
    client->recvData.clear();

    ScriptedDevice device;
    device.pieceGapMs = gapMs;
    device.answersInPieces = {pieces};
    // For the second frame, OpenDevice. The first frame uses up the entry in answersInPieces and
    // doesn't touch this list.
    device.answers = {QByteArray::fromHex("35a40100")};
    QVERIFY(connectClient(device.server.serverPort()));
    QElapsedTimer clock;
    // Started just before the send, since the time-out is measured from the start of the read.
    clock.start();
    client->sendControlWithType(GetStatus, 0);
    // Long enough for the 3 s time-out, but ended before the last piece of the slow row would come
    // at 8 s.
    QVERIFY(waitFor(event, 7500));
    if (!recordSize) {
        QCOMPARE(rec.events, (QList<qint64>{Connected, ReadTimeout, Disconnected}));
        // Not before the 3 s (a timer may be 5 % early), and long before the record was complete:
        // a longer time-out would have read it whole.
        QVERIFY2(clock.elapsed() >= 2800 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
        // Up to 40 bytes may have been sent by the slow device, and none of them may show in the
        // status or in recvData.
        QCOMPARE(u->deviceStatus(), previous);
        QVERIFY(client->recvData.isEmpty());
        return;
    }
    // Decoded once, whole.
    QCOMPARE(rec.events, (QList<qint64>{Connected, StatusReceived}));
    // The parts in their order, with nothing lost or doubled where they meet.
    QCOMPARE(client->recvData, pieces.join());
    QCOMPARE(client->recvData.size(), recordSize);
    QCOMPARE(u->deviceStatus()->volumeNum, 3);
    QCOMPARE(bool(u->isHaveVersion), recordSize == 46);
    // 1 comes from the version bytes of the long record; 9 is the start value, which the short one
    // has to leave alone.
    QCOMPARE(u->BaseVersion0.load(), recordSize == 46 ? 1 : 9);
    // Nothing of the record is left over for the reply to the next command.
    client->sendControlWithType(OpenDevice, 0);
    QVERIFY(waitFor(DeviceOpened));
    // Bytes left behind would be read as the answer to OpenDevice and give a ReplyError in this
    // list.
    QCOMPARE(rec.events, (QList<qint64>{Connected, StatusReceived, DeviceOpened}));
}

// Each row is the raw answer to GetList, a head and a body, with what the client should hold in
// memory and in the file afterwards. Both start as "old", so a refused download can be told from
// an empty list.
void TestControlSocket::listDownload_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("event");
    // A column of its own, because a null and an empty QString compare equal: null is text that
    // could not be decoded, empty a list without entries.
    QTest::addColumn<bool>("contentNull");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("file");

    // Each row has 15 bytes with its line end, 30 in all, which is the 1e in the head of the next
    // but one line.
    const QByteArray body = "a.mp4,1.0M,1,\r\nb.mp4,2.0M,3,\r\n";
    QTest::newRow("empty list") << QByteArray::fromHex("35a40b00000000") << qint64(ListUpdated) << false << "" << QByteArray("");
    QTest::newRow("two entries") << (QByteArray::fromHex("35a40b0000001e") + body) << qint64(ListUpdated) << false
                                 << QString::fromUtf8(body) << body;
    QTest::newRow("non-ASCII names") << (QByteArray::fromHex("35a40b0000000e") + "ä.mp4,1M,1,\r\n") << qint64(ListUpdated)
                                     << false << QStringLiteral("ä.mp4,1M,1,\r\n") << QByteArray("ä.mp4,1M,1,\r\n");
    // Left alone: the previous text and file stay.
    QTest::newRow("wrong head") << QByteArray::fromHex("35a40a00000005") << qint64(ReplyError) << false << "old" << QByteArray("old");
    // Just a head, with a length of 2^31. The client has to refuse on the number alone, as no body
    // follows.
    QTest::newRow("huge head") << QByteArray::fromHex("35a40b80000000") << qint64(ReplyError) << false << "old" << QByteArray("old");
    // No real list comes near 1 MiB: refused, nothing saved, and its body read past without being
    // kept, so that the connection stays usable.
    QTest::newRow("1 MiB + 1") << (QByteArray::fromHex("35a40b00100001") + QByteArray((1 << 20) + 1, 'x'))
                               << qint64(ReplyError) << false << "old" << QByteArray("old");
    // Two bytes short of the bound, so that the line end added below makes it exactly 1 MiB, the
    // longest list accepted.
    const QByteArray mib((1 << 20) - 2, 'x');
    QTest::newRow("1 MiB") << (QByteArray::fromHex("35a40b00100000") + mib + "\r\n") << qint64(ListUpdated) << false
                           << QString::fromLatin1(mib + "\r\n") << (mib + "\r\n");
    // c3 opens a 2-byte character, but 28 can't continue it. The text becomes null, while the file
    // keeps the 3 bytes as they came and the download still counts as done.
    QTest::newRow("not UTF-8") << QByteArray::fromHex("35a40b00000003 61c328") << qint64(ListUpdated) << true << QString()
                               << QByteArray::fromHex("61c328");
}

void TestControlSocket::listDownload()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, event);
    QFETCH(bool, contentNull);
    QFETCH(QString, content);
    QFETCH(QByteArray, file);

    Utils *u = Utils::shareInstance();
    // Writes the file as an earlier download would have left it; without it a file from the row
    // before could decide the result.
    QVERIFY(u->saveFileListToStorage("old"));
    client->fileListContent = QStringLiteral("old");
    ScriptedDevice device;
    device.answers = {answer};
    QVERIFY(connectClient(device.server.serverPort()));
    client->sendControlWithType(GetList, 0);
    QVERIFY(waitFor(event));
    // One report per download, so the parts in which a body of 1 MiB arrives must not each give an
    // event.
    QCOMPARE(rec.events, (QList<qint64>{Connected, event}));
    QCOMPARE(rec.ins.last(), -1);
    QCOMPARE(client->fileListContent.isNull(), contentNull);
    QCOMPARE(client->fileListContent, content);
    QCOMPARE(fileContent(u->fileListPath), file);
    // Holds for the refused answers as well: a bad list doesn't end the connection.
    QVERIFY(!client->isDisconnected());
}

// The answer holds 7 + 300 + 4 bytes. The reader has to stop after the announced 300, for one byte
// too many would spoil both the list and the reply behind it.
void TestControlSocket::listBodyLeavesTheRestForTheNextRead()
{
    const QByteArray body(300, 'x');
    ScriptedDevice device;
    // Head, exactly 300 bytes, and the reply to the next command already on its way.
    device.answers = {QByteArray::fromHex("35a40b0000012c") + body + QByteArray::fromHex("35a40100"), QByteArray()};
    QVERIFY(connectClient(device.server.serverPort()));
    client->sendControlWithType(GetList, 0);
    QVERIFY(waitFor(ListUpdated));
    QCOMPARE(client->fileListContent, QString::fromLatin1(body));
    // The file too ends at byte 300, without the first bytes of the next reply.
    QCOMPARE(fileContent(Utils::shareInstance()->fileListPath), body);
    // The device does not answer this one itself: the bytes left over are its reply.
    client->sendControlWithType(OpenDevice, 0);
    QVERIFY(waitFor(DeviceOpened));
    QCOMPARE(device.frames.size(), 2);
}

// The head promises 300 bytes and 100 come. The client waits for the rest until its time-out and
// then drops the connection, keeping the list it had and noting why that list is out of date.
void TestControlSocket::listBodyCutShort()
{
    Utils *u = Utils::shareInstance();
    QVERIFY(u->saveFileListToStorage("old"));
    client->fileListContent = QStringLiteral("old");
    ScriptedDevice device;
    device.answers = {QByteArray::fromHex("35a40b0000012c") + QByteArray(100, 'x')};
    QVERIFY(connectClient(device.server.serverPort()));
    client->sendControlWithType(GetList, 0);
    QVERIFY(waitFor(Disconnected, 6000));
    QCOMPARE(rec.events, (QList<qint64>{Connected, ReadTimeout, Disconnected}));
    // The download was still in flight at the Disconnected report, so the delegate can tell what
    // was lost.
    QCOMPARE(rec.ins.last(), qint64(GetList));
    QCOMPARE(client->fileListContent, QStringLiteral("old"));
    // The 100 bytes that did come were not saved.
    QCOMPARE(fileContent(u->fileListPath), QByteArray("old"));
    // The rows held are not the device's list.
    QCOMPARE(client->listFault, ListFault::Cut);
}

// Tests the simulator itself with a bare socket, leaving the client out: the other tests rest on
// its cutting the stream into frames correctly, however the bytes arrive.
void TestControlSocket::simulatorFraming()
{
    QVERIFY(startSim());
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, sim->port());
    QVERIFY(raw.waitForConnected(3000));
    QByteArray got;
    // Gathers bytes until there are as many as wanted and then compares all of them, so a reply
    // too many that came along fails the test. `got` keeps growing, so it has to be cleared
    // between steps.
    auto expect = [&](const QByteArray &want) {
        return QTest::qWaitFor([&] {
            got += raw.readAll();
            return got.size() >= want.size();
        }, 3000) && got == want;
    };
    // A frame split over two writes, then two frames in one.
    raw.write(QByteArray::fromHex("0535"));
    raw.flush();
    // Waits until the simulator has read the first part. Written straight after each other, the
    // two could be joined on the way and the split would go untested.
    QVERIFY(SocketQueues::waitTaken(&raw));
    raw.write(QByteArray::fromHex("a4010000 0535a4020000"));
    // One reply of 4 bytes per frame, in the order of the frames.
    QVERIFY(expect(QByteArray::fromHex("35a40100 35a40200")));
    got.clear();
    // A timer frame (41 bytes follow) and a network-switch frame (byte 0 is its whole length) in pieces.
    const QByteArray timer = QByteArray::fromHex("2935a40d130808") + "2024-05-06 07:08:09" + "06:00:00" + "23:00:00";
    // 6 + 3 + 4 = 13, which is the 0d in front. Read by the timer's rule, where the first byte
    // doesn't count itself, the simulator would wait for a byte that never comes.
    const QByteArray network = QByteArray::fromHex("0d35a4120304") + "abc" + "wxyz";
    const QByteArray both = timer + network;
    raw.write(both.left(20));
    raw.flush();
    QVERIFY(SocketQueues::waitTaken(&raw));
    // Bytes 20 to 44: the end of the 42-byte timer frame and the first 3 of the network frame, so
    // one read finishes a frame and begins another of a different kind.
    raw.write(both.mid(20, 25));
    raw.flush();
    QVERIFY(SocketQueues::waitTaken(&raw));
    // The last 10 of the 55 bytes.
    raw.write(both.mid(45));
    QVERIFY(expect(QByteArray::fromHex("35a40d00 35a41200")));
    QCOMPARE(state.clock, QStringLiteral("2024-05-06 07:08:09"));
    QCOMPARE(state.openTime, QStringLiteral("06:00:00"));
    QCOMPARE(state.closeTime, QStringLiteral("23:00:00"));
    QVERIFY(state.timerOpen);
    QCOMPARE(state.joinedSsid, QStringLiteral("abc"));
    QCOMPARE(state.joinedPassword, QStringLiteral("wxyz"));
    // Joining a network takes the device off its own access point.
    QVERIFY(!state.apMode);
    // The Wi-Fi password stays out of the trace.
    QVERIFY(simSaw(QStringLiteral("control <- 0d 35 a4 12 03 04 61 62 63 +4 password bytes (Ap2Sta)")));
    // 77 78 79 7a is "wxyz" in hex, the form in which the log would give it away.
    for (const QString &line : std::as_const(simLines))
        QVERIFY(!line.contains(QLatin1String("77 78 79 7a")));
    got.clear();
    // Bytes that are no frame are dropped; the next frame is answered.
    raw.write(QByteArray::fromHex("ffffff"));
    raw.flush();
    QVERIFY(SocketQueues::waitTaken(&raw));
    // Answered without a password, although the device is on a shared network by now: the
    // connection that made the move stays in.
    raw.write(QByteArray::fromHex("0535a4060000"));
    QVERIFY(expect(QByteArray::fromHex("35a40600")));
    QVERIFY(state.paused);
}

// Faults that the simulator can produce by itself, each with the one event the client should make
// of it. An empty fault name is the healthy device, for comparison.
void TestControlSocket::simulatorFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<qint64>("event");
    QTest::addColumn<int>("recordSize"); // of a status record taken; 0: none
    QTest::addColumn<int>("generation");
    QTest::newRow("newer device") << "" << qint64(GetStatus) << qint64(StatusReceived) << 46 << 10;
    // An older device sends 42 bytes with generation 1, so the record is complete without any
    // versions.
    QTest::newRow("older device") << "oldDevice" << qint64(GetStatus) << qint64(StatusReceived) << 42 << 1;
    // A record that never completes: the read times out, and nothing of it is taken.
    QTest::newRow("short status") << "shortStatus" << qint64(GetStatus) << qint64(Disconnected) << 0 << 0;
    QTest::newRow("huge list head") << "hugeListHead" << qint64(GetList) << qint64(ReplyError) << 0 << 0;
    QTest::newRow("list not UTF-8") << "badUtf8List" << qint64(GetList) << qint64(ListUpdated) << 0 << 0;
    QTest::newRow("wrong order for GetList") << "wrongOrder" << qint64(GetList) << qint64(ReplyError) << 0 << 0;
}

void TestControlSocket::simulatorFaults()
{
    QFETCH(QString, fault);
    QFETCH(qint64, type);
    QFETCH(qint64, event);
    QFETCH(int, recordSize);
    QFETCH(int, generation);
    // The fault's name sets at most one of these switches; the healthy row sets none.
    config.oldDevice = fault == QLatin1String("oldDevice");
    config.shortStatus = fault == QLatin1String("shortStatus");
    config.hugeListHead = fault == QLatin1String("hugeListHead");
    config.badUtf8List = fault == QLatin1String("badUtf8List");
    if (fault == QLatin1String("wrongOrder"))
        config.wrongOrder = {QStringLiteral("GetList")};
    client->recvData.clear();
    client->fileListContent = QStringLiteral("old");
    Utils::shareInstance()->isHaveVersion = false;
    QVERIFY(startSim());
    QVERIFY(connectClient());
    client->sendControlWithType(type, 0);
    // The short status ends in a time-out, so the wait has to be longer than 3 s.
    QVERIFY(waitFor(event, 6000));
    if (event == Disconnected) {
        QCOMPARE(rec.events, (QList<qint64>{Connected, ReadTimeout, Disconnected}));
        QVERIFY(client->recvData.isEmpty());
    } else {
        QCOMPARE(rec.ins.last(), -1);
    }
    if (recordSize) {
        QCOMPARE(client->recvData.size(), recordSize);
        // Through quint8 first, because a plain char may be signed and a high byte would come out
        // negative.
        QCOMPARE(int(quint8(client->recvData.at(4))), generation);
        QCOMPARE(bool(Utils::shareInstance()->isHaveVersion), recordSize == 46);
    }
    if (fault == QLatin1String("badUtf8List")) {
        QVERIFY(client->fileListContent.isNull());
        // The simulator puts c3 28 in front of its list. The text can't be decoded, yet the file
        // holds all the bytes received. The length 2 is given so that only these two are taken.
        QCOMPARE(fileContent(Utils::shareInstance()->fileListPath), QByteArray("\xc3\x28", 2) + state.playlistText());
    }
    // The rest is about the state of the list, which the status rows don't touch.
    if (type != GetList)
        return;
    // Each list fault has its own reason. The wrong order byte sets neither of the two flags and
    // so falls to NotAList.
    const ListFault expected = config.badUtf8List    ? ListFault::NotText
                               : config.hugeListHead ? ListFault::TooLong
                                                     : ListFault::NotAList;
    QCOMPARE(client->listFault, expected);
    // The next download that reads the whole list lifts it. (The body after a head with a wrong
    // order byte is still in the way on this connection.)
    if (!config.wrongOrder.isEmpty())
        return;
    // Replaces the contents in place; the simulator holds a pointer to this object and works
    // without the fault from here on.
    config = SimConfig();
    // The row of undecodable text has already reported ListUpdated, which the next wait would
    // otherwise find.
    rec.clear();
    // On the same connection: after a refused head the line must be in a state where the next
    // download works.
    client->sendControlWithType(GetList, 0);
    QVERIFY(waitFor(ListUpdated));
    // The fault describes the last download, so a good one has to clear it.
    QCOMPARE(client->listFault, ListFault::None);
    QCOMPARE(client->fileListContent.toUtf8(), state.playlistText());
}

QTEST_GUILESS_MAIN(TestControlSocket)
#include "tst_controlsocket.moc"
