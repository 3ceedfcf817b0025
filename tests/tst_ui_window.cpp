// The main window against the simulated device: start-up, the menu, connecting both ways with the
// password dialog, a connection that drops during an attempt, the title and the playback bar.
#include "control/devicestatus.h"
#include "sim/simcontrolserver.h"
#include "support/screenharness.h"
#include "ui/adjustment/configviewcontroller.h"
#include "ui/function/functionviewcontroller.h"
#include "ui/playlist/playlisttableview.h"
#include "ui/playlist/showplaylistviewcontroller.h"

#include <QApplication>
#include <QItemSelectionModel>

#include <QTcpServer>

class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void startUp();
    void menuSwitching();
    void connectThroughAccessPoint();
    void sharedNetworkPassword_data();
    void sharedNetworkPassword();
    void dropDuringAttempt();
    void dropWhileThePasswordIsTyped();
    void noOtherDeviceWhileUploading();
    void statusTitle_data();
    void statusTitle();
    void powerAndPlayFollowConfirmations();
    void previousAndNext_data();
    void previousAndNext();
};

void TestWindow::startUp()
{
    WindowHarness h;
    h.open();
    QCOMPARE(h.vc->currentContentViewType, qint64(ContentConnect));
    QVERIFY(h.cvc->isShowing());
    QVERIFY(h.message().isEmpty());
    QVERIFY(h.menu("btnLive")->isHidden());
    QVERIFY(h.menu("btnVideoStore")->isHidden());
    QVERIFY(h.menu("btnTools")->isHidden());
    QCOMPARE(child<QLabel>(h.vc, "textConnectStatus")->text(), h.text("txt_ConnectStatus_NO"));
    QCOMPARE(h.window->windowTitle(), QStringLiteral("VeltraneV1.4"));
    // The connect screen opens in the connect view with nothing selected.
    QVERIFY(h.cvc->IsApMode);
    QVERIFY(child<ComboBoxView>(h.cvc, "searchComboBoxView")->isHidden());
    QVERIFY(!child<QPushButton>(h.cvc, "btnConnectDevice")->isHidden());
    QVERIFY(child<QPushButton>(h.cvc, "btnErrorSearch")->isHidden());
    // Every control of the bar can be told apart by a screen reader.
    QCOMPARE(child<QPushButton>(h.vc, "btnPower")->accessibleName(), QStringLiteral("Power"));
    QCOMPARE(h.menu("btnPlayList")->accessibleName(), QStringLiteral("Play-list screen"));
    QCOMPARE(child<QLabel>(h.vc, "imageConnectStatus")->accessibleName(), QStringLiteral("Connection"));
    // Tab goes from the menu to the screen shown, then to the playback bar.
    const auto nextFocus = [](QWidget *from) {
        QWidget *w = from->nextInFocusChain();
        while (w != from && !(w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)))
            w = w->nextInFocusChain();
        return w;
    };
    QCOMPARE(nextFocus(h.menu("btnConfiguration")), child<QPushButton>(h.cvc, "btnConnectDevice"));
    QCOMPARE(nextFocus(child<QPushButton>(h.vc, "btnPower")), child<QPushButton>(h.vc, "btnLastVideo"));
}

void TestWindow::menuSwitching()
{
    WindowHarness h;
    h.open();
    h.menu("btnFunction")->click();
    QCOMPARE(h.vc->currentContentViewType, qint64(ContentFunction));
    QVERIFY(h.vc->functionViewController->isShowing());
    QVERIFY(!h.cvc->isShowing());
    child<QLabel>(h.vc, "textOperationInfo")->setText(QStringLiteral("something"));
    // The screen already shown: only the message is emptied.
    h.menu("btnFunction")->click();
    QVERIFY(h.message().isEmpty());
    QVERIFY(h.log.contains(QStringLiteral("点击了Function")));
    // Back to the connect screen: the same object, set up once, shown again.
    ConnectViewController *before = h.cvc;
    h.menu("btnConnect")->click();
    QCOMPARE(h.vc->connectViewController, before);
    QCOMPARE(h.log.count(QStringLiteral("ConnectViewController 初始化")), 1);
    QVERIFY(h.menu("btnConnect")->property("current").toBool());
    QVERIFY(!h.menu("btnFunction")->property("current").toBool());
    for (QPushButton *b : {h.menu("btnPlayList"), h.menu("btnConfiguration")}) {
        b->click();
        QVERIFY(h.vc->currentContentViewType != ContentConnect);
    }
}

void TestWindow::connectThroughAccessPoint()
{
    WindowHarness h;
    QVERIFY(h.startSim());
    h.open();
    h.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    child<QPushButton>(h.cvc, "btnConnectDevice")->setFocus();
    QVERIFY(h.connectAccessPoint());
    // The keyboard follows into the play-list screen instead of falling onto the power button.
    QVERIFY(h.vc->showPlaylistViewController->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(child<QLabel>(h.vc, "textConnectStatus")->text(), h.text("txt_ConnectStatus_YES"));
    QVERIFY(h.log.contains(QStringLiteral("连接成功")));
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
    QCOMPARE(Utils::shareInstance()->ModeType, qint64(0));
    QVERIFY(!child<QPushButton>(h.cvc, "btnConnectDevice")->isHidden());
    QVERIFY(child<QWidget>(h.cvc, "circleProgress2")->isHidden());
    QVERIFY(h.presenter.shown().isEmpty());

    // Connect again from the connect screen while connected: told so, nothing else changes. Connect
    // does nothing while a command is under way, so first the list and the status record are read.
    QTRY_VERIFY_WITH_TIMEOUT(h.log.contains(QStringLiteral("获取状态信息")), 5000);
    QVERIFY(ScreenHarness::waitIdle());
    const DeviceInfo before = Utils::shareInstance()->deviceInfo;
    WifiInterface::setFactory([] { return std::make_unique<FakeWifi>(QStringLiteral("shop_65z_77")); });
    h.menu("btnConnect")->click();
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.presenter.shown().size(), 1, 5000);
    h.settle();
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_DeviceIsConnected"));
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceName, before.deviceName);
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
}

void TestWindow::sharedNetworkPassword_data()
{
    QTest::addColumn<DialogPresenter::Button>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("dialog"); // the dialog after the password dialog, empty: none
    QTest::addColumn<bool>("sent");      // whether the password reached the device

    QTest::newRow("right") << DialogPresenter::Button::OK << QStringLiteral("12345678") << true << QString() << true;
    QTest::newRow("wrong") << DialogPresenter::Button::OK << QStringLiteral("87654321") << false
                           << QStringLiteral("tip_PwdError") << true;
    QTest::newRow("seven") << DialogPresenter::Button::OK << QStringLiteral("1234567") << false
                           << QStringLiteral("tip_PwdError") << false;
    QTest::newRow("cancel") << DialogPresenter::Button::Cancel << QStringLiteral("12345678") << false << QString()
                            << false;
}

void TestWindow::sharedNetworkPassword()
{
    QFETCH(DialogPresenter::Button, button);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, dialog);
    QFETCH(bool, sent);

    WindowHarness h;
    SimConfig config;
    config.password = QStringLiteral("12345678");
    QVERIFY(h.startSim(config));
    h.open();
    // A device found by a search, selected in the search view.
    Utils::shareInstance()->deviceSearchList = {SSDPInfo(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.1"))};
    h.cvc->upnp.listContent = {QStringLiteral("shop_65z_01")};
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    h.cvc->selectActionWithIndex(0, QStringLiteral("shop_65z_01"));
    QVERIFY(h.cvc->isReadyForNetworkConnect());

    h.presenter.script({{button, typed}});
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    // The view cannot change while the attempt runs.
    child<QPushButton>(h.cvc, "btnBack")->click();
    QVERIFY(!h.cvc->IsApMode);
    // The dialog after the password comes with the device's answer, and the play-list after that.
    QTRY_COMPARE_WITH_TIMEOUT(h.presenter.shown().size(), dialog.isEmpty() ? 1 : 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(accepted ? ContentPlayList : ContentConnect), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(controlSocket::shareInstance()->isDisconnected(), !accepted, 5000);
    h.settle(150);
    const auto shown = h.presenter.shown();
    QCOMPARE(shown.at(0).type, qint64(InputDialog));
    QCOMPARE(shown.at(0).info, h.text("tip_EnsurePwd"));
    QCOMPARE(shown.size(), dialog.isEmpty() ? 1 : 2);
    if (!dialog.isEmpty())
        QCOMPARE(shown.at(1).info, h.text(dialog.toUtf8().constData()));
    QCOMPARE(h.vc->currentContentViewType, qint64(accepted ? ContentPlayList : ContentConnect));
    QCOMPARE(child<QLabel>(h.vc, "textConnectStatus")->text(),
             h.text(accepted ? "txt_ConnectStatus_YES" : "txt_ConnectStatus_NO"));
    QCOMPARE(controlSocket::shareInstance()->isDisconnected(), !accepted);
    QCOMPARE(Utils::shareInstance()->ModeType, qint64(accepted ? 1 : 0));
    QCOMPARE(h.sim->control()->passwordAttempts() > 0, sent);
    // However it ended, the connect screen is out of its connecting state.
    QVERIFY(!child<QPushButton>(h.cvc, "btnConnectDevice")->isHidden());
    QVERIFY(child<QWidget>(h.cvc, "circleProgress2")->isHidden());
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
    if (button == DialogPresenter::Button::Cancel)
        QVERIFY(!Utils::shareInstance()->dialogWC);
    // The password never reaches the log.
    for (const QString &line : h.log.lines())
        QVERIFY2(!line.contains(typed), qPrintable(line));
}

void TestWindow::dropDuringAttempt()
{
    WindowHarness h;
    // Nobody listens on this port: the attempt ends as soon as it starts.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    h.pin(port);
    h.open();
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.presenter.shown().size(), 1, 5000);
    h.settle();
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_NetworkDisconnect"));
    QVERIFY(!Utils::shareInstance()->IsTryToConnect);
    QVERIFY(!child<QPushButton>(h.cvc, "btnConnectDevice")->isHidden());
    QCOMPARE(h.message(), h.text("tip_InsSocketDisconnect"));
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(-1));

    // A later drop, with no attempt under way, shows no dialog.
    WindowHarness::settle();
    h.presenter.clear();
    QVERIFY(h.startSim());
    QVERIFY(h.connectAccessPoint());
    h.sim->control()->dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(ContentConnect), 5000);
    h.settle();
    QVERIFY(h.presenter.shown().isEmpty());
    QCOMPARE(h.message(), h.text("tip_InsSocketDisconnect"));
}

void TestWindow::dropWhileThePasswordIsTyped()
{
    WindowHarness h;
    SimConfig config;
    config.password = QStringLiteral("12345678");
    QVERIFY(h.startSim(config));
    h.open();
    Utils::shareInstance()->deviceSearchList = {SSDPInfo(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.1"))};
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    h.cvc->selectActionWithIndex(0, QStringLiteral("shop_65z_01"));
    // The device goes away while the person types the password, then they press OK.
    class DropThenAnswer : public DialogPresenter
    {
    public:
        WindowHarness *h = nullptr;
        QStringList shown;
        Button present(ShownDialog &dialog) override
        {
            shown << dialog.info();
            if (dialog.type() == InputDialog) {
                h->sim->control()->dropConnections();
                (void)QTest::qWaitFor([] { return controlSocket::shareInstance()->isDisconnected(); }, 5000);
                dialog.setInput(QStringLiteral("12345678"));
            }
            return Button::OK;
        }
    } presenter;
    presenter.h = &h;
    Utils::shareInstance()->setDialogPresenter(&presenter);
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.shown.size(), 2, 5000);
    h.settle(200);
    Utils::shareInstance()->setDialogPresenter(&h.presenter);
    // One message, and the right one: the connection went, the password was not wrong.
    QCOMPARE(presenter.shown, QStringList({h.text("tip_EnsurePwd"), h.text("tip_NetworkDisconnect")}));
    QCOMPARE(h.sim->control()->passwordAttempts(), 0);
    QVERIFY(!child<QPushButton>(h.cvc, "btnConnectDevice")->isHidden());
    QVERIFY(child<QWidget>(h.cvc, "circleProgress2")->isHidden());
    QCOMPARE(h.vc->currentContentViewType, qint64(ContentConnect));
}

void TestWindow::noOtherDeviceWhileUploading()
{
    WindowHarness h;
    h.open();
    Utils *u = Utils::shareInstance();
    u->deviceSearchList = {SSDPInfo(QStringLiteral("shop_65z_01"), QStringLiteral("127.0.0.2"))};
    u->deviceInfo = DeviceInfo::fromDeviceName(QStringLiteral("home_65s_01"));
    const DeviceInfo before = u->deviceInfo;
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    // The rest of a job under way would go to the newly selected device.
    FileSocket::shareInstance()->currentIns = UploadFile;
    h.cvc->selectActionWithIndex(0, QStringLiteral("shop_65z_01"));
    FileSocket::shareInstance()->initSocket();
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_IsUploading"));
    QCOMPARE(u->deviceInfo.deviceIP, before.deviceIP);
    QCOMPARE(u->deviceInfo.deviceName, before.deviceName);
    QVERIFY(!h.cvc->isReadyForNetworkConnect());
}

void TestWindow::statusTitle_data()
{
    QTest::addColumn<bool>("oldDevice");
    QTest::addColumn<QString>("title");
    QTest::newRow("versions") << false << QStringLiteral("VeltraneV1.4  B1.2  C3.4");
    QTest::newRow("older device") << true << QStringLiteral("VeltraneV1.4");
}

void TestWindow::statusTitle()
{
    QFETCH(bool, oldDevice);
    QFETCH(QString, title);
    WindowHarness h;
    SimConfig config;
    config.oldDevice = oldDevice;
    QVERIFY(h.startSim(config));
    h.sim->state().running = false;
    h.open();
    QVERIFY(h.connectAccessPoint());
    QTRY_VERIFY(controlSocket::shareInstance()->currentIns == -1);
    controlSocket::shareInstance()->sendControlWithType(GetStatus, 0);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(h.vc, "textStorageInfo")->text(),
                              h.text("txt_StorageInfo") + QStringLiteral("4096M"), 5000);
    QCOMPARE(h.window->windowTitle(), title);
    QVERIFY(!Utils::shareInstance()->IsDeviceRunning);
}

void TestWindow::powerAndPlayFollowConfirmations()
{
    WindowHarness h;
    QVERIFY(h.startSim());
    h.sim->state().running = false;
    h.open();
    QVERIFY(h.connectAccessPoint());
    // Connecting reads the list and then the status record.
    QTRY_VERIFY(h.log.contains(QStringLiteral("获取状态信息")));
    h.settle();
    Utils *u = Utils::shareInstance();
    QVERIFY(!u->IsDeviceRunning);

    // Two quick presses send one command: the second meets the one in flight.
    h.log.clear();
    child<QPushButton>(h.vc, "btnPower")->click();
    child<QPushButton>(h.vc, "btnPower")->click();
    QVERIFY(h.log.contains(QStringLiteral("指令过快")));
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_OpenDevice"), 5000);
    QVERIFY(u->IsDeviceRunning);
    QVERIFY(h.sim->state().running);

    h.settle();
    child<QPushButton>(h.vc, "btnPower")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_CloseDevice"), 5000);
    QVERIFY(!u->IsDeviceRunning);
    QVERIFY(!h.sim->state().running);

    // Paused at start: the first press continues, the next pauses.
    QVERIFY(u->IsPause);
    h.settle();
    child<QPushButton>(h.vc, "btnPlayVideo")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_ContinuePlay"), 5000);
    QVERIFY(!u->IsPause);
    h.settle();
    child<QPushButton>(h.vc, "btnPlayVideo")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_StopPlay"), 5000);
    QVERIFY(u->IsPause);
    QVERIFY(h.sim->state().paused);
}

void TestWindow::previousAndNext_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("playing"); // Utils::playingIndex before the press
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("sent"); // the row the device is asked to play; -1: nothing sent

    QTest::newRow("next") << 3 << 0 << true << 1;
    QTest::newRow("next on the last wraps") << 3 << 2 << true << 0;
    QTest::newRow("previous") << 3 << 2 << false << 1;
    QTest::newRow("previous on the first wraps") << 3 << 0 << false << 2;
    QTest::newRow("one entry, next") << 1 << 0 << true << 0;
    QTest::newRow("one entry, previous") << 1 << 0 << false << 0;
    QTest::newRow("nothing playing") << 3 << -1 << true << -1;
    QTest::newRow("empty list") << 0 << 0 << true << -1;
    // The list got shorter than the row that played: that row counts as the last one.
    QTest::newRow("past the end, next") << 3 << 7 << true << 0;
    QTest::newRow("past the end, previous") << 3 << 7 << false << 1;
}

void TestWindow::previousAndNext()
{
    QFETCH(int, entries);
    QFETCH(int, playing);
    QFETCH(bool, next);
    QFETCH(int, sent);

    WindowHarness h;
    SimConfig config;
    config.samplePlaylist = true;
    QVERIFY(h.startSim(config));
    h.sim->state().playlist = h.sim->state().playlist.mid(0, entries);
    h.sim->state().playingIndex = 99;
    h.open();
    QVERIFY(h.connectAccessPoint());
    QTRY_VERIFY(h.log.contains(QStringLiteral("获取状态信息")));
    h.settle();
    QCOMPARE(h.vc->showPlaylistViewController->itemCount(), qint64(entries));
    Utils::shareInstance()->playingIndex = playing;
    h.log.clear();
    (next ? child<QPushButton>(h.vc, "btnNextVideo") : child<QPushButton>(h.vc, "btnLastVideo"))->click();
    if (sent < 0) {
        h.settle(100);
        QCOMPARE(h.sim->state().playingIndex, 99);
        QCOMPARE(Utils::shareInstance()->playingIndex, qint64(playing));
        QCOMPARE(h.log.contains(QStringLiteral("列表为空")), entries == 0);
        return;
    }
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(sent));
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->state().playingIndex, sent, 5000);
    // The confirmation selects the row that plays.
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_StartPlay"), 5000);
    QCOMPARE(child<PlaylistTableView>(h.vc->showPlaylistViewController, "playList")
                 ->selectionModel()
                 ->selectedRows()
                 .value(0)
                 .row(),
             sent);
}

QTEST_MAIN(TestWindow)
#include "tst_ui_window.moc"
