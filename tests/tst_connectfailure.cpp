// What a failed connection says: the socket's kind of end for each way a connection fails on
// loopback (refused, no answer in time, closed by the peer, a read that timed out, data nobody
// asked for, closed here, no address); a connect attempt that fails naming the display's address,
// why and what to try; and the one text for each kind and way, as a table (English exactly, and
// every key present in Chinese). No route needs a network namespace: tst_netns_connectfailure.
#include "discovery/connectattempt.h"
#include "platform/localize.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "support/controlharness.h"
#include "support/fakewifi.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Tests a failed connection at three levels. The lowest drives AsyncTcpSocket directly against
// small loopback servers and reads its end reason; the middle one runs a ConnectAttempt over the
// harness's client and checks the failure it describes, both fields and text; the top one fills in
// ConnectFailure by hand and needs no socket. Expected texts are English, so that language is
// installed before the first test and put back after each look at the Chinese. The two types are
// declared to Qt here so that they can be columns of the test tables.
Q_DECLARE_METATYPE(SocketEnd)
Q_DECLARE_METATYPE(ConnectFailure)

namespace {

// Port 0 lets the system pick a free port. The server goes out of scope on return, so a connect to
// that number is refused.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A port whose queue of connections not yet accepted is full: the system drops every further
// connection request, so a connect gets no answer at all (on loopback, with nothing to route).
class FullListener
{
public:
    // Any step that fails leaves the port at 0, which the tests check before they use it.
    FullListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then writes the chosen
        // one back into the same struct, which the filler's connect reuses.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // With a backlog of 0 the queue holds one connection: this one, never accepted.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // The system completes this handshake by itself, so the blocking connect returns although
        // nobody accepts. If it fails the queue is not full, and the port goes back to 0 rather
        // than pass for one that never answers.
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), len) != 0)
            m_port = 0;
    }
    // The constructor can stop half-way, so each descriptor is closed only if it was opened; -1
    // means it never was.
    ~FullListener()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // A copy would close the same two descriptors a second time.
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A server that takes each connection and closes it at once, or after `bytes` bytes sent at it.
class Closer : public QTcpServer
{
public:
    explicit Closer(QByteArray bytes = {}) : m_bytes(std::move(bytes))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, until nextPendingConnection returns null.
            // The sockets are children of the server and go with it.
            while (QTcpSocket *s = nextPendingConnection()) {
                if (!m_bytes.isEmpty()) {
                    s->write(m_bytes);
                    // Hands the bytes to the system now instead of at the next turn of the event
                    // loop.
                    s->flush();
                    continue; // kept open: the client is the one that closes
                }
                s->disconnectFromHost();
            }
        });
    }

private:
    QByteArray m_bytes;
};

// Keeps what the socket tells its delegate. `ended` is separate from `error` because some closes
// come with an empty text, and `connected` is never reset, so after the end it still says whether
// the connection had been up.
struct SocketRecorder : AsyncTcpSocketDelegate
{
    bool connected = false;
    bool ended = false;
    QString error;
    void socketDidConnectToHost(AsyncTcpSocket *, const QString &, quint16) override { connected = true; }
    void socketDidDisconnect(AsyncTcpSocket *, const QString &e) override
    {
        ended = true;
        error = e;
    }
};

// The phase picks the opening of the text: "Could not reach ..." while connecting, "The connection
// to ... ended" once connected.
const ConnectFailure::Phase kConnecting = ConnectFailure::Phase::Connecting;
const ConnectFailure::Phase kConnected = ConnectFailure::Phase::Connected;

// Builds a failure as a connect attempt would leave it. Port, time limit and detail keep their
// defaults, and the rows that need others set them afterwards: with the defaults the address is
// shown without a port and the limit reads 3 s.
ConnectFailure failure(ConnectFailure::Phase phase, SocketEnd kind, bool accessPoint, const QString &name = {},
                       const QString &current = {}, const QString &displayNetwork = {}, bool pinned = false)
{
    ConnectFailure f;
    f.phase = phase;
    f.kind = kind;
    f.display.accessPoint = accessPoint;
    f.display.name = name;
    f.display.address = accessPoint ? QStringLiteral("192.168.2.1") : QStringLiteral("192.168.1.23");
    f.currentNetwork = current;
    f.displayNetwork = displayNetwork;
    f.pinned = pinned;
    return f;
}

} // namespace

class TestConnectFailure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void socketEnds_data();
    void socketEnds();
    void attemptFails_data();
    void attemptFails();
    void endOfAConnection_data();
    void endOfAConnection();
    void texts_data();
    void texts();
};

void TestConnectFailure::initTestCase()
{
    Localize::install(QLocale(QLocale::English));
}

void TestConnectFailure::socketEnds_data()
{
    QTest::addColumn<QString>("peer"); // closed, full, closer, streamer, silent, here, nohost
    QTest::addColumn<SocketEnd>("end");
    // Tells the test whether to wait for the connection before it provokes the end, and is
    // compared with the delegate's record afterwards.
    QTest::addColumn<bool>("wasConnected");
    QTest::newRow("nothing listens") << "closed" << SocketEnd::Refused << false;
    QTest::newRow("no answer within the connect time-out") << "full" << SocketEnd::TimedOut << false;
    QTest::newRow("the peer closes") << "closer" << SocketEnd::ClosedByPeer << true;
    QTest::newRow("the peer streams at us") << "streamer" << SocketEnd::UnaskedData << true;
    QTest::newRow("a read times out") << "silent" << SocketEnd::ReadTimedOut << true;
    QTest::newRow("closed here") << "here" << SocketEnd::Closed << true;
    QTest::newRow("no address") << "nohost" << SocketEnd::NoAddress << false;
}

void TestConnectFailure::socketEnds()
{
    QFETCH(QString, peer);
    QFETCH(SocketEnd, end);
    QFETCH(bool, wasConnected);
    // Every peer is set up for every row, though a row connects to just one of them first.
    FullListener full;
    Closer closer;
    // One byte more than kMaxUnaskedBytes, the least that goes over the limit.
    Closer streamer(QByteArray(AsyncTcpSocket::kMaxUnaskedBytes + 1, 'x'));
    // Listens but never sends. It serves the "silent" and "here" rows, and the fresh connect at
    // the end of each row that got started.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QHash<QString, quint16> ports = {{"closed", closedPort()},        {"full", full.port()},
                                           {"closer", closer.serverPort()}, {"streamer", streamer.serverPort()},
                                           {"silent", silent.serverPort()}, {"here", silent.serverPort()}};
    // A peer that could not be set up has port 0 and fails the row here, not later with a
    // misleading end. "nohost" has no entry in the table, so its 0 is expected.
    QVERIFY(peer == QLatin1String("nohost") || ports.value(peer) != 0);

    // Declared before the socket, so it is destroyed after the socket that holds a pointer to it.
    SocketRecorder rec;
    AsyncTcpSocket sock(&rec);
    QString error;
    const QString host = peer == QLatin1String("nohost") ? QString() : QStringLiteral("127.0.0.1");
    // The limit of 1 s is what ends the "full" row; the wait of 10 s below leaves ample room for
    // it.
    const bool started = sock.connectToHost(host, ports.value(peer), 1.0, &error);
    QCOMPARE(started, peer != QLatin1String("nohost"));
    // With an empty host the call itself fails: the reason is there at once, and there is no end
    // to wait for.
    if (!started) {
        QCOMPARE(sock.endReason(), end);
        return;
    }
    QCOMPARE(sock.endReason(), SocketEnd::None);
    if (wasConnected) {
        // Waiting for either flag lets a connection that fails stop the wait early; the next line
        // then tells the two apart. For the "closer" row both may be set by now.
        QVERIFY(QTest::qWaitFor([&] { return rec.connected || rec.ended; }, 5000));
        QVERIFY(rec.connected);
        // No byte ever comes, so the read runs into its limit of 0.3 s.
        if (peer == QLatin1String("silent"))
            sock.readData(0.3, 1);
        if (peer == QLatin1String("here"))
            sock.disconnect();
    }
    QVERIFY(QTest::qWaitFor([&] { return rec.ended; }, 10000));
    QCOMPARE(sock.endReason(), end);
    QCOMPARE(rec.connected, wasConnected);
    // Only a close that nobody reports an error for comes without words.
    QCOMPARE(rec.error.isEmpty(), end == SocketEnd::Closed || end == SocketEnd::ClosedByPeer);
    // The next attempt starts afresh.
    QVERIFY(sock.connectToHost(QStringLiteral("127.0.0.1"), silent.serverPort(), 1.0));
    // The reason left by the row's own end has been cleared by the new connect, before that
    // connect has any outcome.
    QCOMPARE(sock.endReason(), SocketEnd::None);
    sock.disconnect();
}

// A connect attempt that gets no connection ends Dropped, and its failure names the display, the
// address it went to, why, and what to try.
void TestConnectFailure::attemptFails_data()
{
    QTest::addColumn<bool>("accessPoint");
    QTest::addColumn<bool>("answers"); // false: a port with a full queue, which never answers
    QTest::addColumn<SocketEnd>("end");
    QTest::addColumn<QString>("text"); // PORT stands for the port
    QTest::newRow("shared network, refused")
        << false << true << SocketEnd::Refused
        << "Could not reach shop_65z_01 at 127.0.0.1:PORT: the connection was refused. Check that the display "
           "is switched on and on the same network as this computer, then search again.";
    QTest::newRow("shared network, no answer")
        << false << false << SocketEnd::TimedOut
        << "Could not reach shop_65z_01 at 127.0.0.1:PORT: no answer within 3 s. Check that the display is "
           "switched on and on the same network as this computer, then search again.";
    // The address is pinned here, and the Wi-Fi network is the computer's, not the display's.
    QTest::newRow("access point, pinned, refused")
        << true << true << SocketEnd::Refused
        << "Could not reach the display at 127.0.0.1:PORT: the connection was refused. Check that the display "
           "is switched on and that 127.0.0.1:PORT is its address, then press Connect again.";
}

void TestConnectFailure::attemptFails()
{
    QFETCH(bool, accessPoint);
    QFETCH(bool, answers);
    QFETCH(SocketEnd, end);
    QFETCH(QString, text);
    // Puts the computer on the network "Home". It has to be in place before the attempt starts, as
    // the access-point way asks for the name then.
    FakeWifiInstalled wifi(QStringLiteral("Home"));
    FullListener full;
    // Not started: the row needs no simulated device, only a port that refuses or never answers.
    ControlHarness h;
    ConnectAttempt attempt(h.client);
    // Whether the attempt was trying is read when the event is reported and handed over with it in
    // the reaction, since the attempt may have moved on in between.
    h.atReport = [&] { return attempt.isTrying(); };
    h.onReaction = [&](qint64 event, bool trying) { attempt.handleEvent(event, trying); };
    QList<ConnectAttempt::Ending> endings;
    connect(&attempt, &ConnectAttempt::ended, this, [&](ConnectAttempt::Ending how) { endings << how; });
    Utils *u = Utils::shareInstance();
    // A closed port counts as answering, because the system refuses at once; only the full queue
    // leaves the attempt to its time-out of 3 s.
    const quint16 port = answers ? closedPort() : full.port();
    QVERIFY(port != 0);
    u->pinnedControlPort = port;
    if (!accessPoint) {
        // Not pinned: the address is the one the search found.
        u->pinnedDeviceIP.clear();
        QCOMPARE(attempt.selectFound(SSDPInfo(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.1")), false),
                 ConnectAttempt::Refusal::None);
    }
    QCOMPARE(attempt.start(accessPoint ? ConnectAttempt::Way::AccessPoint : ConnectAttempt::Way::SharedNetwork),
             ConnectAttempt::Refusal::None);
    QVERIFY(QTest::qWaitFor([&] { return !endings.isEmpty(); }, 10000));

    QCOMPARE(endings, QList<ConnectAttempt::Ending>{ConnectAttempt::Ending::Dropped});
    const ConnectFailure &f = attempt.failure();
    QCOMPARE(f.kind, end);
    QCOMPARE(f.phase, ConnectFailure::Phase::Connecting);
    QCOMPARE(f.display.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(f.display.port, port);
    QCOMPARE(f.display.accessPoint, accessPoint);
    // The failure keeps the network's name even though the text for a pinned address does not
    // mention it.
    if (accessPoint)
        QCOMPARE(f.currentNetwork, QStringLiteral("Home"));
    // The port is known only at run time. The replacement covers each PORT in the text; the
    // access-point row has two.
    QCOMPARE(f.text(), QString(text).replace(QLatin1String("PORT"), QString::number(port)));
}

// A connection that was up ends: describeEnd says how, for the window's message line.
void TestConnectFailure::endOfAConnection_data()
{
    QTest::addColumn<QString>("how"); // drop, silence
    QTest::addColumn<SocketEnd>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("the display closes it")
        << "drop" << SocketEnd::ClosedByPeer
        << "The connection to shop_65z_01 at 127.0.0.1:PORT ended: the display closed the connection. Check that "
           "the display is switched on and still on the network, then search and connect again.";
    QTest::newRow("a command never answered")
        << "silence" << SocketEnd::ReadTimedOut
        << "The connection to shop_65z_01 at 127.0.0.1:PORT ended: the display did not answer within 3 s. Check "
           "that the display is switched on and still on the network, then search and connect again.";
}

void TestConnectFailure::endOfAConnection()
{
    QFETCH(QString, how);
    QFETCH(SocketEnd, end);
    QFETCH(QString, text);
    ControlHarness h;
    // Set before the device starts, so that it asks for the password on the shared network.
    h.config.password = QStringLiteral("12345678");
    QVERIFY(h.start());
    ConnectAttempt attempt(h.client);
    h.atReport = [&] { return attempt.isTrying(); };
    h.onReaction = [&](qint64 event, bool trying) { attempt.handleEvent(event, trying); };
    connect(&attempt, &ConnectAttempt::passwordNeeded, this,
            [&] { attempt.submitPassword(QStringLiteral("12345678")); });
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP.clear();
    QCOMPARE(attempt.selectFound(SSDPInfo(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.1")), false),
             ConnectAttempt::Refusal::None);
    // Any ending but Connected leaves this false, and the wait below then fails after 5 s.
    bool connected = false;
    connect(&attempt, &ConnectAttempt::ended, this,
            [&](ConnectAttempt::Ending e) { connected = e == ConnectAttempt::Ending::Connected; });
    QCOMPARE(attempt.start(ConnectAttempt::Way::SharedNetwork), ConnectAttempt::Refusal::None);
    QVERIFY(QTest::qWaitFor([&] { return connected; }, 5000));
    // The client may still be busy with commands of its own after connecting, and trySend would
    // then answer Busy instead of Sent.
    QVERIFY(h.waitIdle());

    if (how == QLatin1String("drop")) {
        h.sim->dropConnections();
    } else {
        h.config.neverAnswer = {QStringLiteral("GetStatus")};
        QCOMPARE(h.client->trySend(GetStatus, 0), SendResult::Sent);
    }
    // The unanswered command closes the channel only after its 3 s, hence a limit well above that.
    QVERIFY(h.waitReacted(Disconnected, 1, 10000));
    // The attempt itself ended well long before, so the caller says which phase the end belongs
    // to.
    const ConnectFailure f = attempt.describeEnd(ConnectFailure::Phase::Connected);
    QCOMPARE(f.kind, end);
    QCOMPARE(f.text(), QString(text).replace(QLatin1String("PORT"), QString::number(h.sim->port())));
}

void TestConnectFailure::texts_data()
{
    QTest::addColumn<ConnectFailure>("failure");
    QTest::addColumn<QString>("text");
    const QString display = QStringLiteral("Display_65z_0001");
    // Used where the display's network is known and the computer is not on it. Without the name
    // the advice says only "the display's own Wi-Fi network".
    const QString joinNamed = QStringLiteral("Join the display's own Wi-Fi network, Display_65z_0001, on this "
                                             "computer, then press Connect again.");
    // The last sentence appears because the current network is known and differs from the
    // display's; the row with no current network goes without it.
    QTest::newRow("access point, no route, both networks known")
        << failure(kConnecting, SocketEnd::NoRoute, true, {}, "Home", display)
        << "Could not reach the display at 192.168.2.1: this computer has no route to that address. " + joinNamed +
               " This computer is on Home now.";
    QTest::newRow("access point, no answer, the display's network not known")
        << failure(kConnecting, SocketEnd::TimedOut, true, {}, "Home")
        << "Could not reach the display at 192.168.2.1: no answer within 3 s. Join the display's own Wi-Fi network "
           "on this computer, then press Connect again. This computer is on Home now.";
    QTest::newRow("access point, refused, on no known network")
        << failure(kConnecting, SocketEnd::Refused, true, {}, {}, display)
        << "Could not reach the display at 192.168.2.1: the connection was refused. " + joinNamed;
    // Both networks are the same, so the advice to join gives way to a check that the display is
    // on.
    QTest::newRow("access point, on the display's network already")
        << failure(kConnecting, SocketEnd::TimedOut, true, {}, display, display)
        << "Could not reach the display at 192.168.2.1: no answer within 3 s. This computer is on the display's own "
           "Wi-Fi network, Display_65z_0001: check that the display is switched on, then press Connect again.";
    QTest::newRow("access point, the connection ended")
        << failure(kConnected, SocketEnd::ReadTimedOut, true, display)
        << "The connection to Display_65z_0001 at 192.168.2.1 ended: the display did not answer within 3 s. Check "
           "that the display is switched on and that this computer is still on its Wi-Fi network, then press "
           "Connect again.";
    QTest::newRow("shared network, a name that is not known")
        << failure(kConnecting, SocketEnd::HostNotFound, false, "Shop_65z_01")
        << "Could not reach Shop_65z_01 at 192.168.1.23: that name is not known on this network. Check that the "
           "display is switched on and on the same network as this computer, then search again.";
    ConnectFailure other = failure(kConnecting, SocketEnd::Failed, false, "Shop_65z_01");
    // For this kind the detail itself stands as the reason in the text.
    other.detail = QStringLiteral("Permission denied");
    QTest::newRow("another error, in the system's words")
        << other
        << "Could not reach Shop_65z_01 at 192.168.1.23: Permission denied. Check that the display is switched on "
           "and on the same network as this computer, then search again.";
    ConnectFailure streamed = failure(kConnected, SocketEnd::UnaskedData, false, "Shop_65z_01", {}, {}, true);
    // A port that is set is shown after the address, in the opening and again in the advice for a
    // pinned address.
    streamed.display.port = 9000;
    QTest::newRow("pinned, on another port, data nobody asked for")
        << streamed
        << "The connection to Shop_65z_01 at 192.168.1.23:9000 ended: the display sent data it was not asked for. "
           "Check that the display is switched on and that 192.168.1.23:9000 is its address, then press Connect "
           "again.";
    // The line feed must come out as a backslash and an n, so a name cannot break the message into
    // two lines.
    ConnectFailure longer = failure(kConnected, SocketEnd::WriteTimedOut, false, QStringLiteral("a\nb"));
    longer.timeLimitSeconds = 5;
    QTest::newRow("a name with a line feed, a longer time limit")
        << longer
        << "The connection to a\\nb at 192.168.1.23 ended: nothing could be sent to it within 5 s. Check that the "
           "display is switched on and still on the network, then search and connect again.";
}

void TestConnectFailure::texts()
{
    // Inside this test the name means the row's value and hides the helper function above.
    QFETCH(ConnectFailure, failure);
    QFETCH(QString, text);
    QCOMPARE(failure.text(), text);
    // Every text is there in Chinese too: a missing key would show as the key.
    Localize::install(QLocale(QLocale::Chinese, QLocale::China));
    // The same object is asked again: the words are looked up at each call, in the language
    // installed at that moment.
    const QString zh = failure.text();
    // Put back before the check, because a failed check returns at once and the next row compares
    // English.
    Localize::install(QLocale(QLocale::English));
    // A leftover percent sign would be a placeholder that was never filled in; none of the rows
    // has one in its own data.
    QVERIFY2(!zh.contains(QLatin1String("txt_")) && !zh.contains(QLatin1Char('%')), qPrintable(zh));
}

// Runs with an event loop, which the sockets need, but without a GUI application.
QTEST_GUILESS_MAIN(TestConnectFailure)
#include "tst_connectfailure.moc"
