#pragma once

#include "core/ssdpinfo.h"
#include "discovery/connectattempt.h"
#include "discovery/ssdpdiscovery.h"
#include "ui/widgets/comboboxview.h"
#include "ui/window/baseviewcontroller.h"

#include <memory>

namespace Ui {
class ConnectViewController;
}

// The first screen: reach the device through its own access point (the connect view), or search
// the shared network, pick a found device and connect to it (the search view). The attempt itself
// is the window's ConnectAttempt: this screen starts it, picks its device and shows that it runs;
// the window hands it the control events and shows how it ended.
class ConnectViewController : public BaseViewController, public comboboxDelegate, public SSDPDiscoveryDelegate
{
    Q_OBJECT
public:
    ConnectViewController(ConnectAttempt *attempt, QWidget *parent = nullptr);
    ~ConnectViewController() override;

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
    // A found device is selected in the search view (it is the attempt's, ssdpInfo).
    bool isReadyForNetworkConnect() const { return m_attempt->hasSelection(); }
    const SSDPInfo &ssdpInfo() const { return m_attempt->selected(); }
    SSDPDiscovery upnp;

private:
    void updateHint();
    // After a window: says on the window's message line when the list was cut, or when a name
    // answered from more than one address.
    void tellAboutTheList();
    // The row of the selected device in the last published list, or -1.
    qint64 rowOfSelectedDevice() const;

    ConnectAttempt *m_attempt;
    std::unique_ptr<Ui::ConnectViewController> m_ui;
};
