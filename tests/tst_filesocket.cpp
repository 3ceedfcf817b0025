// The file channel client over real sockets: against the simulated device, and against a scripted
// server where the exact bytes on the wire or an answer the simulator would never give matter.
// Transcoding is stood in for by a script that copies its input: these tests are about the channel.
#include "core/utils.h"
#include "support/logcapture.h"
#include "support/uploadfixture.h"
#include "upload/fileframes.h"
#include "upload/filesocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Milliseconds a whole job may take before a test gives up on it. It has to stay well above the
// client's own wait for an acknowledgement, which noAcknowledgement() measures at 4500 or more.
constexpr int kJobTimeout = 15000;

// Accepts connections and hands every chunk received to the test, with all the bytes that
// connection has carried so far.
class ScriptedServer : public QObject
{
public:
    using Handler = std::function<void(int index, QTcpSocket *socket, const QByteArray &received)>;

    // Listens, records and points the client at itself, so a test only has to construct one before
    // it starts a job. The handler runs on the test's own event loop, inside the waits for
    // rec.idle.
    explicit ScriptedServer(Handler handler) : handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port. The real number is known only after this call,
        // which is why the channel is pinned last.
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // The index is the entry's position in received, so connections are numbered from
                // 0 in the order they are accepted. A test tells the first attempt from a resuming
                // one by it.
                const int index = int(received.size());
                received.append(QByteArray());
                // Moves the socket from the QTcpServer, its default parent, to this object, which
                // then deletes it.
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                    // TCP keeps no message boundaries: a header may arrive split, or joined to
                    // file data. Handlers therefore test the running total rather than the size of
                    // a chunk, and may be called again after their condition first held.
                    received[index] += s->readAll();
                    // The member is meant: the plain name would be the constructor's parameter,
                    // which has been moved from.
                    this->handler(index, s, received[index]);
                });
            }
        });
        pinFileChannel(server.serverPort());
    }

    QTcpServer server;
    // One entry per accepted connection, kept after the connection closes. Its size is the number
    // of attempts that reached the server, and an entry can be empty if the client sent nothing.
    QList<QByteArray> received;
    Handler handler;
};

// Accepts every connection and resets it at once, from a thread of its own (so that the reset can
// come before the client has written anything).
class ResettingServer
{
public:
    // On failure it returns with port still 0 and no thread running, so a test has to check the
    // port before it uses the server.
    ResettingServer()
    {
        // SOCK_CLOEXEC keeps the listening socket out of child processes, such as the transcoding
        // script, which could otherwise hold the port open.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The address is bound with port 0, so getsockname() has to follow bind() to learn which
        // port the system chose.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
            return;
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                // The 20 ms limit bounds how long the destructor waits: without it the thread
                // would sit in poll() until another client came and would not see m_stop.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                // Lingering switched on with a time of 0 makes close() drop the connection with a
                // reset instead of the orderly shutdown, which the client would see as a normal
                // end of stream.
                const linger reset{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(c);
            }
        });
    }
    // The order matters: the thread is told to stop and joined before the descriptor is closed, so
    // it cannot poll or accept on a number the system may have given to something else. After a
    // failed start there is no thread to join.
    ~ResettingServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    quint16 port = 0;

private:
    int m_fd = -1;
    // Written by the test's thread and read by the accepting one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The 25 bytes expected ahead of the data of clip.mp4: a count byte, two 8-byte big-endian lengths
// and the 8-byte name. The first length covers data, name and both length fields but not the count
// byte: 10000 + 8 + 16 = 10024 = 0x2728.
QByteArray clipHeader()
{
    return QByteArray::fromHex("01"                // the job's file count
                               "0000000000002728"  // 10000 + 8 + 16
                               "0000000000000008") // name length
           + QByteArray("clip.mp4");
}

// The 17 bytes that ask how much of clip.mp4 the device already holds. The first is the count byte
// with its top bit set, 0x80 | 1 = 0x81, and no total length follows, only the name's length and
// the name.
QByteArray clipQuery()
{
    return QByteArray::fromHex("81"
                               "0000000000000008") +
           QByteArray("clip.mp4");
}

} // namespace

// The tests share one client, one recorder and one log, which init() resets before each data row.
// The usual course is to start a job, let the event loop run until rec.idle is set, then compare
// the recorded events, the log and what the other side received.
class TestFileSocket : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Many expected values follow from this size: the header's length field, the progress
    // fractions and the "9.8K" in the lists.
    QString clip; // 10000 bytes
    QByteArray clipBytes;
    FileEventRecorder rec;
    LogCapture log;
    FileSocket *fs = nullptr;

    // Writes a patterned file into the shared temporary folder and returns its path. The pattern
    // lets a test compare content, so bytes lost or repeated by a resume show up and not just a
    // wrong size.
    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = tmp.filePath(name);
        writePatternFile(path, size);
        return path;
    }

private slots:
    void initTestCase();
    void init();

    void singleFileOnTheWire_data();
    void singleFileOnTheWire();
    void threeFilesSecondAckWrong();
    void noAcknowledgement();
    void resumeAfterDrop_data();
    void resumeAfterDrop();
    void resumeAnswer_data();
    void resumeAnswer();
    void dropDuringQuery();
    void refusedFiveTimes();
    void refusedThenAccepted();
    void closeOfFinishedConnection_data();
    void closeOfFinishedConnection();
    void connectFailsAtOnce_data();
    void connectFailsAtOnce();
    void refusedJobs_data();
    void refusedJobs();
    void playlistSend_data();
    void playlistSend();
    void playlistSendResentWhole();
    void playlistSendRefusedWhileUploading();
    void workFileShrinks();
    void sliceWriteTimesOut();
    void serverThatAcceptsAndResets_data();
    void serverThatAcceptsAndResets();
    void cancelDuringTranscoding();
    void cancelDuringTransfer_data();
    void cancelDuringTransfer();
    void cancelOnceEveryByteIsOut();
};

void TestFileSocket::initTestCase()
{
    QVERIFY(tmp.isValid());
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    // Fills in the model's device data, the address included. connectFailsAtOnce() empties that
    // address and calls this again to put it back.
    u->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    const QString ffmpeg = writeFakeFfmpeg(tmp.path());
    QVERIFY(!ffmpeg.isEmpty());
    // Set for the whole run. Tests that need a slow or hanging transcoder replace the variable and
    // put the previous value back themselves.
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    clip = makeFile(QStringLiteral("clip.mp4"), 10000);
    clipBytes = readWholeFile(clip);
    QCOMPARE(clipBytes.size(), 10000);
}

void TestFileSocket::init()
{
    // Comes first because every test reaches the client through fs and expects a recorder without
    // events from the test before.
    fs = resetFileSocket(&rec);
    // A test that unpinned the channel must not leave the next one aimed at the model's address.
    Utils::shareInstance()->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    // Hooks capture local variables of the test that set them by reference, so one left in place
    // would write to a dead stack frame on the next log line.
    log.setHook(nullptr);
    log.clear();
}

void TestFileSocket::singleFileOnTheWire_data()
{
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<qint64>("outcome");
    QTest::newRow("acknowledged") << QByteArray::fromHex("01") << qint64(FileUploaded);
    QTest::newRow("wrong acknowledgement") << QByteArray::fromHex("00") << qint64(UploadFailed);
}

void TestFileSocket::singleFileOnTheWire()
{
    QFETCH(QByteArray, ack);
    QFETCH(qint64, outcome);
    // 25 + 10000 = 10025 bytes. The answer goes out only when exactly that many have arrived, so a
    // client that sent less would time out, and one that sent more would fail the comparison of
    // the bytes below.
    const qsizetype whole = clipHeader().size() + clipBytes.size();
    ScriptedServer server([&](int, QTcpSocket *s, const QByteArray &got) {
        if (got.size() == whole)
            s->write(ack);
    });
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(server.received.size(), 1);
    QCOMPARE(server.received.at(0), clipHeader() + clipBytes);
    // Slices of 4096, 4096 and 1808 bytes, one write at a time.
    QCOMPARE(rec.progress, QList<float>({0.0f, 0.4096f, 0.8192f, 1.0f}));
    // Both answers lead through the same three steps, and only the outcome differs: one byte of 01
    // is success, 00 is failure.
    QCOMPARE(rec.types(), QList<qint64>({TranscodeStarted, TranscodeFinished, FileWritten, outcome}));
    // The instruction is already cleared when the outcome is reported, so a receiver of that event
    // finds the client free.
    QCOMPARE(rec.events.last().currentIns, qint64(-1));
    // The job around the file: started, the file named, ended once idle.
    QCOMPARE(rec.jobStarts, QList<qint64>({1}));
    QCOMPARE(rec.fileStarts, QStringList({"0/1 clip.mp4"}));
    QCOMPARE(summaryTexts(rec.jobEnds), {outcome == FileUploaded ? "files 1, acknowledged 1, failed 0, unreachable 0"
                                                                 : "files 1, acknowledged 0, failed 1, unreachable 0"});
    if (outcome == FileUploaded) {
        // 10000 / 1024 = 9.77, shown with one decimal as 9.8K. The last field is the play count a
        // new file starts with.
        QCOMPARE(rec.uploaded(),
                 {fileInfo::initWithName(QStringLiteral("clip.mp4"), QStringLiteral("9.8K"), QStringLiteral("1"))});
        QVERIFY(log.contains(QStringLiteral("准备代理:clip.mp4")));
    } else {
        QVERIFY(!rec.events.last().data);
    }
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QVERIFY(fs->socket->isDisconnected());
}

// A wrong acknowledgement costs only its own file: the job goes on with the third. A missing one
// ends the job, as noAcknowledgement() shows.
void TestFileSocket::threeFilesSecondAckWrong()
{
    SimFileChannel sim;
    QVERIFY(sim.start());
    const QStringList files = {makeFile(QStringLiteral("a.mp4"), 3000), makeFile(QStringLiteral("b.mp4"), 5000),
                               makeFile(QStringLiteral("c.mp4"), 7000)};
    // Only the second file is answered wrongly.
    rec.onEvent = [&](qint64 type) {
        // The recorder has already added the outcome when this runs. After the first file the
        // count is 1 and wrong answers are switched on; after the second it is 2 and they are
        // switched off again.
        if (type == FileUploaded || type == UploadFailed)
            sim.config.wrongAck = rec.outcomes().size() == 1;
    };
    QVERIFY(fs->uploadFiles(jobOf(files)));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded, UploadFailed, FileUploaded}));
    QCOMPARE(rec.types().count(TranscodeStarted), 3);
    QCOMPARE(rec.uploaded().size(), 2);
    QCOMPARE(rec.uploaded().at(0).fileName, QStringLiteral("a.mp4"));
    QCOMPARE(rec.uploaded().at(1).fileName, QStringLiteral("c.mp4"));
    // 7000 / 1024 = 6.84, hence 6.8K.
    QCOMPARE(rec.uploaded().at(1).fileSize, QStringLiteral("6.8K"));
    QCOMPARE(readWholeFile(sim.server->pathOfReceivedFile(QStringLiteral("c.mp4"))), readWholeFile(files.at(2)));
    QCOMPARE(rec.fileStarts, QStringList({"0/3 a.mp4", "1/3 b.mp4", "2/3 c.mp4"}));
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 3, acknowledged 2, failed 1, unreachable 0"});
}

void TestFileSocket::noAcknowledgement()
{
    SimFileChannel sim;
    sim.config.noAck = true;
    QVERIFY(sim.start());
    QElapsedTimer sinceWritten;
    // Starts at -1 so that the check for at least 4500 ms also fails when the timeout event never
    // comes.
    qint64 waited = -1;
    rec.onEvent = [&](qint64 type) {
        if (type == FileWritten)
            sinceWritten.start();
        else if (type == AckTimedOut)
            waited = sinceWritten.elapsed();
    };
    QVERIFY(fs->uploadFiles(jobOf({clip, makeFile(QStringLiteral("second.mp4"), 2000)})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({AckTimedOut}));
    QVERIFY2(waited >= 4500, qPrintable(QString::number(waited)));
    QVERIFY(log.contains(QStringLiteral("ReadDataTimeOut")));
    // The rest of the job is not sent.
    QCOMPARE(rec.types().count(TranscodeStarted), 1);
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("second.mp4")).isEmpty());
    // The second file appears in none of the counts, because it was never attempted: the three
    // figures need not add up to the number of files.
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 2, acknowledged 0, failed 1, unreachable 0"});
}

void TestFileSocket::resumeAfterDrop_data()
{
    QTest::addColumn<int>("drops");
    QTest::addColumn<QList<float>>("lastProgress");
    // Held 5000: the next report is computed from the 5000 bytes still to send.
    QTest::newRow("once in the middle") << 1 << QList<float>({0.9096f, 1.0f});
    // The second drop comes at the file's end, before the acknowledgement: the device then holds it
    // all, and the client only waits for the acknowledgement.
    QTest::newRow("twice, the second at the end") << 2 << QList<float>({1.0f, 1.0f});
}

// The simulator cuts the connection after 5000 bytes, and the client has to reconnect, ask what is
// held and send the rest. Each drop must give exactly one disconnect line and one resume line in
// the log.
void TestFileSocket::resumeAfterDrop()
{
    QFETCH(int, drops);
    QFETCH(QList<float>, lastProgress);
    SimFileChannel sim;
    sim.config.dropAfterBytes = 5000;
    sim.config.dropTimes = drops;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(log.count(QStringLiteral("服务器断开")), drops);
    QCOMPARE(log.count(QStringLiteral("断点续传")), drops);
    // After one drop 5000 bytes are held, so the next slice of 4096 brings the total to 9096 of
    // 10000, or 0.9096, and the last 904 bytes complete it. Earlier reports are left out, since
    // how many come before the drop depends on timing.
    QCOMPARE(rec.progress.mid(rec.progress.size() - 2), lastProgress);
    const QString stored = sim.server->pathOfReceivedFile(QStringLiteral("clip.mp4"));
    QCOMPARE(readWholeFile(stored), clipBytes);
    // However often the transfer was resumed, the file is listed once.
    QCOMPARE(sim.state.playlist.size(), 1);
}

// The answer is a 4-byte little-endian number, unlike the big-endian lengths in the header:
// 00100000 is 0x1000 = 4096, 10270000 is 0x2710 = 10000 and 204e0000 is 0x4e20 = 20000. With the
// top bit set, 00000080 is negative when read as signed and is treated like ffffffff.
void TestFileSocket::resumeAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("outcome");
    QTest::addColumn<int>("restFrom"); // where the bytes after the query start; -1: none follow
    QTest::newRow("4096") << QByteArray::fromHex("00100000") << qint64(FileUploaded) << 4096;
    QTest::newRow("0") << QByteArray::fromHex("00000000") << qint64(UploadFailed) << -1;
    QTest::newRow("negative") << QByteArray::fromHex("ffffffff") << qint64(UploadFailed) << -1;
    QTest::newRow("top bit set") << QByteArray::fromHex("00000080") << qint64(UploadFailed) << -1;
    QTest::newRow("the whole file") << QByteArray::fromHex("10270000") << qint64(FileUploaded) << -1;
    QTest::newRow("more than the file") << QByteArray::fromHex("204e0000") << qint64(FileUploaded) << -1;
    QTest::newRow("no answer") << QByteArray() << qint64(UploadFailed) << -1;
}

// The first connection is dropped in mid-file, and the second gets the row's answer to its query.
// What the client sends after the query shows how it understood the answer.
void TestFileSocket::resumeAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, outcome);
    QFETCH(int, restFrom);
    bool dropped = false;
    bool answered = false;
    ScriptedServer server([&](int index, QTcpSocket *s, const QByteArray &got) {
        // 25 + 4096 + 100 = 4221 bytes: the header, the first slice and part of the second have
        // arrived, so the client is past the point where it would start afresh.
        if (index == 0 && !dropped && got.size() >= clipHeader().size() + 4096 + 100) {
            dropped = true;
            s->abort();
        } else if (index == 1 && !answered && got.size() >= clipQuery().size()) {
            answered = true;
            if (!answer.isEmpty())
                s->write(answer);
            // When the device holds the whole file no data will follow that could trigger the
            // acknowledgement, so it is sent right behind the answer.
            if (outcome == FileUploaded && restFrom < 0)
                s->write(QByteArray::fromHex("01"));
        }
        // For the answer 4096 the connection is complete at 17 + 10000 - 4096 = 5921 bytes. This
        // stands outside the chain above because it must be tested on every later chunk, after
        // answered is set.
        if (index == 1 && restFrom >= 0 && got.size() == clipQuery().size() + clipBytes.size() - restFrom)
            s->write(QByteArray::fromHex("01"));
    });
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QTest::qWait(100); // nothing more may follow

    QCOMPARE(rec.outcomes(), QList<qint64>({outcome}));
    QCOMPARE(server.received.size(), 2);
    // The query names the file; the rest follows without a new header.
    QCOMPARE(server.received.at(1).left(clipQuery().size()), clipQuery());
    QCOMPARE(server.received.at(1).mid(clipQuery().size()), restFrom < 0 ? QByteArray() : clipBytes.mid(restFrom));
    // Zero and negative answers share this log line. A missing answer ends in the same outcome but
    // is logged as a read timeout instead.
    QCOMPARE(log.contains(QStringLiteral("长度为0")), outcome == UploadFailed && !answer.isEmpty());
    QCOMPARE(log.contains(QStringLiteral("ReadDataTimeOut")), answer.isEmpty());
    QCOMPARE(fs->currentIns.load(), qint64(-1));
}

void TestFileSocket::dropDuringQuery()
{
    ScriptedServer server([&](int index, QTcpSocket *s, const QByteArray &got) {
        // The first connection is cut once some file data has arrived, which makes the client
        // resume. The second is cut on its first bytes, which belong to the query.
        if ((index == 0 && got.size() >= clipHeader().size() + 100) || index == 1)
            s->abort();
    });
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QTest::qWait(100);

    QCOMPARE(rec.outcomes(), QList<qint64>({FileChannelLost}));
    QCOMPARE(server.received.size(), 2); // no further attempt
    QCOMPARE(fs->currentIns.load(), qint64(-1));
}

// With nothing listening the client tries five times and then gives up. The outcome event is
// UploadFailed, yet the summary counts the file as unreachable and not as failed.
void TestFileSocket::refusedFiveTimes()
{
    SimFileChannel sim;
    sim.config.refuseConnections = 1;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed}));
    QCOMPARE(log.count(QStringLiteral("connect to server")), 5);
    QCOMPARE(log.count(QStringLiteral("服务器断开")), 5);
    // The attempt counter has to be back at 0, or the next job would begin with fewer attempts
    // left.
    QCOMPARE(fs->resendTimes, qint64(0));
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 1, acknowledged 0, failed 0, unreachable 1"});
}

void TestFileSocket::refusedThenAccepted()
{
    SimFileChannel sim;
    sim.config.refuseConnections = 1;
    QVERIFY(sim.start());
    int attempts = 0;
    log.setHook([&](const QString &line) {
        // The counter moves only on connect lines, because the comparison before it
        // short-circuits. Listening resumes from inside the log call of the third attempt, so two
        // attempts fail and that one gets through.
        if (line == QLatin1String("connect to server") && ++attempts == 3)
            sim.server->listenAgain();
    });
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    // Nothing of the file had gone out, so the third attempt starts it afresh (a query could only
    // be answered with 0).
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(log.count(QStringLiteral("服务器断开")), 2);
    QCOMPARE(log.count(QStringLiteral("断点续传")), 0);
    QCOMPARE(readWholeFile(sim.server->pathOfReceivedFile(QStringLiteral("clip.mp4"))), clipBytes);
}

void TestFileSocket::closeOfFinishedConnection_data()
{
    QTest::addColumn<QString>("ffmpegBody");
    QTest::newRow("next file transcoding") << QStringLiteral("sleep 0.3; cp \"$src\" \"$out\"");
    QTest::newRow("next file connecting") << QStringLiteral("cp \"$src\" \"$out\"");
}

// The first connection is closed by the device while the client is already busy with the second
// file. That late close must not be taken for a loss of the current transfer, whatever stage it
// has reached.
void TestFileSocket::closeOfFinishedConnection()
{
    QFETCH(QString, ffmpegBody);
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    // The replacement script gets a folder of its own, so the shared one in tmp is not
    // overwritten.
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(dir.path(), ffmpegBody).toLocal8Bit());
    // The simulated device closes its side as soon as it has acknowledged a file.
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({clip, makeFile(QStringLiteral("next.mp4"), 6000)})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    // Put back ahead of the comparisons, since a failed one returns from the function at once.
    qputenv("VELTRANE_FFMPEG", previous);

    const QList<qint64> perFile = {TranscodeStarted, TranscodeFinished, FileWritten, FileUploaded};
    QCOMPARE(rec.types(), perFile + perFile);
    QVERIFY(!log.contains(QStringLiteral("服务器断开")));
    QCOMPARE(readWholeFile(sim.server->pathOfReceivedFile(QStringLiteral("next.mp4"))).size(), 6000);
}

void TestFileSocket::connectFailsAtOnce_data()
{
    QTest::addColumn<bool>("playlist");
    QTest::newRow("upload") << false;
    QTest::newRow("play-list send") << true;
}

void TestFileSocket::connectFailsAtOnce()
{
    QFETCH(bool, playlist);
    Utils *u = Utils::shareInstance();
    // Both addresses have to go: the pinned one would otherwise still lead to a reachable host.
    // Only the device's own is restored below, as init() pins the channel again before the next
    // row.
    u->pinnedDeviceIP.clear();
    u->deviceInfo.deviceIP.clear(); // no address: the connect call fails at once
    if (playlist)
        QVERIFY(fs->sendPlayList({}, SendSortedList));
    else
        QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    u->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));

    QCOMPARE(rec.outcomes(), QList<qint64>({FileChannelLost}));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QCOMPARE(fs->socketStatus.load(), qint64(ConnectRefused));
    // Exactly one error line: a connect call that fails at once is not retried, while a refused
    // connection is tried five times. The outcome differs too, FileChannelLost instead of
    // UploadFailed.
    QVERIFY(log.lines().filter(QStringLiteral("connectToHostError:")).size() == 1);
    // A play-list send is no job.
    QCOMPARE(summaryTexts(rec.jobEnds),
             playlist ? QStringList() : QStringList{"files 1, acknowledged 0, failed 0, unreachable 1"});
}

void TestFileSocket::refusedJobs_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<qint64>>("outcomes");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("no file") << 0 << false << QList<qint64>() << QStringLiteral("上传文件数量为0");
    // The count byte of 128 has the top bit of a written-length query.
    QTest::newRow("128 files") << 128 << false << QList<qint64>({UploadFailed})
                               << QStringLiteral("A job of 128 files is refused: a job holds at most 127 files");
    // 127 is 0x7f, the largest count that leaves the top bit of the count byte clear.
    QTest::newRow("127 files") << 127 << true << QList<qint64>() << QStringLiteral("转码文件");
}

void TestFileSocket::refusedJobs()
{
    QFETCH(int, files);
    QFETCH(bool, accepted);
    QFETCH(QList<qint64>, outcomes);
    QFETCH(QString, logLine);
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    // The script only sleeps, so the accepted job is still on its first file when it is cancelled,
    // and none of its 127 files is sent.
    qputenv("VELTRANE_FFMPEG", writeFakeFfmpeg(dir.path(), QStringLiteral("sleep 5")).toLocal8Bit());
    fileTransInfo job(1, QString());
    for (int i = 0; i < files; ++i)
        job.fileInfoArray.append(fileInfo::initWithName(QStringLiteral("f%1.mp4").arg(i), MediaVideo, clip));
    QCOMPARE(fs->uploadFiles(job), accepted);
    // Gives a refused job time to report something it should not: the event lists are compared
    // exactly below.
    QTest::qWait(50);
    if (accepted) {
        QTRY_VERIFY(log.contains(logLine));
        QVERIFY(fs->cancelJob());
    }
    qputenv("VELTRANE_FFMPEG", previous);
    QCOMPARE(rec.outcomes(), outcomes);
    // Refusal comes before any work: no transcoding starts and no job start or end is reported. An
    // empty job does not even produce an outcome event.
    QCOMPARE(rec.types().count(TranscodeStarted), accepted ? 1 : 0);
    QCOMPARE(rec.jobStarts, accepted ? QList<qint64>{files} : QList<qint64>());
    QCOMPARE(summaryTexts(rec.jobEnds),
             accepted ? QStringList{"files 127, acknowledged 0, failed 0, unreachable 0, cancelled"} : QStringList());
    if (!accepted)
        QVERIFY(log.contains(logLine));
    if (files > 0 && !accepted)
        QCOMPARE(fs->failureReason, QStringLiteral("a job holds at most 127 files, this one has 128"));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
}

void TestFileSocket::playlistSend_data()
{
    QTest::addColumn<qint64>("kind");
    QTest::addColumn<bool>("localCopyWritable");
    QTest::newRow("play counts") << qint64(SendTimesList) << true;
    QTest::newRow("order") << qint64(SendSortedList) << true;
    QTest::newRow("local copy not writable") << qint64(SendSortedList) << false;
}

void TestFileSocket::playlistSend()
{
    QFETCH(qint64, kind);
    QFETCH(bool, localCopyWritable);
    Utils *u = Utils::shareInstance();
    // The folder "missing" does not exist, so the local copy cannot be created. The frame must
    // still go out unchanged.
    if (!localCopyWritable)
        u->fileListPath = tmp.filePath(QStringLiteral("missing/playlist.txt"));
    const QList<fileInfo> entries = {
        fileInfo::initWithName(QStringLiteral("a.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")),
        fileInfo::initWithName(QStringLiteral("b.mp4"), QStringLiteral("2.0M"), QStringLiteral("3")),
    };
    // Each entry ends in a comma and CRLF and takes 15 bytes here, 30 together. With the 12-byte
    // name and 16 bytes of length fields the frame announces 58 = 0x3a.
    const QByteArray text("a.mp4,1.0M,1,\r\nb.mp4,2.0M,3,\r\n");
    const QByteArray frame = QByteArray::fromHex("01"
                                                 "000000000000003a" // 30 + 12 + 16
                                                 "000000000000000c") +
                             QByteArray("playlist.txt") + text;
    // The server never answers, which shows that a play-list send finishes without an
    // acknowledgement.
    ScriptedServer server([](int, QTcpSocket *, const QByteArray &) {});
    QVERIFY(fs->sendPlayList(entries, kind));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    // The client is idle once the frame is handed over, possibly before the server has read it.
    // value(0) gives an empty array while no connection has been accepted, where at(0) would
    // assert.
    QTRY_COMPARE(server.received.value(0).size(), frame.size());
    u->setFilePath();

    QCOMPARE(server.received.at(0), frame);
    QCOMPARE(rec.types(), QList<qint64>({ListSent}));
    // The event carries the kind of list that was sent, although the client's own instruction is
    // already cleared. Upload outcomes carry -1 here.
    QCOMPARE(rec.events.at(0).currentIns, kind);
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QCOMPARE(fs->fileName, QStringLiteral("playlist.txt"));
    if (localCopyWritable)
        QCOMPARE(readWholeFile(u->fileListPath), text);
}

// A play list is never resumed: after a refused connection the next attempt sends the whole frame
// again, without a query, and the entries arrive in the order given.
void TestFileSocket::playlistSendResentWhole()
{
    SimFileChannel sim;
    sim.config.refuseConnections = 1;
    QVERIFY(sim.start());
    int attempts = 0;
    log.setHook([&](const QString &line) {
        if (line == QLatin1String("connect to server") && ++attempts == 2)
            sim.server->listenAgain();
    });
    const QList<fileInfo> entries = {
        fileInfo::initWithName(QStringLiteral("b.mp4"), QStringLiteral("2.0M"), QStringLiteral("7")),
        fileInfo::initWithName(QStringLiteral("a.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")),
    };
    QVERIFY(fs->sendPlayList(entries, SendTimesList));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    // Nothing is read back after the send, so the simulator may take the list in only after the
    // client has become idle.
    QTRY_COMPARE(sim.state.playlist.size(), 2);

    QCOMPARE(rec.outcomes(), QList<qint64>({ListSent}));
    QCOMPARE(log.count(QStringLiteral("服务器断开")), 1);
    QCOMPARE(log.count(QStringLiteral("断点续传")), 0);
    QCOMPARE(sim.state.playlistText(), QByteArray("b.mp4,2.0M,7,\r\na.mp4,1.0M,1,\r\n"));
}

void TestFileSocket::playlistSendRefusedWhileUploading()
{
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    // The pause keeps the client in TranscodeFile long enough for the two calls below to meet a
    // running job.
    qputenv("VELTRANE_FFMPEG",
            writeFakeFfmpeg(dir.path(), QStringLiteral("sleep 0.3; cp \"$src\" \"$out\"")).toLocal8Bit());
    SimFileChannel sim;
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_COMPARE(fs->currentIns.load(), qint64(TranscodeFile));
    // It would take over the upload's instruction and file name.
    QVERIFY(!fs->sendPlayList({}, SendSortedList));
    QVERIFY(!fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    qputenv("VELTRANE_FFMPEG", previous);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    // The upload must finish under its own name, which shows that the refused calls left its state
    // alone.
    QCOMPARE(rec.uploaded().at(0).fileName, QStringLiteral("clip.mp4"));
}

void TestFileSocket::workFileShrinks()
{
    SimFileChannel sim;
    QVERIFY(sim.start());
    // Once the header has gone out, the work file loses half of what it announced.
    bool cut = false;
    rec.onProgress = [&](float) {
        // The path is that of the transcoded work file, so the source clip that other tests share
        // keeps its 10000 bytes. The name check and the flag limit the cut to the first file and
        // to one time.
        if (!cut && fs->fileName == QLatin1String("clip.mp4")) {
            cut = true;
            QVERIFY(QFile::resize(fs->filePath, 5000));
        }
    };
    QVERIFY(fs->uploadFiles(jobOf({clip, makeFile(QStringLiteral("after.mp4"), 3000)})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    // The header promised 10000 bytes and 5000 are left, so the file cannot be completed. Only
    // this file fails, and the job continues with the next.
    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed, FileUploaded}));
    QCOMPARE(rec.uploaded().at(0).fileName, QStringLiteral("after.mp4"));
    QVERIFY(log.contains(
        QStringLiteral("clip.mp4 is not sent: the work file ended 5000 bytes before its announced length")));
}

void TestFileSocket::sliceWriteTimesOut()
{
    // A device that stops reading: once the buffers on both sides are full, no slice is handed
    // over any more.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        // Nobody reads from these sockets. With its buffer capped at 4096 bytes Qt stops taking
        // data from the system, whose receive buffer then fills and stalls the sender; without the
        // cap Qt would go on buffering in memory.
        while (QTcpSocket *s = server.nextPendingConnection())
            s->setReadBufferSize(4096);
    });
    pinFileChannel(server.serverPort());
    const QString big = tmp.filePath(QStringLiteral("big.mp4"));
    QFile sparse(big); // more than both sides' buffers hold, without writing it out
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(64 * 1024 * 1024));
    sparse.close();
    QVERIFY(fs->uploadFiles(jobOf({big, clip})));
    // Longer than kJobTimeout, because 64 MiB are copied by the script and the buffers have to
    // fill before the write timeout even begins.
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, 30000);

    QCOMPARE(rec.outcomes(), QList<qint64>({UploadFailed}));
    QVERIFY(log.contains(QStringLiteral("WriteDataTimeOut")));
    QVERIFY(log.contains(QStringLiteral("发送文件超时")));
    QCOMPARE(rec.types().count(TranscodeStarted), 1); // the job stops
    QFile::remove(big);
}

void TestFileSocket::serverThatAcceptsAndResets_data()
{
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QList<qint64>>("possible"); // the one outcome it may end with
    // Whether the header went out before the reset decides between starting afresh (five times)
    // and resuming (which gives up when the query's connection closes too).
    QTest::newRow("upload") << false << QList<qint64>({UploadFailed, FileChannelLost});
    // A frame handed to the system before the reset counts as sent: nothing is read back.
    QTest::newRow("play-list send") << true << QList<qint64>({UploadFailed, ListSent});
}

// Every attempt is accepted and then reset, so the client has to end with exactly one outcome
// after at most five connects, whichever side wins the race.
void TestFileSocket::serverThatAcceptsAndResets()
{
    QFETCH(bool, playlist);
    QFETCH(QList<qint64>, possible);
    ResettingServer server;
    QVERIFY(server.port != 0);
    pinFileChannel(server.port);
    // Whether a reset comes before the first write is chance: a few rounds make a retry loop
    // without end show (it once did).
    for (int round = 0; round < 3; ++round) {
        // init() runs once per data row, not per round, so events and log lines of the last round
        // have to be cleared here for the counts to hold.
        rec.clear();
        log.clear();
        if (playlist)
            QVERIFY(fs->sendPlayList(
                {fileInfo::initWithName(QStringLiteral("a.mp4"), QStringLiteral("1.0M"), QStringLiteral("1"))},
                SendSortedList));
        else
            QVERIFY(fs->uploadFiles(jobOf({clip})));
        QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
        QTest::qWait(50);

        QCOMPARE(rec.outcomes().size(), 1);
        const qint64 outcome = rec.outcomes().at(0);
        QVERIFY2(possible.contains(outcome), qPrintable(QString::number(outcome)));
        // Counted on our side: on a busy machine a stray client of another program may reach the port.
        const int attempts = log.count(QStringLiteral("connect to server"));
        QVERIFY2(attempts >= 1 && attempts <= 5, qPrintable(QString::number(attempts)));
        if (outcome != ListSent)
            QVERIFY(log.count(QStringLiteral("服务器断开")) >= 1);
        // UploadFailed means that all five attempts were used up. The other outcomes can come
        // earlier, so for them only the range is checked.
        if (outcome == UploadFailed)
            QCOMPARE(attempts, 5);
        QCOMPARE(fs->currentIns.load(), qint64(-1));
    }
}

void TestFileSocket::cancelDuringTranscoding()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    // This script records its process id and then sleeps, which lets the test see that cancelling
    // really ends the process.
    qputenv("VELTRANE_FFMPEG", writeSleepingFfmpeg(dir.path(), pidFile).toLocal8Bit());
    SimFileChannel sim;
    sim.state.playlist = {{QStringLiteral("kept.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")}};
    QVERIFY(sim.start());
    QVERIFY(fs->uploadFiles(jobOf({clip, makeFile(QStringLiteral("second.mp4"), 2000)})));
    QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, kJobTimeout);
    const qint64 pid = readPid(pidFile);
    QVERIFY(!processEnded(pid));
    // Read before the cancel, while filePath still belongs to the running job; the folder is
    // expected to be gone afterwards.
    const QString workFolder = QFileInfo(fs->filePath).path();

    QVERIFY(fs->cancelJob());
    qputenv("VELTRANE_FFMPEG", previous);
    // At once: ffmpeg is gone, the client idle, the job over.
    QVERIFY(processEnded(pid));
    QCOMPARE(fs->currentIns.load(), qint64(-1));
    QVERIFY(!fs->isJobRunning());
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 2, acknowledged 0, failed 0, unreachable 0, cancelled"});
    QTest::qWait(200);
    // No failure reported, nothing more started, nothing sent.
    QCOMPARE(rec.types(), QList<qint64>({TranscodeStarted}));
    QCOMPARE(rec.fileStarts, QStringList({"0/2 clip.mp4"}));
    QCOMPARE(sim.state.playlistText(), QByteArray("kept.mp4,1.0M,1,\r\n"));
    QVERIFY(sim.server->pathOfReceivedFile(QStringLiteral("clip.mp4")).isEmpty());
    QVERIFY(!QFileInfo::exists(workFolder));
    // With no job left to cancel the call returns false.
    QVERIFY(!fs->cancelJob());

    // The client takes the next job.
    rec.clear();
    QVERIFY(fs->uploadFiles(jobOf({clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
}

void TestFileSocket::cancelDuringTransfer_data()
{
    QTest::addColumn<bool>("fromReport");
    QTest::newRow("from the event loop") << false;
    // The delegate cancels inside a progress report: the slice that was about to go is not sent.
    QTest::newRow("inside a progress report") << true;
}

void TestFileSocket::cancelDuringTransfer()
{
    QFETCH(bool, fromReport);
    SimFileChannel sim;
    sim.state.playlist = {{QStringLiteral("kept.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")}};
    QVERIFY(sim.start());
    // 4 MiB are 1024 slices of 4096 bytes. Cancelling at 0.3 leaves some 700 unsent, so the
    // transfer cannot finish before a cancel from the event loop takes effect.
    constexpr qint64 size = 4 * 1024 * 1024;
    const QString big = makeFile(QStringLiteral("big.mp4"), size);
    bool asked = false;
    rec.onProgress = [&](float p) {
        // Reports keep coming until the cancel is carried out, and a second cancelJob() would
        // return false and fail the check, hence the flag.
        if (asked || p < 0.3f)
            return;
        asked = true;
        if (fromReport)
            QVERIFY(fs->cancelJob());
        else
            QTimer::singleShot(0, this, [this] { QVERIFY(fs->cancelJob()); });
    };
    QVERIFY(fs->uploadFiles(jobOf({big, clip})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    const qsizetype reports = rec.progress.size();
    QTest::qWait(200);

    // Compared after a 200 ms pause: a slice still scheduled when the job ended would have added a
    // report by then.
    QCOMPARE(rec.progress.size(), reports); // nothing more went out
    QVERIFY(rec.progress.last() < 1.0f);
    QCOMPARE(rec.outcomes(), QList<qint64>());
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 2, acknowledged 0, failed 0, unreachable 0, cancelled"});
    QCOMPARE(rec.fileStarts.size(), 1);
    QVERIFY(fs->socket->isDisconnected());
    // The device's list is as it was. What it got of the file stays in its store, on no list.
    QCOMPARE(sim.state.playlistText(), QByteArray("kept.mp4,1.0M,1,\r\n"));
    const QString part = sim.server->pathOfReceivedFile(QStringLiteral("big.mp4"));
    QVERIFY(!part.isEmpty());
    const qint64 held = QFileInfo(part).size();
    QVERIFY2(held > 0 && held < size, qPrintable(QString::number(held)));
    // What the device holds must be an unbroken beginning of the file, with nothing garbled by the
    // abort.
    QCOMPARE(readWholeFile(part), readWholeFile(big).left(held));

    // Sending it again starts it afresh, with a new header, and it arrives whole.
    rec.clear();
    QVERIFY(fs->uploadFiles(jobOf({big})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);
    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(QFileInfo(sim.server->pathOfReceivedFile(QStringLiteral("big.mp4"))).size(), size);
    // The entry that was there before and big.mp4: the cancelled attempt added none of its own.
    QCOMPARE(sim.state.playlist.size(), 2);
}

// Here cancelJob() succeeds without ending the job at once. The current file still gets its
// outcome, the second is not started, and the summary reads both acknowledged 1 and cancelled.
void TestFileSocket::cancelOnceEveryByteIsOut()
{
    SimFileChannel sim;
    QVERIFY(sim.start());
    // Once the last slice is out the device may have added the file already: its answer is awaited,
    // so the list here learns of it, and only then does the job end.
    rec.onEvent = [&](qint64 type) {
        if (type == FileWritten)
            QVERIFY(fs->cancelJob());
    };
    QVERIFY(fs->uploadFiles(jobOf({clip, makeFile(QStringLiteral("second.mp4"), 2000)})));
    QTRY_VERIFY_WITH_TIMEOUT(rec.idle, kJobTimeout);

    QCOMPARE(rec.outcomes(), QList<qint64>({FileUploaded}));
    QCOMPARE(summaryTexts(rec.jobEnds), {"files 2, acknowledged 1, failed 0, unreachable 0, cancelled"});
    QCOMPARE(rec.fileStarts.size(), 1);
    QCOMPARE(sim.state.playlistText(), QByteArray("clip.mp4,9.8K,1,\r\n"));
}

// Builds a QCoreApplication, so the tests have the event loop that sockets and timers need but no
// display. The moc output has to be included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestFileSocket)
#include "tst_filesocket.moc"
