#pragma once

// The main window against an in-process simulated device, with scripted dialogs; for the widget
// tests (header only: only they link the window's library).
#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/mainqueue.h"
#include "platform/wifiinterface.h"
#include "sim/devicesim.h"
#include "support/logcapture.h"
#include "support/scripteddialogpresenter.h"
#include "support/widgetlookup.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/window/masterwindowcontroller.h"
#include "ui/window/viewcontroller.h"
#include "upload/filesocket.h"

#include <QLocale>
#include <QTest>

#include <memory>

// A computer that is on the given Wi-Fi network (or on none).
class FakeWifi : public WifiInterface
{
public:
    explicit FakeWifi(QString ssid, QList<QString> scan = {}) : m_ssid(std::move(ssid)), m_scan(std::move(scan)) {}
    QString interfaceName() const override { return QStringLiteral("wlan0"); }
    QString ssid() const override { return m_ssid; }
    QList<QString> cachedScanResults() const override { return m_scan; }

private:
    QString m_ssid;
    QList<QString> m_scan;
};

class WindowHarness
{
public:
    WindowHarness()
    {
        Localize::install(QLocale(QLocale::English));
        Utils::shareInstance()->setDialogPresenter(&presenter);
        // Without a fake the tests would ask the computer's own NetworkManager.
        WifiInterface::setFactory([] { return std::make_unique<FakeWifi>(QString()); });
    }
    ~WindowHarness()
    {
        closeChannel();
        window.reset();
        // The clients and the simulator go before the pins: a file channel that the dying
        // simulator drops would otherwise resume towards the device's real address.
        FileSocket::shareInstance()->initSocket();
        sim.reset();
        settle();
        Utils *u = Utils::shareInstance();
        u->setDialogPresenter(nullptr);
        u->pinnedDeviceIP.clear();
        u->pinnedControlPort = 0;
        u->pinnedFilePort = 0;
        u->pinnedSsdpPort = 0;
        WifiInterface::setFactory({});
    }

    // Starts the simulator on ports the system picks and pins both clients to it, and the search
    // to its responder (config.ssdp) on loopback.
    bool startSim(SimConfig config = {})
    {
        config.controlPort = 0;
        config.filePort = 0;
        config.ssdpPort = 0;
        config.quiet = true;
        sim = std::make_unique<DeviceSim>(config);
        QString error;
        if (!sim->start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        pin(sim->controlPort(), sim->filePort());
        Utils::shareInstance()->pinnedSsdpPort = sim->ssdpPort();
        return true;
    }
    void pin(quint16 control, quint16 file = 0)
    {
        Utils *u = Utils::shareInstance();
        u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
        u->pinnedControlPort = control;
        u->pinnedFilePort = file;
    }

    void open()
    {
        window = std::make_unique<MasterWindowController>();
        window->show();
        vc = window->viewController();
        cvc = vc->connectViewController;
    }

    // Lets the reactions posted so far run (and the ones they post).
    static void settle(int ms = 30)
    {
        QTest::qWait(ms);
        for (int i = 0; i < 50 && MainQueue::pending() > 0; ++i)
            QTest::qWait(10);
    }

    bool connectedOnPlayList(int timeoutMs = 5000)
    {
        (void)QTest::qWaitFor([&] { return vc->currentContentViewType == ContentPlayList; }, timeoutMs);
        settle();
        return vc->currentContentViewType == ContentPlayList && !controlSocket::shareInstance()->isDisconnected();
    }

    // Connects through the connect view (the device's own access point) and waits for the play-list.
    bool connectAccessPoint()
    {
        child<QPushButton>(cvc, "btnConnectDevice")->click();
        return connectedOnPlayList();
    }

    static void closeChannel()
    {
        controlSocket *c = controlSocket::shareInstance();
        if (!c->isDisconnected())
            c->disconnectFromServer();
    }

    QString message() const { return child<QLabel>(vc, "textOperationInfo")->text(); }
    // A button of the menu (the function screen has a button of the same name as Connect's).
    QPushButton *menu(const char *name) const { return child<QPushButton>(child<QWidget>(vc, "MenuView"), name); }
    static QString text(const char *key) { return Localize::text(key); }

    ScriptedDialogPresenter presenter;
    LogCapture log;
    std::unique_ptr<DeviceSim> sim;
    std::unique_ptr<MasterWindowController> window;
    ViewController *vc = nullptr;
    ConnectViewController *cvc = nullptr;
};
