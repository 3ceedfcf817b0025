// Bytes a device sends that nobody asked for: the socket layer's bound and the protocol error it
// makes of more than a stray reply, and what the control client, the window, the file client and
// the tool make of a device that streams at an idle connection or during an upload.
#include "control/controlsocket.h"
#include "platform/asynctcpsocket.h"
#include "sim/simlog.h"
#include "support/simprocess.h"
#include "support/uploadfixture.h"
#include "support/windowharness.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/window/viewcontroller.h"
#include "upload/filesocket.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Far more than any reply, and far more than the system's socket buffers hold, so that a device
// that gets it all across has met a client that swallowed it.
constexpr qint64 kPush = 64 * MiB;

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

struct SocketEvent
{
    SocketEvent(const QString &kind, qint64 tag = 0, const QByteArray &data = {}, const QString &error = {})
        : kind(kind), tag(tag), data(data), error(error)
    {}
    QString kind;
    qint64 tag;
    QByteArray data;
    QString error;
};

class SocketRecorder : public AsyncTcpSocketDelegate
{
public:
    QList<SocketEvent> events;
    void socketDidConnectToHost(AsyncTcpSocket *, const QString &, quint16) override
    {
        events.append(SocketEvent("connected"));
    }
    void socketDidDisconnect(AsyncTcpSocket *, const QString &error) override
    {
        events.append(SocketEvent("disconnected", 0, {}, error));
    }
    void socketDidReadData(AsyncTcpSocket *, const QByteArray &data, qint64 tag) override
    {
        events.append(SocketEvent("read", tag, data));
    }
    bool has(const QString &kind) const
    {
        return std::any_of(events.begin(), events.end(), [&](const SocketEvent &e) { return e.kind == kind; });
    }
    bool waitFor(const QString &kind, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return has(kind); }, ms);
    }
    const SocketEvent *read(qint64 tag) const
    {
        for (const SocketEvent &e : events)
            if (e.kind == QLatin1String("read") && e.tag == tag)
                return &e;
        return nullptr;
    }
};

struct ControlRecorder : controlSocketDelegate
{
    QList<qint64> events;
    void delegateOfControlSocket(qint64 event) override { events << event; }
};

// The simulator's trace while it lives, for the size of what it managed to push.
class SimTrace
{
public:
    SimTrace()
    {
        SimLog::setQuiet(true);
        m_previous = SimLog::installSink([this](const QString &line) { lines << line; });
    }
    ~SimTrace() { SimLog::installSink(m_previous); }
    QStringList lines;

private:
    SimLog::Sink m_previous;
};

// "pushed N of M unasked bytes" of the channel: N, or -1 while the push has not ended.
qint64 pushedBytes(const QString &trace, const QString &channel)
{
    const QRegularExpression re(QRegularExpression::escape(channel) + QStringLiteral(": pushed ([0-9]+) of ([0-9]+)"));
    const QRegularExpressionMatch m = re.match(trace);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class TestUnaskedData : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void initTestCase();
    void socketWhileIdle_data();
    void socketWhileIdle();
    void socketReadsWithinTheBound();
    void controlClientIdle();
    void windowIdle();
    void fileClientDuringUpload();
    void toolDuringUpload();

private:
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    bool connectClient(AsyncTcpSocket &sock, SocketRecorder &rec);
};

void TestUnaskedData::initTestCase()
{
    QVERIFY(tmp.isValid());
    const QString ffmpeg = writeFakeFfmpeg(tmp.path());
    QVERIFY(!ffmpeg.isEmpty());
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (server.hasPendingConnections()) {
            peer = server.nextPendingConnection();
            peer->setParent(this);
        }
    });
}

bool TestUnaskedData::connectClient(AsyncTcpSocket &sock, SocketRecorder &rec)
{
    peer = nullptr;
    rec.events.clear();
    return sock.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort(), 3) && rec.waitFor("connected") &&
           QTest::qWaitFor([&] { return peer != nullptr; }, 3000);
}

void TestUnaskedData::socketWhileIdle_data()
{
    QTest::addColumn<qint64>("replyRead"); // an exact read pending before the bytes come; 0: none
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<bool>("closes");
    // A late or doubled reply waits for the next read, as before.
    QTest::newRow("a stray status record") << qint64(0) << qint64(46) << false;
    QTest::newRow("the most that may wait") << qint64(0) << AsyncTcpSocket::kMaxUnaskedBytes << false;
    QTest::newRow("one byte more") << qint64(0) << AsyncTcpSocket::kMaxUnaskedBytes + 1 << true;
    QTest::newRow("a stream") << qint64(0) << 4 * MiB << true;
    QTest::newRow("a reply and a stray one") << qint64(7) << qint64(7 + 46) << false;
    QTest::newRow("a reply and a stream") << qint64(7) << 7 + 4 * MiB << true;
}

void TestUnaskedData::socketWhileIdle()
{
    QFETCH(qint64, replyRead);
    QFETCH(qint64, sent);
    QFETCH(bool, closes);
    SocketRecorder rec;
    AsyncTcpSocket sock(&rec);
    QVERIFY(connectClient(sock, rec));
    if (replyRead)
        sock.readDataToLength(replyRead, 5, 1);
    const QByteArray bytes = pattern(sent);
    peer->write(bytes);
    if (replyRead) {
        QVERIFY(rec.waitFor("read"));
        QCOMPARE(rec.read(1)->data, bytes.left(replyRead));
    }
    if (closes) {
        QVERIFY(rec.waitFor("disconnected"));
        QVERIFY(!rec.events.last().error.isEmpty());
        QVERIFY(sock.endedByUnaskedData());
        QVERIFY(sock.isDisconnected());
        // The next connection starts without the verdict of the last.
        QVERIFY(connectClient(sock, rec));
        QVERIFY(!sock.endedByUnaskedData());
        sock.disconnect();
        QVERIFY(!sock.endedByUnaskedData());
        return;
    }
    // Time for the bytes to arrive while no read is pending; a late arrival only weakens the test.
    QTest::qWait(100);
    QVERIFY(!rec.has("disconnected"));
    sock.readData(5, 2);
    QVERIFY(QTest::qWaitFor([&] { return rec.read(2) != nullptr; }, 5000));
    QCOMPARE(rec.read(2)->data, bytes.mid(replyRead));
    QVERIFY(!sock.endedByUnaskedData());
    sock.disconnect();
    QVERIFY(!sock.endedByUnaskedData());
}

void TestUnaskedData::socketReadsWithinTheBound()
{
    SocketRecorder rec;
    AsyncTcpSocket sock(&rec);
    // A read of whatever is there gets at most the socket's bound, however much is on its way; the
    // rest, which no read asks for, ends the connection.
    QVERIFY(connectClient(sock, rec));
    sock.readData(5, 1);
    const QByteArray stream = pattern(4 * MiB);
    peer->write(stream);
    QVERIFY(rec.waitFor("disconnected"));
    QVERIFY(rec.read(1));
    const QByteArray first = rec.read(1)->data;
    QVERIFY2(first.size() <= AsyncTcpSocket::kReadBufferBytes, qPrintable(QString::number(first.size())));
    QCOMPARE(first, stream.left(first.size()));
    QVERIFY(sock.endedByUnaskedData());

    // An exact read gathers its bytes beyond the bound: the longest play-list body comes whole, in
    // pieces or at once, and the connection stays.
    for (const bool inPieces : {false, true}) {
        QVERIFY(connectClient(sock, rec));
        const QByteArray body = pattern(MiB + 7);
        sock.readDataToLength(body.size(), 5, 2);
        if (inPieces) {
            for (qint64 at = 0; at < body.size(); at += 100000) {
                peer->write(body.mid(at, 100000));
                peer->flush();
                QTest::qWait(1);
            }
        } else {
            peer->write(body);
        }
        QVERIFY(QTest::qWaitFor([&] { return rec.read(2) != nullptr; }, 5000));
        QCOMPARE(rec.read(2)->data, body);
        QVERIFY(!rec.has("disconnected"));
        sock.disconnect();
    }
}

void TestUnaskedData::controlClientIdle()
{
    SimTrace trace;
    SimConfig config;
    config.controlPort = 0;
    config.filePort = 0;
    config.quiet = true;
    config.pushUnaskedControl = kPush;
    DeviceSim sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedControlPort = sim.controlPort();
    controlSocket *client = controlSocket::shareInstance();
    ControlRecorder rec;
    client->initSocket();
    client->delegate = &rec;
    client->IsGetlist = false;
    const auto restore = qScopeGuard([&] {
        if (!client->isDisconnected())
            client->disconnectFromServer();
        client->delegate = nullptr;
        u->pinnedDeviceIP.clear();
        u->pinnedControlPort = 0;
    });

    client->connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(Connected), 5000);
    client->sendControlWithType(GetStatus, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(StatusReceived), 5000);
    // Left idle, the device starts to stream: the connection ends as a protocol error, and the
    // device is held back long before it has got its bytes across.
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(Disconnected), 5000);
    QCOMPARE(rec.events, (QList<qint64>{Connected, StatusReceived, Disconnected}));
    QCOMPARE(client->disconnectError, QString::fromLatin1(controlSocket::kUnaskedDataReason));
    QCOMPARE(client->currentIns.load(), qint64(-1));
    QTRY_VERIFY_WITH_TIMEOUT(pushedBytes(trace.lines.join('\n'), QStringLiteral("control")) >= 0, 5000);
    const qint64 pushed = pushedBytes(trace.lines.join('\n'), QStringLiteral("control"));
    QVERIFY2(pushed < kPush / 2, qPrintable(QString::number(pushed)));
}

void TestUnaskedData::windowIdle()
{
    SimConfig config;
    config.pushUnaskedControl = kPush;
    WindowHarness h;
    QVERIFY(h.startSim(config));
    h.open();
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    // Connected and the play-list shown, then left idle: the device streams, and the person sees
    // the connect screen with the usual message, and why.
    bool sawPlayList = false;
    const QString expected =
        h.text("txt_MessageWithReason").arg(h.text("tip_InsSocketDisconnect"), h.text("txt_DeviceSentUnasked"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            sawPlayList = sawPlayList || h.vc->currentContentViewType == ContentPlayList;
            return sawPlayList && h.vc->currentContentViewType == ContentConnect && h.message() == expected;
        },
        10000));
    h.settle();
    QCOMPARE(h.message(), expected);
    QVERIFY(controlSocket::shareInstance()->isDisconnected());
    QCOMPARE(h.vc->currentContentViewType, qint64(ContentConnect));
}

void TestUnaskedData::fileClientDuringUpload()
{
    SimTrace trace;
    FileEventRecorder rec;
    FileSocket *fs = resetFileSocket(&rec);
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    SimFileChannel sim;
    QVERIFY(sim.start());
    sim.config.pushUnaskedFile = kPush;
    const QString first = tmp.filePath(QStringLiteral("first.mp4"));
    const QString second = tmp.filePath(QStringLiteral("second.mp4"));
    QVERIFY(writePatternFile(first, 4 * MiB));
    QVERIFY(writePatternFile(second, 4000));
    QVERIFY(fs->uploadFiles(jobOf({first, second})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, 15000);
    // On this channel the device only answers: bytes it streams during a file fail the file, with
    // no attempt to resume it, and the job stops.
    QCOMPARE(rec.outcomes(), QList<qint64>{UploadFailed});
    QCOMPARE(fs->failureReason, QStringLiteral("the device sent data it was not asked for"));
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 2, acknowledged 0, failed 1, unreachable 0"});
    QCOMPARE(rec.fileStarts, QStringList{"0/2 first.mp4"});
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QVERIFY(fs->socket->isDisconnected());
    QTRY_VERIFY_WITH_TIMEOUT(pushedBytes(trace.lines.join('\n'), QStringLiteral("file channel")) >= 0, 5000);
    const QString all = trace.lines.join('\n');
    QVERIFY2(!all.contains(QLatin1String("written-length query")), qPrintable(all));
    QVERIFY2(pushedBytes(all, QStringLiteral("file channel")) < kPush / 2, qPrintable(all));
    fs->delegate = nullptr;
}

void TestUnaskedData::toolDuringUpload()
{
    const QString clip = tmp.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(writePatternFile(clip, 4 * MiB));
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--push-unasked"), QString::number(kPush)}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, {"--name", "Dev_50z_01", "upload", clip});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QLatin1String("clip.mp4: not uploaded: the device sent data it was not asked for")),
             qPrintable(r.err));
    const QString traced = sim.trace(QStringLiteral("file channel: pushed"));
    const qint64 pushed = pushedBytes(traced, QStringLiteral("file channel"));
    QVERIFY2(pushed >= 0 && pushed < kPush / 2, qPrintable(traced));
}

QTEST_MAIN(TestUnaskedData)
#include "tst_unaskeddata.moc"
