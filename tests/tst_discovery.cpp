// The search engine without a network: a scripted socket in place of the real one, so that no
// datagram leaves the process. The real socket and the real group are exercised in
// tst_netns_discovery.
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"
#include "discovery/ssdpreply.h"
#include "support/logcapture.h"
#include "support/searchrecorder.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

namespace {

// What the engine asked of its sockets, across every socket it made.
struct SocketScript
{
    struct Sent
    {
        QByteArray data;
        QString host;
        quint16 port;
        double timeout;
        qint64 tag;
    };
    int created = 0;
    QList<quint16> binds;
    QStringList joins;
    QList<Sent> sent;
    int receives = 0;
    bool bindFails = false;
    bool joinFails = false;
    class ScriptedUdpSocket *current = nullptr;
};

class ScriptedUdpSocket : public AsyncUdpSocket
{
public:
    ScriptedUdpSocket(AsyncUdpSocketDelegate *delegate, SocketScript *script)
        : AsyncUdpSocket(delegate), m_script(script)
    {
        ++m_script->created;
        m_script->current = this;
    }
    ~ScriptedUdpSocket() override
    {
        if (m_script->current == this)
            m_script->current = nullptr;
    }

    bool bindToPort(quint16 port, QString *error) override
    {
        m_script->binds << port;
        if (m_script->bindFails && error)
            *error = QStringLiteral("Address in use");
        return !m_script->bindFails;
    }
    bool joinMulticastGroup(const QString &group, QString *error) override
    {
        m_script->joins << group;
        if (m_script->joinFails && error)
            *error = QStringLiteral("No such device");
        return !m_script->joinFails;
    }
    void sendData(const QByteArray &data, const QString &host, quint16 port, double timeout, qint64 tag) override
    {
        m_script->sent.append({data, host, port, timeout, tag});
    }
    bool beginReceiving(QString *) override
    {
        ++m_script->receives;
        return true;
    }
    void close() override {}
    bool isClosed() const override { return false; }
    quint16 localPort() const override { return 1901; }
    QStringList joinedInterfaces() const override { return {QStringLiteral("scripted")}; }

    // What the system would report.
    void completeSend() { delegate()->udpSocketDidSendDataWithTag(this, 0); }
    void failSend(const QString &error) { delegate()->udpSocketDidNotSendDataWithTag(this, 0, error); }
    // From `from`; by default from the address the datagram's first LOCATION line gives, as a device
    // answers from its own address.
    void receive(const QByteArray &data, const QString &from = QString())
    {
        QString sender = from;
        if (sender.isEmpty()) {
            const qsizetype at = data.indexOf("LOCATION:");
            const qsizetype end = at < 0 ? -1 : data.indexOf("\r\n", at);
            sender =
                end < 0 ? QStringLiteral("192.168.1.50") : QString::fromUtf8(data.mid(at + 9, end - at - 9)).trimmed();
        }
        delegate()->udpSocketDidReceiveData(this, data, QHostAddress(sender), 1900);
    }
    void closeWithError(const QString &error) { delegate()->udpSocketDidClose(this, error); }

private:
    SocketScript *m_script;
};

// A well-formed answer of a device.
QByteArray reply(const QByteArray &name, const QByteArray &ip)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION:" + ip + "\r\nSERVER:" + name +
           "\r\nEXT:\r\nUSN:uuid:0f1e2d3c-0000-4000-8000-000000000001\r\nST:ssdp:quorvin_client\r\n\r\n";
}

// The devices the log says were ignored because their address was not their sender's.
int ignoredAnswers(const LogCapture &log)
{
    const QStringList lines = log.lines();
    return int(std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("An answer from ")) &&
               line.endsWith(QLatin1String("it is not the sender's"));
    }));
}

// A short window keeps the tests quick; one test checks the real length.
constexpr int kShortWindowMs = 150;

// One engine with its scripted socket and its owner, the search started as the search button does.
struct Search
{
    SocketScript script;
    SearchRecorder owner;
    SSDPDiscovery engine{&owner, [this](AsyncUdpSocketDelegate *d) {
                             return std::unique_ptr<AsyncUdpSocket>(new ScriptedUdpSocket(d, &script));
                         }};

    explicit Search(int windowMs = kShortWindowMs)
    {
        Utils::shareInstance()->InitDefault();
        engine.searchWindowMs = windowMs;
        engine.InitSSDP();
    }
    void start()
    {
        engine.nameStr.clear();
        engine.UPnPDiscovery();
    }
    ScriptedUdpSocket *socket() const { return script.current; }
    QStringList published() const { return entries(Utils::shareInstance()->deviceSearchList); }
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void mSearchDatagram();
    void replies_data();
    void replies();
    void literalIPv4_data();
    void literalIPv4();
    void craftedDatagramsAreBounded();
    void devicesPerSearchAreBounded();
    void windowPublishesInNameOrder();
    void oneNameFromTwoAddresses_data();
    void oneNameFromTwoAddresses();
    void windowLastsFourSecondsFromTheSend();
    void lateReplyIsNotPublished();
    void secondSearchDuringWindowSendsNothing();
    void failedSendEndsTheSearch();
    void closedSocketEndsTheSearchAndIsMadeAgain();
    void screenShownAgainDuringWindow();
    void bindAndJoinFailuresAreLoggedOnly();
    void pinnedDeviceIsAskedAlone();
    void engineGoneBeforeWindowEnds();
    void sortArray_data();
    void sortArray();
};

void TestDiscovery::mSearchDatagram()
{
    LogCapture log;
    Search s;
    QCOMPARE(s.engine.ssdpAddress, QStringLiteral("239.255.255.250"));
    QCOMPARE(s.engine.ssdpPort, quint16(1901));
    QCOMPARE(s.engine.ssdpST, QStringLiteral("quorvin_client"));
    QCOMPARE(s.script.binds, QList<quint16>{1901});
    // The group is joined by the first search, so a screen that never searches sends nothing.
    QVERIFY(s.script.joins.isEmpty());
    QVERIFY(!s.engine.IsSearchDevice);

    s.start();
    QCOMPARE(s.script.joins, QStringList{QStringLiteral("239.255.255.250")});
    QVERIFY(s.engine.IsSearchDevice);
    QVERIFY(log.contains(QStringLiteral("点击了联网按钮")));
    QCOMPARE(s.script.sent.size(), 1);
    const SocketScript::Sent &sent = s.script.sent.first();
    // HOST carries the local port 1901, not the group's 1900.
    const QByteArray expected = "M-SEARCH * HTTP/1.1\r\n"
                                "HOST: 239.255.255.250:1901\r\n"
                                "MAN: \"ssdp:discover\"\r\n"
                                "MX: 4\r\n"
                                "ST: ssdp:quorvin_client\r\n"
                                "\r\n";
    QCOMPARE(sent.data, expected);
    QCOMPARE(sent.data.size(), 105);
    QCOMPARE(sent.host, QStringLiteral("239.255.255.250"));
    QCOMPARE(sent.port, quint16(1900));
    QCOMPARE(sent.timeout, 3.0);
    QCOMPARE(sent.tag, qint64(0));
    QVERIFY(s.script.receives >= 1);
}

void TestDiscovery::replies_data()
{
    QTest::addColumn<QByteArrayList>("datagrams");
    QTest::addColumn<QStringList>("from");     // the sender of each; none or empty: the address its LOCATION gives
    QTest::addColumn<QStringList>("accepted"); // name|address, in order of arrival
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("ignored"); // devices whose address is not the sender's

    const QByteArray st = "ST:ssdp:quorvin_client\r\n";
    QTest::newRow("well formed") << QByteArrayList{reply("Dev_65z_01", "192.168.1.23")} << QStringList()
                                 << QStringList{"Dev_65z_01|192.168.1.23"} << 0 << 0;
    QTest::newRow("lower-case ok") << QByteArrayList{"HTTP/1.1 200 ok\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\r\n" + st}
                                   << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("leading blank") << QByteArrayList{" HTTP/1.1 200 OK\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\r\n" + st}
                                   << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("blank after ST:")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\r\nST: ssdp:quorvin_client\r\n"}
        << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("other search target")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\r\nST:ssdp:all\r\n"} << QStringList()
        << QStringList{} << 0 << 0;
    // The whole line is the search target: one that only begins with it is another device's.
    QTest::newRow("search target with a suffix")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\r\nST:ssdp:quorvin_client2\r\n"}
        << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("LOCATION value kept untrimmed")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION: 192.168.1.23\r\nSERVER:Dev\r\n" + st} << QStringList()
        << QStringList{"Dev| 192.168.1.23"} << 0 << 0;
    // Only a literal IPv4 address: a host name would be looked up and connected to.
    QTest::newRow("host name in LOCATION") << QByteArrayList{reply("Dev", "printer.example.com")}
                                           << QStringList{"192.168.1.23"} << QStringList{} << 0 << 0;
    QTest::newRow("URL in LOCATION") << QByteArrayList{reply("Dev", "http://192.168.1.23:80/desc.xml")}
                                     << QStringList{"192.168.1.23"} << QStringList{} << 0 << 0;
    QTest::newRow("octal-looking LOCATION")
        << QByteArrayList{reply("Dev", "192.168.002.010")} << QStringList{"192.168.2.10"} << QStringList{} << 0 << 0;
    QTest::newRow("the last LOCATION is no address: no fallback to an earlier one")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\nLOCATION:evil\r\nSERVER:Dev\r\n" + st}
        << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("ST before SERVER and LOCATION")
        << QByteArrayList{"HTTP/1.1 200 OK\r\n" + st + "LOCATION:192.168.1.23\r\nSERVER:Dev\r\n"} << QStringList()
        << QStringList{} << 0 << 0;
    QTest::newRow("ST before LOCATION") << QByteArrayList{"HTTP/1.1 200 OK\r\nSERVER:Dev\r\n" + st +
                                                          "LOCATION:192.168.1.23\r\n"}
                                        << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("lone LF does not split")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:192.168.1.23\r\nSERVER:Dev\nST:ssdp:quorvin_client\r\n"}
        << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("not UTF-8") << QByteArrayList{reply("Dev\xff\xfe", "192.168.1.23")} << QStringList() << QStringList{}
                               << 0 << 0;
    QTest::newRow("empty") << QByteArrayList{QByteArray()} << QStringList() << QStringList{} << 0 << 0;
    QTest::newRow("two devices in one datagram")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\nSERVER:One\r\n" + st +
                          "LOCATION:10.0.0.1\r\nSERVER:Two\r\n" + st}
        << QStringList() << QStringList{"One|10.0.0.1", "Two|10.0.0.1"} << 0 << 0;
    QTest::newRow("name and address do not carry over")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\nSERVER:One\r\n", "HTTP/1.1 200 OK\r\n" + st}
        << QStringList{"10.0.0.1"} << QStringList{} << 0 << 0;
    QTest::newRow("same device twice") << QByteArrayList{reply("Dev_65z_01", "192.168.1.23"),
                                                         reply("Dev_65z_01", "192.168.1.23")}
                                       << QStringList() << QStringList{"Dev_65z_01|192.168.1.23"} << 1 << 0;
    QTest::newRow("same device twice, once with a blank")
        << QByteArrayList{reply("Dev", "192.168.1.23"), reply("Dev", " 192.168.1.23")} << QStringList{"192.168.1.23"}
        << QStringList{"Dev|192.168.1.23"} << 1 << 0;
    // The exact name is the repeat test: a name inside others is another device.
    QTest::newRow("name inside an earlier name")
        << QByteArrayList{reply("shop_65z_10", "10.0.0.1"), reply("shop_65z_1", "10.0.0.2")} << QStringList()
        << QStringList{"shop_65z_10|10.0.0.1", "shop_65z_1|10.0.0.2"} << 0 << 0;
    QTest::newRow("name spanning two earlier names")
        << QByteArrayList{reply("ab", "10.0.0.1"), reply("cd", "10.0.0.2"), reply("bc", "10.0.0.3")} << QStringList()
        << QStringList{"ab|10.0.0.1", "cd|10.0.0.2", "bc|10.0.0.3"} << 0 << 0;
    // Told apart by name and address: the first answer of a name no longer hides the others.
    QTest::newRow("same name, other address") << QByteArrayList{reply("Dev", "10.0.0.1"), reply("Dev", "10.0.0.2")}
                                              << QStringList() << QStringList{"Dev|10.0.0.1", "Dev|10.0.0.2"} << 0 << 0;
    // Believed only for the host that sent it.
    QTest::newRow("another host's address")
        << QByteArrayList{reply("Dev", "192.168.1.23")} << QStringList{"192.168.1.66"} << QStringList{} << 0 << 1;
    QTest::newRow("another host's address, then the device itself")
        << QByteArrayList{reply("Dev", "192.168.1.23"), reply("Dev", "192.168.1.23")} << QStringList{"192.168.1.66", ""}
        << QStringList{"Dev|192.168.1.23"} << 0 << 1;
    QTest::newRow("a second device in the datagram at another address")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\nSERVER:One\r\n" + st +
                          "LOCATION:10.0.0.2\r\nSERVER:Two\r\n" + st}
        << QStringList{"10.0.0.1"} << QStringList{"One|10.0.0.1"} << 0 << 1;
    QTest::newRow("sender in IPv6 form") << QByteArrayList{reply("Dev", "192.168.1.23")}
                                         << QStringList{"::ffff:192.168.1.23"} << QStringList{"Dev|192.168.1.23"} << 0
                                         << 0;
    QTest::newRow("sender in IPv6 form, another host") << QByteArrayList{reply("Dev", "192.168.1.23")}
                                                       << QStringList{"::ffff:192.168.1.24"} << QStringList{} << 0 << 1;
    QTest::newRow("an IPv6 sender") << QByteArrayList{reply("Dev", "0.0.0.1")} << QStringList{"::1"} << QStringList{}
                                    << 0 << 1;
    const QByteArray filler = QByteArray("EXT:\r\n").repeated(SSDPReply::kMaxLines - 4);
    QTest::newRow("ST on the last line read")
        << QByteArrayList{"HTTP/1.1 200 OK\r\n" + filler + "LOCATION:10.0.0.1\r\nSERVER:Dev\r\n" + st} << QStringList()
        << QStringList{"Dev|10.0.0.1"} << 0 << 0;
    QTest::newRow("ST past the lines read")
        << QByteArrayList{"HTTP/1.1 200 OK\r\nEXT:\r\n" + filler + "LOCATION:10.0.0.1\r\nSERVER:Dev\r\n" + st}
        << QStringList() << QStringList{} << 0 << 0;
}

void TestDiscovery::replies()
{
    QFETCH(QByteArrayList, datagrams);
    QFETCH(QStringList, from);
    QFETCH(QStringList, accepted);
    QFETCH(int, repeats);
    QFETCH(int, ignored);
    LogCapture log;
    Search s;
    s.start();
    for (qsizetype i = 0; i < datagrams.size(); ++i)
        s.socket()->receive(datagrams.at(i), from.value(i, from.value(0)));
    QCOMPARE(entries(s.engine.ssdpList), accepted);
    QCOMPARE(log.count(QStringLiteral("ssdp重复项")), repeats);
    QCOMPARE(ignoredAnswers(log), ignored);
}

void TestDiscovery::literalIPv4_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("literal");
    QTest::newRow("plain") << "192.168.1.23" << true;
    QTest::newRow("zeros and the top") << "0.0.0.0" << true;
    QTest::newRow("255") << "255.255.255.255" << true;
    QTest::newRow("blanks around") << " 10.0.0.1 " << true;
    QTest::newRow("256") << "192.168.1.256" << false;
    QTest::newRow("leading zero") << "192.168.01.2" << false;
    QTest::newRow("four digits") << "192.168.1.0023" << false;
    QTest::newRow("three parts") << "127.0.1" << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("one number") << "3232235777" << false;
    QTest::newRow("hex") << "0x7f.0.0.1" << false;
    QTest::newRow("trailing dot") << "1.2.3.4." << false;
    QTest::newRow("empty part") << "1..3.4" << false;
    QTest::newRow("port") << "192.168.1.23:8000" << false;
    QTest::newRow("sign") << "+1.2.3.4" << false;
    QTest::newRow("inner blank") << "1.2. 3.4" << false;
    QTest::newRow("IPv6") << "::1" << false;
    QTest::newRow("host name") << "localhost" << false;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661.2.3.4") << false;
    QTest::newRow("empty") << "" << false;
}

void TestDiscovery::literalIPv4()
{
    QFETCH(QString, address);
    QFETCH(bool, literal);
    QCOMPARE(SSDPReply::isLiteralIPv4(address), literal);
}

void TestDiscovery::craftedDatagramsAreBounded()
{
    // A long SERVER line followed by many ST lines once froze the search: every ST line appended
    // the name to a text that the repeat test searched. One device, whatever the size or the count.
    const QByteArray st = "ST:ssdp:quorvin_client\r\n";
    auto crafted = [&st](int nameLength, int size) {
        QByteArray d = "HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\nSERVER:" + QByteArray(nameLength, 'A') + "\r\n";
        while (d.size() + st.size() <= size)
            d += st;
        return d;
    };
    struct Case
    {
        int nameLength;
        int size;
        int times;
    };
    for (const Case &c : {Case{8000, 8600, 1}, Case{60000, 65000, 2}, Case{100, 65000, 50}}) {
        LogCapture log;
        Search s;
        s.start();
        const QByteArray datagram = crafted(c.nameLength, c.size);
        for (int i = 0; i < c.times; ++i)
            s.socket()->receive(datagram);
        QCOMPARE(s.engine.ssdpList.size(), 1);
        QCOMPARE(s.engine.ssdpList.first().name.size(), c.nameLength);
        QCOMPARE(s.engine.nameStr.size(), 1);
        // Of each datagram only the first lines are read: the status line, LOCATION, SERVER, then ST.
        const int stRead = qMin(int(datagram.count(st)), SSDPReply::kMaxLines - 3);
        QVERIFY(datagram.count(st) > stRead || c.size < 10000);
        QCOMPARE(log.count(QStringLiteral("ssdp重复项")), c.times * stRead - 1);
    }
}

void TestDiscovery::devicesPerSearchAreBounded()
{
    LogCapture log;
    Search s;
    s.start();
    // Each datagram names as many devices as its lines allow; 40 of them name more than a search takes.
    int next = 0;
    for (int d = 0; d < 40; ++d) {
        QByteArray datagram = "HTTP/1.1 200 OK\r\nLOCATION:10.0.0.1\r\n";
        for (int i = 0; i < SSDPReply::kMaxLines / 2 - 1; ++i)
            datagram += "SERVER:dev_65z_" + QByteArray::number(next++) + "\r\nST:ssdp:quorvin_client\r\n";
        s.socket()->receive(datagram);
    }
    QVERIFY(next > SSDPDiscovery::kMaxDevicesPerSearch);
    QCOMPARE(s.engine.ssdpList.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QCOMPARE(s.engine.nameStr.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QCOMPARE(s.engine.ssdpList.last().name, QStringLiteral("dev_65z_%1").arg(SSDPDiscovery::kMaxDevicesPerSearch - 1));
    QCOMPARE(log.count(QStringLiteral("This search has found 256 devices; further answers are ignored")), 1);
    // The owner can tell the person that the list is cut.
    s.socket()->completeSend();
    QTRY_VERIFY_WITH_TIMEOUT(!s.engine.IsSearchDevice, 5000);
    QCOMPARE(Utils::shareInstance()->deviceSearchList.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QVERIFY(s.engine.publishedListCut());

    // The next search starts afresh; a full list that nothing more wanted to join is not cut.
    s.start();
    QVERIFY(!s.engine.publishedListCut());
    s.socket()->receive(reply("dev_65z_9999", "10.0.0.2"));
    QCOMPARE(entries(s.engine.ssdpList), QStringList{"dev_65z_9999|10.0.0.2"});
    for (int i = 1; i < SSDPDiscovery::kMaxDevicesPerSearch; ++i)
        s.socket()->receive(reply("dev_65z_" + QByteArray::number(i), "10.0.0.2"));
    s.socket()->receive(reply("dev_65z_9999", "10.0.0.2")); // a repeat takes no place
    s.socket()->completeSend();
    QTRY_VERIFY_WITH_TIMEOUT(!s.engine.IsSearchDevice, 5000);
    QCOMPARE(Utils::shareInstance()->deviceSearchList.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    QVERIFY(!s.engine.publishedListCut());
}

void TestDiscovery::windowPublishesInNameOrder()
{
    LogCapture log;
    Search s;
    s.start();
    s.socket()->receive(reply("B_65z", "192.168.1.2"));
    s.socket()->receive(reply("A_65h", "192.168.1.1"));
    QVERIFY(log.contains(QStringLiteral("recv:") + QString::fromUtf8(reply("B_65z", "192.168.1.2"))));
    // No window before the send has completed.
    QTest::qWait(2 * kShortWindowMs);
    QVERIFY(s.engine.IsSearchDevice);
    QVERIFY(s.owner.events.isEmpty());

    s.socket()->completeSend();
    QVERIFY(log.contains(QStringLiteral("已经发送指令")));
    QTRY_VERIFY_WITH_TIMEOUT(!s.owner.events.isEmpty(), 5000);
    QVERIFY(!s.engine.IsSearchDevice);
    QCOMPARE(s.published(), (QStringList{"A_65h|192.168.1.1", "B_65z|192.168.1.2"}));
    QCOMPARE(s.engine.listContent, (QStringList{"A_65h (192.168.1.1)", "B_65z (192.168.1.2)"}));
    QCOMPARE(s.engine.prepareContent(), s.engine.listContent);
    QCOMPARE(s.owner.events, (QStringList{"end:window", "select:0:A_65h"}));

    // A window without answers ends all the same, with nothing to select.
    s.owner.events.clear();
    s.start();
    s.socket()->completeSend();
    QTRY_VERIFY_WITH_TIMEOUT(!s.owner.events.isEmpty(), 5000);
    QCOMPARE(s.owner.events, QStringList{"end:window"});
    QVERIFY(s.published().isEmpty());
    QVERIFY(s.engine.listContent.isEmpty());
}

void TestDiscovery::oneNameFromTwoAddresses_data()
{
    QTest::addColumn<QStringList>("answers");   // name|address, in order of arrival
    QTest::addColumn<QStringList>("published"); // name|address
    QTest::addColumn<QStringList>("shared");
    QTest::addColumn<QStringList>("events");
    // A host that answers first with the display's name no longer takes its place: both are listed,
    // by address as a number, and neither is picked for the person.
    QTest::newRow("the first name twice") << QStringList{"Shop_65z|10.0.0.10", "Shop_65z|10.0.0.2", "Zed_65z|10.0.0.3"}
                                          << QStringList{"Shop_65z|10.0.0.2", "Shop_65z|10.0.0.10", "Zed_65z|10.0.0.3"}
                                          << QStringList{"Shop_65z"} << QStringList{"end:window"};
    QTest::newRow("a later name twice") << QStringList{"Zed_65z|10.0.0.9", "Abc_65z|10.0.0.1", "Zed_65z|10.0.0.8"}
                                        << QStringList{"Abc_65z|10.0.0.1", "Zed_65z|10.0.0.8", "Zed_65z|10.0.0.9"}
                                        << QStringList{"Zed_65z"} << QStringList{"end:window", "select:0:Abc_65z"};
    QTest::newRow("names that differ only by case are two names")
        << QStringList{"shop_65z|10.0.0.2", "Shop_65z|10.0.0.1"}
        << QStringList{"Shop_65z|10.0.0.1", "shop_65z|10.0.0.2"} << QStringList{}
        << QStringList{"end:window", "select:0:Shop_65z"};
}

void TestDiscovery::oneNameFromTwoAddresses()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, published);
    QFETCH(QStringList, shared);
    QFETCH(QStringList, events);
    Search s;
    s.start();
    for (const QString &a : answers)
        s.socket()->receive(reply(a.section(QLatin1Char('|'), 0, 0).toUtf8(), a.section(QLatin1Char('|'), 1).toUtf8()));
    s.socket()->completeSend();
    QTRY_VERIFY_WITH_TIMEOUT(!s.owner.events.isEmpty(), 5000);
    QCOMPARE(s.published(), published);
    QCOMPARE(SSDPDiscovery::sharedNames(Utils::shareInstance()->deviceSearchList), shared);
    // Row i of the drop-down is device i, with its address beside the name.
    QStringList rows;
    for (const QString &p : published)
        rows << QStringLiteral("%1 (%2)").arg(p.section(QLatin1Char('|'), 0, 0), p.section(QLatin1Char('|'), 1));
    QCOMPARE(s.engine.listContent, rows);
    QCOMPARE(s.owner.events, events);
}

void TestDiscovery::windowLastsFourSecondsFromTheSend()
{
    Search s(4000);
    QCOMPARE(s.engine.searchWindowMs, 4000);
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    QElapsedTimer clock;
    clock.start();
    s.socket()->completeSend();
    // Nothing is published while the window lasts.
    for (int i = 0; i < 1000 && s.engine.IsSearchDevice && clock.elapsed() < 15000; ++i) {
        QVERIFY(s.published().isEmpty());
        QTest::qWait(20);
    }
    QVERIFY(!s.engine.IsSearchDevice);
    // Timers of this length may be coarse by up to 5 %; a window many times as long ends far later.
    QVERIFY2(clock.elapsed() >= 3800 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(s.published(), QStringList{"A_65z|192.168.1.1"});
}

void TestDiscovery::lateReplyIsNotPublished()
{
    Search s;
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    s.socket()->completeSend();
    QTRY_VERIFY_WITH_TIMEOUT(!s.engine.IsSearchDevice, 5000);

    s.socket()->receive(reply("Late_65z", "192.168.1.9"));
    QCOMPARE(entries(s.engine.ssdpList), (QStringList{"A_65z|192.168.1.1", "Late_65z|192.168.1.9"}));
    QCOMPARE(s.published(), QStringList{"A_65z|192.168.1.1"});
    QCOMPARE(s.engine.listContent, QStringList{"A_65z (192.168.1.1)"});

    s.start();
    QCOMPARE(s.script.sent.size(), 2);
    QVERIFY(s.engine.ssdpList.isEmpty());
    QVERIFY(s.published().isEmpty());
    QVERIFY(s.engine.listContent.isEmpty());
}

void TestDiscovery::secondSearchDuringWindowSendsNothing()
{
    LogCapture log;
    Search s;
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    s.engine.nameStr.clear();
    s.engine.UPnPDiscovery();
    QCOMPARE(s.script.sent.size(), 1);
    QCOMPARE(log.count(QStringLiteral("点击了联网按钮")), 1);
    QCOMPARE(entries(s.engine.ssdpList), QStringList{"A_65z|192.168.1.1"});
    QVERIFY(s.engine.IsSearchDevice);
}

void TestDiscovery::failedSendEndsTheSearch()
{
    LogCapture log;
    Search s;
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    s.socket()->failSend(QStringLiteral("Network is unreachable"));
    QVERIFY(log.contains(QStringLiteral("didnotSendNetwork is unreachable")));
    QVERIFY(!s.engine.IsSearchDevice);
    // The owner hears the end, so that it stops showing a search that is over.
    QTRY_COMPARE_WITH_TIMEOUT(s.owner.events, QStringList{"end:send-failed"}, 5000);
    QTest::qWait(2 * kShortWindowMs);
    QVERIFY(s.published().isEmpty());
    QCOMPARE(s.owner.events, QStringList{"end:send-failed"});

    // Searching goes on with the same socket.
    s.start();
    QCOMPARE(s.script.sent.size(), 2);
    QCOMPARE(s.script.created, 1);
    QVERIFY(s.engine.IsSearchDevice);
}

void TestDiscovery::closedSocketEndsTheSearchAndIsMadeAgain()
{
    LogCapture log;
    Search s;
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    s.socket()->completeSend(); // a window is under way
    s.socket()->closeWithError(QStringLiteral("Socket error"));
    QVERIFY(log.contains(QStringLiteral("udpClose")));
    QVERIFY(!s.engine.IsSearchDevice);
    QVERIFY(!s.engine.ssdpSocket);
    QTRY_COMPARE_WITH_TIMEOUT(s.owner.events, QStringList{"end:closed"}, 5000);

    // The next search makes, binds and joins a new socket, and the window of the earlier search
    // does not end it.
    s.start();
    QCOMPARE(s.script.created, 2);
    QCOMPARE(s.script.binds, (QList<quint16>{1901, 1901}));
    QCOMPARE(s.script.joins.size(), 2);
    QCOMPARE(s.script.sent.size(), 2);
    QVERIFY(s.socket());
    QTest::qWait(3 * kShortWindowMs);
    QVERIFY(s.engine.IsSearchDevice);
    QCOMPARE(s.owner.events, QStringList{"end:closed"});

    s.socket()->receive(reply("B_65z", "192.168.1.2"));
    s.socket()->completeSend();
    QTRY_COMPARE_WITH_TIMEOUT(s.owner.events, (QStringList{"end:closed", "end:window", "select:0:B_65z"}), 5000);
    QCOMPARE(s.published(), QStringList{"B_65z|192.168.1.2"});
}

void TestDiscovery::screenShownAgainDuringWindow()
{
    Search s;
    s.start();
    s.socket()->receive(reply("A_65z", "192.168.1.1"));
    s.socket()->completeSend();
    s.engine.clearSearchDevice();
    QVERIFY(!s.engine.IsSearchDevice);
    // A new search right away: the window of the first must neither publish nor end it.
    s.start();
    QCOMPARE(s.script.sent.size(), 2);
    QTest::qWait(3 * kShortWindowMs);
    QVERIFY(s.engine.IsSearchDevice);
    QVERIFY(s.owner.events.isEmpty());
    QVERIFY(s.published().isEmpty());
}

void TestDiscovery::bindAndJoinFailuresAreLoggedOnly()
{
    LogCapture log;
    SocketScript script;
    script.bindFails = true;
    script.joinFails = true;
    Utils::shareInstance()->InitDefault();
    SearchRecorder owner;
    SSDPDiscovery engine(&owner, [&script](AsyncUdpSocketDelegate *d) {
        return std::unique_ptr<AsyncUdpSocket>(new ScriptedUdpSocket(d, &script));
    });
    engine.searchWindowMs = kShortWindowMs;
    engine.InitSSDP();
    QVERIFY(log.contains(QStringLiteral("udp绑定端口错误")));
    engine.nameStr.clear();
    engine.UPnPDiscovery();
    QVERIFY(log.contains(QStringLiteral("udp加入广播组错误")));
    QCOMPARE(script.sent.size(), 1);
    script.current->receive(reply("A_65z", "192.168.1.1"));
    script.current->completeSend();
    QTRY_COMPARE_WITH_TIMEOUT(owner.events, (QStringList{"end:window", "select:0:A_65z"}), 5000);
}

void TestDiscovery::pinnedDeviceIsAskedAlone()
{
    Utils *u = Utils::shareInstance();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedSsdpPort = 41900;
    const auto unpin = qScopeGuard([u] {
        u->pinnedDeviceIP.clear();
        u->pinnedSsdpPort = 0;
    });
    Search s;
    QCOMPARE(s.script.binds, QList<quint16>{1901});
    QVERIFY(s.script.joins.isEmpty());
    s.start();
    QCOMPARE(s.script.sent.size(), 1);
    // The same datagram, HOST line included, to the device alone.
    QCOMPARE(s.script.sent.last().data, s.engine.ssdpData.toUtf8());
    QCOMPARE(s.script.sent.last().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.script.sent.last().port, quint16(41900));
    QCOMPARE(s.script.sent.last().timeout, 3.0);
    QVERIFY(s.script.joins.isEmpty());
    // The rest of the search is the same: repeats dropped, name order, the first selected.
    s.socket()->receive(reply("B_65z", "127.0.0.1"));
    s.socket()->receive(reply("A_65z", "127.0.0.1"));
    s.socket()->receive(reply("A_65z", "127.0.0.1"));
    s.socket()->completeSend();
    QTRY_COMPARE_WITH_TIMEOUT(s.owner.events, (QStringList{"end:window", "select:0:A_65z"}), 5000);
    QCOMPARE(s.published(), (QStringList{"A_65z|127.0.0.1", "B_65z|127.0.0.1"}));

    // The device's own port when only its address is pinned.
    u->pinnedSsdpPort = 0;
    s.start();
    QCOMPARE(s.script.sent.last().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.script.sent.last().port, quint16(1900));
    // Without the pin the search goes to the group, which it joins first.
    u->pinnedDeviceIP.clear();
    s.engine.clearSearchDevice();
    s.start();
    QCOMPARE(s.script.joins, QStringList{QStringLiteral("239.255.255.250")});
    QCOMPARE(s.script.sent.last().host, QStringLiteral("239.255.255.250"));
    QCOMPARE(s.script.sent.last().port, quint16(1900));
}

void TestDiscovery::engineGoneBeforeWindowEnds()
{
    {
        Search s;
        s.start();
        s.socket()->completeSend();
        s.socket()->failSend(QStringLiteral("late failure")); // its report to the owner is queued
    }
    // The queued reactions find the engine gone and do nothing (the sanitizer build would catch it).
    QTest::qWait(3 * kShortWindowMs);
    QVERIFY(Utils::shareInstance()->deviceSearchList.isEmpty());
}

void TestDiscovery::sortArray_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("case-sensitive") << QStringList{"b", "B", "a", "A"} << QStringList{"A", "B", "a", "b"};
    QTest::newRow("prefix first") << QStringList{"abc", "a", "ab"} << QStringList{"a", "ab", "abc"};
    QTest::newRow("digits before letters")
        << QStringList{"x_65z", "x_100z", "X_65z"} << QStringList{"X_65z", "x_100z", "x_65z"};
    // Code units, not code points: the surrogate 0xD83D of U+1F600 comes before U+FF21.
    QTest::newRow("code units") << QStringList{QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")}
                                << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")};
}

void TestDiscovery::sortArray()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    SSDPDiscovery::sortArray(names);
    QCOMPARE(names, sorted);
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
