// The window against a simulated device that carries out a command and answers it with another
// command's order byte: the window says the command was not confirmed and reads the status again,
// so the power indicator shows what the device did.
#include "support/screenharness.h"
#include "ui/look/images.h"

#include <QPushButton>

namespace {

QImage drawn(const QIcon &icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}

} // namespace

class TestNotConfirmed : public QObject
{
    Q_OBJECT
private slots:
    void replyToAnotherCommand_data();
    void replyToAnotherCommand();
};

void TestNotConfirmed::replyToAnotherCommand_data()
{
    QTest::addColumn<QString>("command"); // answered with a wrong order byte
    QTest::addColumn<bool>("runningBefore");
    QTest::addColumn<QString>("words");
    QTest::newRow("switch on") << "OpenDevice" << false << "cmd_OpenDevice";
    QTest::newRow("switch off") << "CloseDevice" << true << "cmd_CloseDevice";
    QTest::newRow("pause") << "PausePlay" << true << "cmd_PausePlay";
}

void TestNotConfirmed::replyToAnotherCommand()
{
    // The power indicator stayed off while the device was on, and nothing was said.
    QFETCH(QString, command);
    QFETCH(bool, runningBefore);
    QFETCH(QString, words);
    SimConfig config;
    config.wrongOrder = {command};
    WindowHarness h;
    QVERIFY(h.startSim(config));
    h.sim->state().running = runningBefore;
    h.sim->state().paused = false;
    h.open();
    QVERIFY(h.connectAccessPoint());
    QTRY_VERIFY(h.log.contains(QStringLiteral("获取状态信息")));
    QVERIFY(ScreenHarness::waitIdle());
    h.settle();
    Utils *u = Utils::shareInstance();
    QCOMPARE(bool(u->IsDeviceRunning), runningBefore);

    // Playing, so that the play button pauses.
    u->IsPause = false;
    ScreenHarness::WireLog wire;
    (command == QLatin1String("PausePlay") ? child<QPushButton>(h.vc, "btnPlayVideo")
                                           : child<QPushButton>(h.vc, "btnPower"))
        ->click();
    const QString said = h.text("txt_CommandNotConfirmed").arg(h.text(words.toLatin1().constData()));
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), said, 5000);
    // The status is read once the client is idle, and only once.
    QTRY_COMPARE_WITH_TIMEOUT(wire.frames(QStringLiteral("GetStatus")).size(), 1, 5000);
    QVERIFY(ScreenHarness::waitIdle());
    h.settle(200);
    QCOMPARE(wire.frames(QStringLiteral("GetStatus")).size(), 1);
    QCOMPARE(wire.frames(command).size(), 1);
    QCOMPARE(h.message(), said);

    // The device did it; the indicator and the flag say what the device says.
    const bool running = h.sim->state().running;
    QCOMPARE(running,
             command == QLatin1String("OpenDevice") || (runningBefore && command != QLatin1String("CloseDevice")));
    QCOMPARE(bool(u->IsDeviceRunning), running);
    const QImage on = drawn(Images::icon(QStringLiteral("mainView_PowerBtn_On")));
    const QImage off = drawn(Images::icon(QStringLiteral("mainView_PowerBtn_Off")));
    QVERIFY(on != off);
    QCOMPARE(drawn(child<QPushButton>(h.vc, "btnPower")->icon()), running ? on : off);
}

QTEST_MAIN(TestNotConfirmed)
#include "tst_ui_notconfirmed.moc"
