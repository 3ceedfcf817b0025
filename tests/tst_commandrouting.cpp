// One way to send a command and one way to find who owns its outcome: trySend's three answers on the
// real client against the simulated device (nothing sent, nothing queued when it refuses), the event
// to command table, and the router's lookup.
#include "control/commandrouter.h"
#include "control/controlframes.h"
#include "control/controlsocket.h"
#include "support/controlharness.h"
#include "support/logcapture.h"

#include <QTest>

namespace {

// Owns the types it is given and writes down what reaches it.
class FakeOwner : public CommandOwner
{
public:
    explicit FakeOwner(QList<qint64> types) : m_types(std::move(types)) {}
    bool ownsCommand(qint64 type) const override { return m_types.contains(type); }
    void commandConfirmed(qint64 type, qint64 event) override
    {
        heard << QStringLiteral("confirmed %1 %2").arg(controlTypeName(type), controlEventName(event));
    }
    void commandFailed(qint64 type, CommandFailure why) override
    {
        const char *names[] = {"Disconnected", "NotSent", "Refused"};
        heard << QStringLiteral("failed %1 %2")
                     .arg(QString::fromLatin1(controlTypeName(type)), QString::fromLatin1(names[int(why)]));
    }
    QStringList heard;

private:
    QList<qint64> m_types;
};

} // namespace

class TestCommandRouting : public QObject
{
    Q_OBJECT
private slots:
    void trySendAnswers();
    void trySendWithAPreparedSend();
    void eventToCommand();
    void routing_data();
    void routing();
};

void TestCommandRouting::trySendAnswers()
{
    ControlHarness h;
    QVERIFY(h.start());
    LogCapture log;

    // Not connected: nothing goes, and no failure is reported for it.
    QCOMPARE(h.client->trySend(SetLight, 40), SendResult::Disconnected);
    QVERIFY(log.contains(QStringLiteral("网络未连接，无法发送数据")));
    QVERIFY(h.reported.isEmpty());
    QVERIFY(h.client->isIdle());

    QVERIFY(h.connectClient());
    QVERIFY(h.waitIdle());
    // Another command waits for its reply: the refusal is logged, nothing is sent or kept for later.
    h.config.neverAnswer = {QStringLiteral("GetStatus")};
    QCOMPARE(h.client->trySend(GetStatus, 0), SendResult::Sent);
    QCOMPARE(h.client->commandInFlight(), qint64(GetStatus));
    log.clear();
    QCOMPARE(h.client->trySend(SetLight, 40), SendResult::Busy);
    QCOMPARE(log.count(QStringLiteral("指令过快")), 1);
    QCOMPARE(h.client->commandInFlight(), qint64(GetStatus));
    QTRY_COMPARE_WITH_TIMEOUT(h.frames(QStringLiteral("GetStatus")).size(), 1, 5000);
    // Once the unanswered command has ended with the channel, the refused one has not gone after it.
    h.sim->dropConnections();
    QVERIFY(h.waitReacted(Disconnected));
    h.settle();
    QVERIFY(h.frames(QStringLiteral("SetLight")).isEmpty());
    QCOMPARE(h.state.light, 128);

    // Idle and connected: it goes, and its outcome comes as usual.
    h.config.neverAnswer.clear();
    QVERIFY(h.connectClient());
    QCOMPARE(h.client->trySend(SetLight, 40), SendResult::Sent);
    QVERIFY(h.waitReacted(LightSet));
    QCOMPARE(h.frames(QStringLiteral("SetLight")),
             QStringList{QStringLiteral("control <- 05 35 a4 03 00 28 (SetLight)")});
    QCOMPARE(h.state.light, 40);
    QVERIFY(h.client->isIdle());
}

void TestCommandRouting::trySendWithAPreparedSend()
{
    ControlHarness h;
    QVERIFY(h.start());
    int calls = 0;
    const auto timer = [&] {
        ++calls;
        h.client->sendTimer(QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("06:15:00"),
                            QStringLiteral("22:30:00"));
    };
    QCOMPARE(h.client->trySend(timer), SendResult::Disconnected);
    QCOMPARE(calls, 0);
    QVERIFY(h.connectClient());
    QCOMPARE(h.client->trySend(timer), SendResult::Sent);
    QCOMPARE(h.client->trySend(timer), SendResult::Busy);
    QCOMPARE(calls, 1);
    QVERIFY(h.waitReacted(TimerOpened));
    QVERIFY(h.state.timerOpen);
    QCOMPARE(h.state.openTime, QStringLiteral("06:15:00"));

    // Sent is no promise of a reply: a send that fails on its own still reports SendFailed.
    const SendResult r = h.client->trySend([&] { h.client->sendTimer(QStringLiteral("now"), QString(), QString()); });
    QCOMPARE(r, SendResult::Sent);
    QCOMPARE(h.reported.last(), qint64(SendFailed));
    QCOMPARE(h.client->failedIns.load(), qint64(OpenTimer));
    QVERIFY(h.client->isIdle());
}

void TestCommandRouting::eventToCommand()
{
    // Every command's good reply leads back to the command; ListData is part of GetList's download.
    for (qint64 type = OpenDevice; type <= CloseTimer; ++type) {
        const qint64 event = ControlFrames::getStatusFromControltype(type);
        if (type == Password) {
            QCOMPARE(event, qint64(-1));
            continue;
        }
        QCOMPARE(controlTypeOfEvent(event), type == ListData ? qint64(GetList) : type);
    }
    QCOMPARE(controlTypeOfEvent(PasswordAccepted), qint64(Password));
    QCOMPARE(controlTypeOfEvent(PasswordRejected), qint64(Password));
    for (qint64 event : {qint64(Connected), qint64(Disconnected), qint64(ReplyError), qint64(SendFailed),
                         qint64(WriteTimeout), qint64(ReadTimeout), qint64(-1), qint64(0), qint64(38)})
        QCOMPARE(controlTypeOfEvent(event), qint64(-1));
}

void TestCommandRouting::routing_data()
{
    QTest::addColumn<qint64>("event");
    QTest::addColumn<qint64>("command"); // what the delegate read during the report
    QTest::addColumn<QString>("heard");  // "settings: ..." or "list: ...", empty: nobody
    QTest::newRow("a confirmation") << qint64(LightSet) << qint64(-1) << "settings: confirmed SetLight LightSet";
    QTest::newRow("the timer closed") << qint64(TimerClosed) << qint64(-1)
                                      << "settings: confirmed CloseTimer TimerClosed";
    QTest::newRow("another owner's") << qint64(ItemDeleted) << qint64(-1) << "list: confirmed DeleteItem ItemDeleted";
    QTest::newRow("nobody's") << qint64(DeviceOpened) << qint64(-1) << "";
    QTest::newRow("dropped in flight") << qint64(Disconnected) << qint64(SetAngle)
                                       << "settings: failed SetAngle Disconnected";
    QTest::newRow("dropped while idle") << qint64(Disconnected) << qint64(-1) << "";
    QTest::newRow("not sent") << qint64(SendFailed) << qint64(DeleteItem) << "list: failed DeleteItem NotSent";
    QTest::newRow("refused") << qint64(ReplyError) << qint64(OpenTimer) << "settings: failed OpenTimer Refused";
    QTest::newRow("refused, nobody's") << qint64(ReplyError) << qint64(GetStatus) << "";
    // A time-out closes the channel; its Disconnected carries the failure, not the time-out itself.
    QTest::newRow("a time-out") << qint64(ReadTimeout) << qint64(SetLight) << "";
    QTest::newRow("connected") << qint64(Connected) << qint64(-1) << "";
}

void TestCommandRouting::routing()
{
    QFETCH(qint64, event);
    QFETCH(qint64, command);
    QFETCH(QString, heard);
    FakeOwner settings({SetLight, SetVolume, SetAngle, OpenTimer, CloseTimer});
    FakeOwner list({DeleteItem});
    CommandRouter router;
    router.add(&settings);
    router.add(&list);
    router.add(&list); // added once only
    QCOMPARE(router.route(event, command), !heard.isEmpty());
    QStringList all;
    for (const QString &s : std::as_const(settings.heard))
        all << QStringLiteral("settings: ") + s;
    for (const QString &s : std::as_const(list.heard))
        all << QStringLiteral("list: ") + s;
    QCOMPARE(all, heard.isEmpty() ? QStringList() : QStringList{heard});

    // A removed owner hears nothing more.
    router.remove(&settings);
    router.remove(&list);
    QVERIFY(!router.route(event, command));
    QCOMPARE(router.ownerOf(SetLight), nullptr);
}

QTEST_GUILESS_MAIN(TestCommandRouting)
#include "tst_commandrouting.moc"
