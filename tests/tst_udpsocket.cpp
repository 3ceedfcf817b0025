// The UDP socket layer on loopback, unicast only (multicast is exercised inside a private network
// namespace by tst_netns_discovery).
#include "platform/asyncudpsocket.h"

#include <QTest>
#include <QUdpSocket>

#include <functional>

namespace {

class Recorder : public AsyncUdpSocketDelegate
{
public:
    QList<qint64> sent;
    QList<QPair<qint64, QString>> failed;
    QByteArrayList received;
    QList<quint16> fromPorts;
    QStringList closed;
    std::function<void(AsyncUdpSocket *)> onReceive;
    std::function<void(AsyncUdpSocket *)> onClose;

    void udpSocketDidSendDataWithTag(AsyncUdpSocket *, qint64 tag) override { sent << tag; }
    void udpSocketDidNotSendDataWithTag(AsyncUdpSocket *, qint64 tag, const QString &error) override
    {
        failed.append({tag, error});
    }
    void udpSocketDidReceiveData(AsyncUdpSocket *sock, const QByteArray &data, const QHostAddress &from,
                                 quint16 port) override
    {
        QCOMPARE(from, QHostAddress(QHostAddress::LocalHost));
        received << data;
        fromPorts << port;
        if (onReceive)
            onReceive(sock);
    }
    void udpSocketDidClose(AsyncUdpSocket *sock, const QString &error) override
    {
        closed << error;
        if (onClose)
            onClose(sock);
    }
};

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

class TestUdpSocket : public QObject
{
    Q_OBJECT
private slots:
    void sendAndReceive();
    void receivingWaitsForBeginReceiving();
    void burstsNeverStopTheReading_data();
    void burstsNeverStopTheReading();
    void sendFailures();
    void bindIsExclusive();
    void joinNeedsABoundSocketAndAGroup();
    void closeDropsPendingSendsAndReportsOnce();
    void delegateMayDestroyTheSocket();
};

void TestUdpSocket::sendAndReceive()
{
    Recorder ra, rb;
    AsyncUdpSocket a(&ra), b(&rb);
    QVERIFY(a.bindToPort(0));
    QVERIFY(b.bindToPort(0));
    QVERIFY(b.beginReceiving());
    QVERIFY(b.beginReceiving()); // again: harmless
    for (qint64 tag = 1; tag <= 3; ++tag)
        a.sendData("datagram " + QByteArray::number(tag), kLoopback, b.localPort(), 1.0, tag);
    // Completion is reported from the event loop, not from inside sendData.
    QVERIFY(ra.sent.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ra.sent, (QList<qint64>{1, 2, 3}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rb.received, (QByteArrayList{"datagram 1", "datagram 2", "datagram 3"}), 5000);
    QCOMPARE(rb.fromPorts, (QList<quint16>{a.localPort(), a.localPort(), a.localPort()}));
    QTest::qWait(50);
    QCOMPARE(rb.received.size(), 3); // each delivered once
    QVERIFY(ra.failed.isEmpty());

    // A socket that was never bound is bound by its first send, and hears the answer there.
    Recorder rc;
    AsyncUdpSocket c(&rc);
    QVERIFY(c.beginReceiving());
    c.sendData("hello", kLoopback, b.localPort(), 1.0, 9);
    QTRY_COMPARE_WITH_TIMEOUT(rc.sent, QList<qint64>{9}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rb.received.size(), 4, 5000);
    QVERIFY(rb.fromPorts.last() != 0);
    b.sendData("answer", kLoopback, rb.fromPorts.last(), 1.0, 10);
    QTRY_COMPARE_WITH_TIMEOUT(rc.received, QByteArrayList{"answer"}, 5000);
}

void TestUdpSocket::receivingWaitsForBeginReceiving()
{
    Recorder ra, rb;
    AsyncUdpSocket a(&ra), b(&rb);
    QVERIFY(b.bindToPort(0));
    a.sendData("early", kLoopback, b.localPort(), 1.0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(ra.sent, QList<qint64>{1}, 5000);
    QTest::qWait(100);
    QVERIFY(rb.received.isEmpty());
    QVERIFY(b.beginReceiving());
    QTRY_COMPARE_WITH_TIMEOUT(rb.received, QByteArrayList{"early"}, 5000);
}

void TestUdpSocket::burstsNeverStopTheReading_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<bool>("waitingAtStart"); // the first burst is there before receiving has begun
    // Sizes around the number read in one go once made the socket deaf for good; tiny datagrams, so
    // that every burst fits the system's receive buffer and none is dropped there.
    QTest::newRow("1, waiting at the start") << 1 << true;
    QTest::newRow("10, waiting at the start") << 10 << true;
    QTest::newRow("100, waiting at the start") << 100 << true;
    QTest::newRow("63") << 63 << false;
    QTest::newRow("64") << 64 << false;
    QTest::newRow("65") << 65 << false;
    QTest::newRow("100") << 100 << false;
    QTest::newRow("150") << 150 << false;
}

void TestUdpSocket::burstsNeverStopTheReading()
{
    QFETCH(int, burst);
    QFETCH(bool, waitingAtStart);
    Recorder r;
    AsyncUdpSocket s(&r);
    QVERIFY(s.bindToPort(0));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    auto sendBurst = [&](int round) {
        for (int i = 0; i < burst; ++i) {
            const QByteArray d = QByteArray::number(round) + '.' + QByteArray::number(i);
            QCOMPARE(sender.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), s.localPort()), d.size());
        }
    };
    QVERIFY(s.beginReceiving());
    if (waitingAtStart)
        sendBurst(0);
    else
        QCoreApplication::processEvents();
    // Each burst in full, then the next, on the same socket: a reading that stopped once never
    // starts again by itself.
    for (int round = waitingAtStart ? 1 : 0; round < 4; ++round) {
        if (round > 0 || !waitingAtStart)
            sendBurst(round);
        QTRY_COMPARE_WITH_TIMEOUT(r.received.size(), (round + 1) * burst, 5000);
        QCOMPARE(r.received.last(), QByteArray::number(round) + '.' + QByteArray::number(burst - 1));
    }
    QCOMPARE(sender.writeDatagram("last", QHostAddress(QHostAddress::LocalHost), s.localPort()), qint64(4));
    QTRY_COMPARE_WITH_TIMEOUT(r.received.last(), QByteArray("last"), 5000);
    QCOMPARE(r.received.size(), 4 * burst + 1);
}

void TestUdpSocket::sendFailures()
{
    Recorder r;
    AsyncUdpSocket a(&r);
    QVERIFY(a.bindToPort(0));
    a.sendData("x", QStringLiteral("not-an-address"), 9, 1.0, 1);
    a.sendData("x", QStringLiteral("::1"), 9, 1.0, 2);
    QTRY_COMPARE_WITH_TIMEOUT(r.failed.size(), 2, 5000);
    QCOMPARE(r.failed.at(0).first, qint64(1));
    QVERIFY(r.failed.at(0).second.contains(QLatin1String("not-an-address")));
    QCOMPARE(r.failed.at(1).first, qint64(2));
    QVERIFY(r.sent.isEmpty());
    QVERIFY(r.closed.isEmpty()); // a failed send leaves the socket open
    QVERIFY(!a.isClosed());
}

void TestUdpSocket::bindIsExclusive()
{
    Recorder ra, rb;
    AsyncUdpSocket a(&ra), b(&rb);
    QVERIFY(a.bindToPort(0));
    QString error;
    QVERIFY(!a.bindToPort(0, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    // A second socket on the same port would take the answers meant for the first.
    QVERIFY(!b.bindToPort(a.localPort(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(ra.closed.isEmpty() && rb.closed.isEmpty());
    // The refused socket still sends, from a port the system picks.
    QVERIFY(a.beginReceiving());
    b.sendData("still works", kLoopback, a.localPort(), 1.0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(ra.received, QByteArrayList{"still works"}, 5000);
    QVERIFY(ra.fromPorts.first() != a.localPort());
}

void TestUdpSocket::joinNeedsABoundSocketAndAGroup()
{
    Recorder r;
    AsyncUdpSocket a(&r);
    QString error;
    QVERIFY(!a.joinMulticastGroup(QStringLiteral("239.255.255.250"), &error));
    QVERIFY(error.contains(QLatin1String("bound")));
    QVERIFY(a.bindToPort(0));
    error.clear();
    QVERIFY(!a.joinMulticastGroup(QStringLiteral("127.0.0.1"), &error));
    QVERIFY(error.contains(QLatin1String("multicast")));
    QVERIFY(a.joinedInterfaces().isEmpty());
    QVERIFY(r.closed.isEmpty());
}

void TestUdpSocket::closeDropsPendingSendsAndReportsOnce()
{
    Recorder ra, rb;
    AsyncUdpSocket a(&ra), b(&rb);
    QVERIFY(a.bindToPort(0));
    QVERIFY(b.bindToPort(0));
    QVERIFY(b.beginReceiving());
    a.sendData("dropped", kLoopback, b.localPort(), 1.0, 1);
    a.close();
    a.close();
    QVERIFY(a.isClosed());
    QVERIFY(ra.closed.isEmpty()); // reported from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(ra.closed, QStringList{QString()}, 5000);
    a.sendData("after", kLoopback, b.localPort(), 1.0, 2);
    QTRY_COMPARE_WITH_TIMEOUT(ra.failed.size(), 1, 5000);
    QCOMPARE(ra.failed.first().first, qint64(2));
    QVERIFY(!a.bindToPort(0));
    QVERIFY(!a.beginReceiving());
    QTest::qWait(50);
    QVERIFY(ra.sent.isEmpty());
    QVERIFY(rb.received.isEmpty());
    QCOMPARE(ra.closed.size(), 1);
}

void TestUdpSocket::delegateMayDestroyTheSocket()
{
    // Destroyed from inside a receive callback while more datagrams wait, and from inside the close
    // callback: nothing may touch the socket afterwards (the sanitizer build would catch it).
    Recorder ra, rb;
    AsyncUdpSocket a(&ra);
    auto *b = new AsyncUdpSocket(&rb);
    QVERIFY(b->bindToPort(0));
    for (int i = 0; i < 3; ++i)
        a.sendData("x", kLoopback, b->localPort(), 1.0, i);
    QTRY_COMPARE_WITH_TIMEOUT(ra.sent.size(), 3, 5000);
    rb.onReceive = [](AsyncUdpSocket *sock) { delete sock; };
    QVERIFY(b->beginReceiving());
    QTRY_COMPARE_WITH_TIMEOUT(rb.received.size(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(rb.received.size(), 1);

    Recorder rc;
    auto *c = new AsyncUdpSocket(&rc);
    QVERIFY(c->bindToPort(0));
    rc.onClose = [](AsyncUdpSocket *sock) { delete sock; };
    c->close();
    QTRY_COMPARE_WITH_TIMEOUT(rc.closed.size(), 1, 5000);
}

QTEST_GUILESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
