// The simulated device's file channel on its own: the frame parser (incomplete and garbage input
// included) and what the server does with names and frames that come from the network.
#include "core/byteorder.h"
#include "sim/simconfig.h"
#include "sim/simfileframe.h"
#include "sim/simfileserver.h"
#include "sim/simlog.h"
#include "sim/simstate.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the simulated device's file channel at two levels. Byte strings built by hand go straight
// into the frame parser, one table row each, and then the same helpers feed a real server over
// loopback TCP. The server, its state and its config are made once and shared by the socket tests,
// while each of those opens a connection of its own. Results are read from the socket, from the
// shared state or from the store folder, with waits that keep the event loop turning.
constexpr auto be64 = &ByteOrder::toBigEndian<quint64>;

// The first length covers the content, the name and 16 more, but not the count byte. For an 8-byte
// name and 10000 bytes of content it is 10024, and the header itself takes 1 + 8 + 8 + 8 = 25
// bytes. The content is left to the caller to append.
QByteArray header(quint8 count, const QByteArray &name, qint64 contentLength)
{
    return QByteArray(1, char(count)) + be64(quint64(contentLength + name.size() + 16)) + be64(quint64(name.size())) + name;
}

// A query carries a single length, so an 8-byte name makes a frame of 1 + 8 + 8 = 17 bytes.
QByteArray query(const QByteArray &name)
{
    return QByteArray(1, char(0x81)) + be64(quint64(name.size())) + name;
}

} // namespace

class TestSimFileServer : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Declared before the server, which is given pointers to state and config: members are
    // destroyed in reverse order, so both outlive it.
    SimState state;
    SimConfig config;
    std::unique_ptr<SimFileServer> server;

    // Gives null when no connection is made within five seconds, so callers check the pointer
    // before writing.
    std::unique_ptr<QTcpSocket> connectToServer()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress(QHostAddress::LocalHost), server->port());
        return s->waitForConnected(5000) ? std::move(s) : nullptr;
    }

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void unsafeNameClosesTheConnection_data();
    void unsafeNameClosesTheConnection();
    void playlistFrameReplacesTheList();
    void queryForAnUnknownFile();
};

void TestSimFileServer::initTestCase()
{
    SimLog::setQuiet(true);
    // The store is a subfolder so that a name starting with "../" would land in the temporary
    // folder, where a test can look for it.
    config.storeDir = tmp.filePath(QStringLiteral("store"));
    server = std::make_unique<SimFileServer>(&state, &config);
    QString error;
    // Port 0 lets the system pick a free one, which connectToServer() then asks the server for.
    QVERIFY2(server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error), qPrintable(error));
    QVERIFY(server->port() != 0);
}

void TestSimFileServer::parse_data()
{
    // The values streamed into a row must match these column types exactly, hence the qint64 and
    // int casts below.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("consumed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("contentLength");

    const QByteArray clip = header(3, "clip.mp4", 10000);
    QTest::newRow("empty") << QByteArray() << int(SimFileFrame::Incomplete) << qint64(0) << QString() << qint64(0);
    QTest::newRow("count byte only") << clip.left(1) << int(SimFileFrame::Incomplete) << qint64(0) << QString() << qint64(0);
    // One byte short of the 17 that hold the count and both lengths.
    QTest::newRow("lengths cut") << clip.left(16) << int(SimFileFrame::Incomplete) << qint64(0) << QString() << qint64(0);
    QTest::newRow("name cut") << clip.left(20) << int(SimFileFrame::Incomplete) << qint64(0) << QString() << qint64(0);
    QTest::newRow("header") << clip + "content" << int(SimFileFrame::Header) << qint64(25) << "clip.mp4" << qint64(10000);
    QTest::newRow("query") << query("clip.mp4") << int(SimFileFrame::Query) << qint64(17) << "clip.mp4" << qint64(0);
    QTest::newRow("query cut") << query("clip.mp4").left(12) << int(SimFileFrame::Incomplete) << qint64(0) << QString()
                               << qint64(0);
    // The name has 6 characters but 10 bytes, and lengths count bytes: 17 + 10 = 27.
    QTest::newRow("UTF-8 name") << header(1, QStringLiteral("视频.mp4").toUtf8(), 5) << int(SimFileFrame::Header)
                                << qint64(27) << QStringLiteral("视频.mp4") << qint64(5);
    const int bad = int(SimFileFrame::Invalid);
    QTest::newRow("parent folder") << header(1, "../evil.mp4", 5) << bad << qint64(0) << QString() << qint64(0);
    QTest::newRow("path") << header(1, "sub/x.mp4", 5) << bad << qint64(0) << QString() << qint64(0);
    QTest::newRow("dot dot") << header(1, "..", 5) << bad << qint64(0) << QString() << qint64(0);
    QTest::newRow("empty name") << header(1, "", 5) << bad << qint64(0) << QString() << qint64(0);
    // The explicit size keeps the bytes after the NUL, where a plain literal would end.
    QTest::newRow("NUL in name") << header(1, QByteArray("a\0b", 3), 5) << bad << qint64(0) << QString() << qint64(0);
    QTest::newRow("not UTF-8") << header(1, "\xff\xfe.mp4", 5) << bad << qint64(0) << QString() << qint64(0);
    // The lengths agree with each other and no name bytes follow, so the name's length alone must
    // give Invalid, not Incomplete.
    QTest::newRow("name too long") << QByteArray(1, 1) + be64(100000) + be64(99000) << bad << qint64(0) << QString()
                                   << qint64(0);
    // 10 is less than 8 + 16, which would make the content length negative.
    QTest::newRow("length shorter than name") << QByteArray(1, 1) + be64(10) + be64(8) + "clip.mp4" << bad << qint64(0)
                                              << QString() << qint64(0);
    QTest::newRow("query with a path") << query("../../etc/passwd") << bad << qint64(0) << QString() << qint64(0);
}

void TestSimFileServer::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(qint64, consumed);
    QFETCH(QString, name);
    QFETCH(qint64, contentLength);
    const SimFileFrame f = SimFileFrame::parse(bytes);
    QCOMPARE(int(f.kind), kind);
    // For a refused frame only the error text is checked; the row's other columns are fillers.
    if (kind == SimFileFrame::Invalid) {
        QVERIFY(!f.error.isEmpty());
        return;
    }
    QCOMPARE(f.consumed, consumed);
    QCOMPARE(f.name, name);
    QCOMPARE(f.contentLength, contentLength);
    if (kind == SimFileFrame::Header)
        QCOMPARE(int(f.count), int(quint8(bytes.at(0))));
}

void TestSimFileServer::unsafeNameClosesTheConnection_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("parent folder") << QByteArray("../evil.mp4");
    QTest::newRow("absolute") << QByteArray("/tmp/evil.mp4");
}

void TestSimFileServer::unsafeNameClosesTheConnection()
{
    QFETCH(QByteArray, name);
    auto s = connectToServer();
    QVERIFY(s);
    s->write(header(1, name, 4) + "data");
    QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("evil.mp4"))));
    // Holds only while no earlier test stores a file, since the folder is shared.
    QVERIFY(QDir(config.storeDir).entryList(QDir::Files).isEmpty());
    QVERIFY(server->pathOfReceivedFile(QString::fromUtf8(name)).isEmpty());
}

void TestSimFileServer::playlistFrameReplacesTheList()
{
    state.playlist = {{QStringLiteral("old.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")}};
    const QByteArray text("b.mp4,2.0M,3,\r\na.mp4,1.0M,-1,\r\n");
    auto s = connectToServer();
    QVERIFY(s);
    s->write(header(1, "playlist.txt", text.size()) + text);
    // Two entries mean the old one is gone; appending would give three.
    QTRY_COMPARE_WITH_TIMEOUT(state.playlist.size(), 2, 5000);
    // The order must survive too: b.mp4 stays ahead of a.mp4.
    QCOMPARE(state.playlistText(), text);
    QVERIFY(!s->waitForReadyRead(200)); // nothing is answered
}

void TestSimFileServer::queryForAnUnknownFile()
{
    auto s = connectToServer();
    QVERIFY(s);
    s->write(query("never.mp4"));
    // A file the server doesn't have is answered with four zero bytes, not with silence or a
    // closed connection.
    QTRY_COMPARE_WITH_TIMEOUT(s->bytesAvailable(), qint64(4), 5000);
    QCOMPARE(s->readAll(), QByteArray(4, '\0'));
}

QTEST_GUILESS_MAIN(TestSimFileServer)
#include "tst_simfileserver.moc"
