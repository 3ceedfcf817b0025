// The connect screen's search over real multicast, inside the private network namespace that
// tests/netns/run-in-netns makes: two simulated devices answer, the drop-down offers both in name
// order with the first selected, and Connect reaches the selected one.
#include "sim/simcontrolserver.h"
#include "support/netns.h"
#include "support/windowharness.h"

class TestNetnsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void searchOffersBothAndConnectsToTheFirst();
};

void TestNetnsWindow::initTestCase()
{
    if (!insidePrivateNetworkNamespace())
        QSKIP("needs the private network namespace that tests/netns/run-in-netns makes");
    for (const QString &a : {QStringLiteral("192.168.2.10/24"), QStringLiteral("192.168.2.11/24")}) {
        QString error;
        QVERIFY2(addLoopbackAddress(a, &error), qPrintable(error));
    }
}

void TestNetnsWindow::searchOffersBothAndConnectsToTheFirst()
{
    WindowHarness h;
    Utils::shareInstance()->pinnedDeviceIP.clear();
    // Each device on the fixed ports of its own address, asking for its password like a device on
    // a shared network; the later name answers first.
    std::vector<std::unique_ptr<DeviceSim>> sims;
    for (const auto &[name, address] : {std::pair{QStringLiteral("zeta_65z_02"), QStringLiteral("192.168.2.11")},
                                        std::pair{QStringLiteral("alpha_65z_01"), QStringLiteral("192.168.2.10")}}) {
        SimConfig config;
        config.bind = QHostAddress(address);
        config.name = name;
        config.ssdp = true;
        config.quiet = true;
        config.password = QStringLiteral("12345678");
        sims.push_back(std::make_unique<DeviceSim>(config));
        QString error;
        QVERIFY2(sims.back()->start(&error), qPrintable(error));
    }
    h.open();
    h.cvc->upnp.searchWindowMs = 1500;
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    child<QPushButton>(h.cvc, "btnSearchDevice")->click();
    QVERIFY(!child<QWidget>(h.cvc, "circleProgress")->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(h.cvc, "circleProgress")->isHidden(), 8000);
    QVERIFY(!child<QPushButton>(h.cvc, "btnSearchDevice")->isHidden());
    QCOMPARE(h.cvc->prepareContent(), QStringList({QStringLiteral("alpha_65z_01 (192.168.2.10)"),
                                                   QStringLiteral("zeta_65z_02 (192.168.2.11)")}));
    QCOMPARE(child<ComboBoxView>(h.cvc, "searchComboBoxView")->getSelectedString(),
             QStringLiteral("alpha_65z_01 (192.168.2.10)"));
    QVERIFY(h.cvc->isReadyForNetworkConnect());
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceIP, QStringLiteral("192.168.2.10"));

    h.presenter.script({{DialogPresenter::Button::OK, QStringLiteral("12345678")}});
    child<QPushButton>(h.cvc, "btnConnectDevice")->click();
    QVERIFY(h.connectedOnPlayList(8000));
    QCOMPARE(Utils::shareInstance()->ModeType, qint64(1));
    QCOMPARE(sims.at(1)->control()->passwordAttempts(), 1);
    QCOMPARE(sims.at(0)->control()->passwordAttempts(), 0);
}

QTEST_MAIN(TestNetnsWindow)
#include "tst_netns_window.moc"
