// The status read again with no window, against the simulated device in-process: a display
// switched off from elsewhere shows as off within the interval, and when the window becomes active
// (and the next power command switches it on); no read goes while a command waits for its reply or
// an upload runs, and the one that fell due goes at the next idle moment; the window's own
// list-then-status sequence is not disturbed by a read falling due during it; and a read of the
// refresher is told apart from the window's own, so that only the window's failures are shown.
#include "control/statusrefresher.h"
#include "support/controlharness.h"
#include "support/uploadfixture.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The window's part, as it will be wired: the reports handed to the refresher in their reaction,
// after the window's own steps (`window`).
struct Rig
{
    ControlHarness h;
    FileSocket *files = FileSocket::shareInstance();
    StatusRefresher refresher{h.client, [this] { return files->isIdle() && !files->isJobRunning(); }};
    QList<QPair<qint64, bool>> outcomes; // each event, and whether it was the refresher's
    std::function<void(qint64 event)> window;

    Rig()
    {
        files->initSocket();
        h.onCommandReaction = [this](qint64 event, qint64 command) {
            if (window)
                window(event);
            outcomes.append({event, refresher.handleEvent(event, command)});
        };
    }
    bool connectAndRead()
    {
        if (!h.start() || !h.connectClient())
            return false;
        refresher.setConnected(true);
        const qsizetype before = h.reacted.count(StatusReceived);
        return h.client->trySend(GetStatus, 0) == SendResult::Sent && h.waitReacted(StatusReceived, before + 1) &&
               h.waitIdle();
    }
    qsizetype statusReads() const { return h.frames(QStringLiteral("GetStatus")).size(); }
};

} // namespace

class TestStatusRefresher : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void initTestCase();
    void switchedOffElsewhere_data();
    void switchedOffElsewhere();
    void notWhileBusy_data();
    void notWhileBusy();
    void theWindowsListThenStatus();
    void whoseRead_data();
    void whoseRead();
};

void TestStatusRefresher::initTestCase()
{
    QVERIFY(tmp.isValid());
}

void TestStatusRefresher::switchedOffElsewhere_data()
{
    QTest::addColumn<bool>("byActivation");
    QTest::newRow("within the interval") << false;
    QTest::newRow("when the window becomes active") << true;
}

void TestStatusRefresher::switchedOffElsewhere()
{
    QFETCH(bool, byActivation);
    Rig r;
    r.refresher.setInterval(600000);
    QVERIFY(r.connectAndRead());
    Utils *u = Utils::shareInstance();
    QVERIFY(u->IsDeviceRunning);

    r.h.state.running = false; // its remote, or another program
    if (byActivation) {
        // Coming back a moment after a status read reads nothing; later it does.
        r.refresher.windowActivated();
        ControlHarness::settle();
        QCOMPARE(r.statusReads(), 1);
        QTest::qWait(StatusRefresher::kFreshMs + 100);
        r.refresher.windowActivated();
    } else {
        r.refresher.setInterval(200);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!u->IsDeviceRunning, 10000);
    r.refresher.setInterval(600000);
    QVERIFY(r.h.waitIdle());
    QCOMPARE(r.outcomes.last(), (QPair<qint64, bool>(StatusReceived, true)));
    // The window picks the power command from the flag: the next press switches it on.
    QCOMPARE(r.h.client->trySend(u->IsDeviceRunning ? CloseDevice : OpenDevice, 0), SendResult::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(r.h.state.running, 5000);
}

void TestStatusRefresher::notWhileBusy_data()
{
    QTest::addColumn<bool>("upload"); // else a command the device never answers
    QTest::newRow("a command waits for its reply") << false;
    QTest::newRow("an upload runs") << true;
}

void TestStatusRefresher::notWhileBusy()
{
    QFETCH(bool, upload);
    const QByteArray previousFfmpeg = qgetenv("VELTRANE_FFMPEG");
    Rig r;
    r.refresher.setInterval(600000);
    QVERIFY(r.connectAndRead());
    SimFileChannel files;
    if (upload) {
        QVERIFY(files.start());
        qputenv("VELTRANE_FFMPEG", writeSleepingFfmpeg(tmp.path(), tmp.filePath(QStringLiteral("pid"))).toLocal8Bit());
        const QString clip = tmp.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writePatternFile(clip, 4096));
        QVERIFY(r.files->uploadFiles(jobOf({clip})));
    } else {
        r.h.config.neverAnswer = {QStringLiteral("PlayIndex")};
        QCOMPARE(r.h.client->trySend(PlayIndex, 0), SendResult::Sent);
    }
    // Busy from here on: several ticks fall due; none is sent, none is queued in the client.
    r.refresher.setInterval(100);
    QTRY_VERIFY_WITH_TIMEOUT(r.refresher.isDue(), 5000);
    QTest::qWait(500);
    QCOMPARE(r.statusReads(), 1);
    QVERIFY(r.refresher.isDue());

    if (upload) {
        // No more ticks: the one read that fell due is what follows.
        r.refresher.setInterval(600000);
        QVERIFY(r.files->cancelJob());
        qputenv("VELTRANE_FFMPEG", previousFfmpeg);
        r.refresher.mayBeIdle(); // the window, at the job's end
        QTRY_COMPARE_WITH_TIMEOUT(r.statusReads(), 2, 5000);
        QVERIFY(r.h.waitIdle());
        QCOMPARE(r.statusReads(), 2);
        QCOMPARE(r.outcomes.last(), (QPair<qint64, bool>(StatusReceived, true)));
        QVERIFY(!r.refresher.isDue());
    } else {
        // The command is never answered: its time-out closes the channel, and no read follows.
        QVERIFY(r.h.waitReacted(Disconnected, 1, 10000));
        ControlHarness::settle();
        QCOMPARE(r.statusReads(), 1);
        QVERIFY(!r.refresher.isConnected());
        QVERIFY(!r.refresher.isDue());
    }
}

// The play-list screen reads the list, then the status. A read that falls due while the list is on
// its way waits; the screen's status read then goes first and makes it needless: one read in all,
// the screen's, and the screen is never told to wait.
void TestStatusRefresher::theWindowsListThenStatus()
{
    Rig r;
    r.refresher.setInterval(600000);
    QVERIFY(r.connectAndRead());
    r.h.config.delayReply = {QStringLiteral("GetList:1500")};
    QList<SendResult> screen;
    r.window = [&](qint64 event) {
        if (event == ListUpdated)
            screen << r.h.client->trySend(GetStatus, 0);
    };
    QCOMPARE(r.h.client->trySend(GetList, 0), SendResult::Sent);
    r.refresher.readWhenIdle(); // falls due while the list is on its way
    ControlHarness::settle();
    QVERIFY(r.refresher.isDue());
    QVERIFY(r.h.waitReacted(StatusReceived, 2));
    QVERIFY(r.h.waitIdle());
    QCOMPARE(screen, QList<SendResult>{SendResult::Sent});
    QCOMPARE(r.statusReads(), 2); // the first read, and the screen's
    QCOMPARE(r.outcomes.last(), (QPair<qint64, bool>(StatusReceived, false)));
    QVERIFY(!r.refresher.isDue());
    QVERIFY(!r.refresher.isReading());
}

void TestStatusRefresher::whoseRead_data()
{
    QTest::addColumn<bool>("refresher"); // else the window reads it
    QTest::addColumn<bool>("cutShort");  // the device's record stops short: the read times out
    QTest::addColumn<qint64>("outcome");
    QTest::addColumn<bool>("own");
    QTest::newRow("the refresher's, answered") << true << false << qint64(StatusReceived) << true;
    QTest::newRow("the refresher's, cut short") << true << true << qint64(Disconnected) << true;
    QTest::newRow("the window's, cut short") << false << true << qint64(Disconnected) << false;
}

void TestStatusRefresher::whoseRead()
{
    QFETCH(bool, refresher);
    QFETCH(bool, cutShort);
    QFETCH(qint64, outcome);
    QFETCH(bool, own);
    Rig r;
    r.refresher.setInterval(600000);
    QVERIFY(r.connectAndRead());
    if (cutShort)
        r.h.config.shortStatus = true;
    r.outcomes.clear();
    if (refresher)
        r.refresher.readWhenIdle();
    else
        QCOMPARE(r.h.client->trySend(GetStatus, 0), SendResult::Sent);
    QVERIFY(r.h.waitReacted(outcome, outcome == StatusReceived ? 2 : 1, 10000));
    QVERIFY(r.h.waitIdle());
    // A read that times out is reported as ReadTimeout, then Disconnected, which is its outcome.
    QVERIFY(!r.outcomes.isEmpty());
    QCOMPARE(r.outcomes.last(), (QPair<qint64, bool>(outcome, own)));
    for (qsizetype i = 0; i + 1 < r.outcomes.size(); ++i)
        QVERIFY(!r.outcomes.at(i).second);
    QVERIFY(!r.refresher.isReading());
}

QTEST_GUILESS_MAIN(TestStatusRefresher)
#include "tst_statusrefresher.moc"
