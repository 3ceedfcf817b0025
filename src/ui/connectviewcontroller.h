#pragma once

#include "core/ssdpinfo.h"
#include "discovery/ssdpdiscovery.h"
#include "ui/baseviewcontroller.h"
#include "ui/comboboxview.h"

#include "ui_ConnectViewController.h"

#include <memory>

// The first screen: reach the device through its own access point (the connect view), or search
// the shared network, pick a found device and connect to it (the search view). The outcome of an
// attempt arrives as control events, which the main window hands back here.
class ConnectViewController : public BaseViewController, public comboboxDelegate, public SSDPDiscoveryDelegate
{
    Q_OBJECT
public:
    explicit ConnectViewController(QWidget *parent = nullptr);

    void viewDidLoad() override;
    void initData() override;
    void viewWillAppear() override;
    void initWidget();
    void hideUnsupportViews();
    void initUIStatus();
    void initButtonStyle();

    void changeToConnectView();
    void changeToSearchView();
    void clickToChangeToSearchView();
    void clickTobackSearchView();
    void clickToSearchDevice();
    void clickToConnectDevice();
    void clickToErrorSearch() {}

    // --- the drop-down ---
    QStringList prepareContent() override;
    void selectActionWithIndex(qint64 index, const QString &data) override;
    // Selects found device `index`; `automatic` when the search picked it rather than the person.
    void actionForSelectWithIndex(qint64 index, const QString &data, bool automatic = false);

    // --- the search ---
    void ssdpSearchDidEnd(SSDPDiscovery *discovery, SearchEnd how) override;
    void ssdpSelectDeviceWithIndex(SSDPDiscovery *discovery, qint64 index, const QString &name) override;

    void beginConnectView();
    void endConnectView();

    bool IsApMode = true;
    bool IsReadyForNetworkConnect = false;
    SSDPInfo ssdpInfo;
    SSDPDiscovery upnp;

    // The view an attempt was started from: the window reads it when the channel connects, so
    // that what was decided at the press of Connect holds for the whole attempt.
    bool attemptIsApMode() const { return m_attemptIsApMode; }

    Ui::ConnectViewController ui;

private:
    void startAccessPointConnect();
    // Connected already: says so and ends the attempt.
    bool refuseWhileConnected();
    void updateHint();
    // After a window: says on the window's message line when the list was cut, or when a name
    // answered from more than one address.
    void tellAboutTheList();
    // The row of the selected device in the last published list, or -1.
    qint64 rowOfSelectedDevice() const;

    bool m_attemptIsApMode = true;
    // The context of the work of one attempt; replaced when the attempt ends, which drops the work.
    std::unique_ptr<QObject> m_attempt;
};
