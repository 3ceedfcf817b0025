// The socket layer every TCP client stands on: tagged reads and writes, buffering between reads,
// time-outs with extension, failures at once and later, and the order of close notices.
#include "platform/asynctcpsocket.h"
#include "support/socketqueues.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

namespace {

struct Event
{
    Event(const QString &kind, qint64 tag = 0, const QByteArray &data = {}, const QString &error = {})
        : kind(kind), tag(tag), data(data), error(error)
    {
    }
    QString kind;
    qint64 tag;
    QByteArray data;
    QString error;
};

class Recorder : public AsyncTcpSocketDelegate
{
public:
    QList<Event> events;
    QList<double> extensions; // answers to successive time-out questions
    std::function<void(const Event &)> onEvent;

    void add(const Event &e)
    {
        events.append(e);
        if (onEvent)
            onEvent(e);
    }
    void socketDidConnectToHost(AsyncTcpSocket *, const QString &, quint16) override { add({"connected"}); }
    void socketDidDisconnect(AsyncTcpSocket *, const QString &error) override { add(Event("disconnected", 0, {}, error)); }
    void socketDidWriteDataWithTag(AsyncTcpSocket *, qint64 tag) override { add({"written", tag}); }
    void socketDidReadData(AsyncTcpSocket *, const QByteArray &data, qint64 tag) override { add({"read", tag, data}); }
    double socketShouldTimeoutReadWithTag(AsyncTcpSocket *, qint64 tag, double, qint64) override
    {
        add({"read-timeout", tag});
        return extensions.isEmpty() ? 0 : extensions.takeFirst();
    }
    double socketShouldTimeoutWriteWithTag(AsyncTcpSocket *, qint64 tag, double, qint64) override
    {
        add({"write-timeout", tag});
        return 0;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const Event &e : events)
            out << e.kind;
        return out;
    }
    bool waitFor(const QString &kind, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return kinds().contains(kind); }, ms);
    }
};

} // namespace

class TestAsyncTcpSocket : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failsAtOnce();
    void refusedLater();
    void exactAndAvailableReads();
    void writesCompleteInOrder();
    void readTimeoutAsksAndExtends();
    void lateDataIsATimeout();
    void disconnectReportsBeforeReturning();
    void peerCloseReportedOnce();

private:
    QTcpServer server;
    QList<QTcpSocket *> peers;
    QTcpSocket *peer() { return peers.isEmpty() ? nullptr : peers.last(); }
    void connectClient(AsyncTcpSocket &sock, Recorder &rec);
};

void TestAsyncTcpSocket::init()
{
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (server.hasPendingConnections())
            peers << server.nextPendingConnection();
    });
}

void TestAsyncTcpSocket::cleanup()
{
    server.close();
    server.disconnect(this);
    qDeleteAll(peers);
    peers.clear();
}

void TestAsyncTcpSocket::connectClient(AsyncTcpSocket &sock, Recorder &rec)
{
    QString error;
    QVERIFY(sock.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort(), 3, &error));
    QVERIFY(!sock.isDisconnected());
    QVERIFY(rec.waitFor("connected"));
    QVERIFY(sock.isConnected());
    QVERIFY(QTest::qWaitFor([&] { return peer() != nullptr; }, 2000));
}

void TestAsyncTcpSocket::failsAtOnce()
{
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    QString error;
    QVERIFY(!sock.connectToHost(QString(), 8000, 3, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(sock.isDisconnected());
    QVERIFY(sock.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort(), 3, &error));
    // A second attempt while the first is under way fails at once as well.
    QVERIFY(!sock.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort(), 3, &error));
    QVERIFY(rec.waitFor("connected"));
    QCOMPARE(rec.kinds(), QStringList{"connected"});
}

void TestAsyncTcpSocket::refusedLater()
{
    const quint16 port = server.serverPort();
    server.close(); // nothing listens there now
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    QVERIFY(sock.connectToHost(QStringLiteral("127.0.0.1"), port, 3));
    QVERIFY(rec.events.isEmpty()); // never reported inside the call
    QVERIFY(rec.waitFor("disconnected"));
    QCOMPARE(rec.kinds(), QStringList{"disconnected"});
    QVERIFY(!rec.events.first().error.isEmpty());
    QVERIFY(sock.isDisconnected());
}

void TestAsyncTcpSocket::exactAndAvailableReads()
{
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    // Bytes that arrive with no read pending stay buffered.
    peer()->write("0123456789");
    peer()->flush();
    QVERIFY(SocketQueues::waitTaken(peer()));
    sock.readDataToLength(4, 3, 14);
    QVERIFY(rec.waitFor("read"));
    QCOMPARE(rec.events.last().data, QByteArray("0123"));
    QCOMPARE(rec.events.last().tag, qint64(14));
    sock.readData(3, 20);
    QVERIFY(QTest::qWaitFor([&] { return rec.events.size() == 3; }, 2000));
    QCOMPARE(rec.events.last().data, QByteArray("456789"));
    QCOMPARE(rec.events.last().tag, qint64(20));
    // An exact read waits for the rest of its bytes, across several arrivals.
    sock.readDataToLength(6, 3, 7);
    peer()->write("abc");
    peer()->flush();
    QVERIFY(SocketQueues::waitTaken(peer()));
    QCOMPARE(rec.events.size(), 3);
    peer()->write("defXY");
    peer()->flush();
    QVERIFY(QTest::qWaitFor([&] { return rec.events.size() == 4; }, 2000));
    QCOMPARE(rec.events.last().data, QByteArray("abcdef"));
}

void TestAsyncTcpSocket::writesCompleteInOrder()
{
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    const QByteArray big(1 << 20, 'x');
    sock.writeData(big, 5, 201);
    sock.writeData("tail", 5, 202);
    sock.writeData(QByteArray(), 5, 203);
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] {
        got += peer()->readAll();
        return rec.kinds().count("written") == 3;
    }, 5000));
    QList<qint64> tags;
    for (const Event &e : rec.events)
        if (e.kind == "written")
            tags << e.tag;
    QCOMPARE(tags, (QList<qint64>{201, 202, 203}));
    QVERIFY(QTest::qWaitFor([&] {
        got += peer()->readAll();
        return got.size() == big.size() + 4;
    }, 5000));
    QVERIFY(got.endsWith("tail"));
}

void TestAsyncTcpSocket::readTimeoutAsksAndExtends()
{
    Recorder rec;
    rec.extensions = {0.2};
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    QElapsedTimer t;
    t.start();
    sock.readData(0.2, 33);
    QVERIFY(rec.waitFor("disconnected", 3000));
    // Asked twice (the first answer extended it), then closed with an error.
    QCOMPARE(rec.kinds(), (QStringList{"connected", "read-timeout", "read-timeout", "disconnected"}));
    QVERIFY(t.elapsed() >= 350);
    QVERIFY(!rec.events.last().error.isEmpty());
    QVERIFY(sock.isDisconnected());
}

void TestAsyncTcpSocket::lateDataIsATimeout()
{
    // The peer's bytes arrive after the read's deadline, and the loop finds both due at once: the
    // bytes are late whichever of the two it dispatches first, so they are never read as an answer.
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    sock.readData(0.2, 33);
    QTest::qWait(50);     // the read is armed and has found nothing yet
    QThread::msleep(300); // the loop does not run: the deadline passes unseen
    peer()->write("late");
    QVERIFY(peer()->waitForBytesWritten(2000));
    QThread::msleep(50); // the bytes are in this end's kernel buffer before the loop runs again
    QVERIFY(
        QTest::qWaitFor([&] { return rec.kinds().contains("read") || rec.kinds().contains("disconnected"); }, 3000));
    QCOMPARE(rec.kinds(), (QStringList{"connected", "read-timeout", "disconnected"}));
    QCOMPARE(rec.events.last().error, QStringLiteral("Read operation timed out"));
}

void TestAsyncTcpSocket::disconnectReportsBeforeReturning()
{
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    const quint64 first = sock.generation();
    sock.readDataToLength(100, 3, 1);
    sock.disconnect();
    QCOMPARE(rec.kinds(), (QStringList{"connected", "disconnected"}));
    QVERIFY(rec.events.last().error.isEmpty());
    // The next connection starts clean: the ended one's pending read and close never reach it.
    rec.events.clear();
    connectClient(sock, rec);
    QVERIFY(sock.generation() > first);
    peers.first()->write(QByteArray(100, 'z'));
    QTest::qWait(100);
    QCOMPARE(rec.kinds(), QStringList{"connected"});
}

void TestAsyncTcpSocket::peerCloseReportedOnce()
{
    Recorder rec;
    AsyncTcpSocket sock(&rec);
    connectClient(sock, rec);
    sock.readData(3, 5);
    peer()->write("last words");
    peer()->flush();
    peer()->disconnectFromHost();
    QVERIFY(rec.waitFor("disconnected"));
    QTest::qWait(100);
    QCOMPARE(rec.kinds(), (QStringList{"connected", "read", "disconnected"}));
    QCOMPARE(rec.events.at(1).data, QByteArray("last words"));
    QVERIFY(rec.events.last().error.isEmpty());
}

QTEST_GUILESS_MAIN(TestAsyncTcpSocket)
#include "tst_asynctcpsocket.moc"
