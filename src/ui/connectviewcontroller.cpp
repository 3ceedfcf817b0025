/*
 * Runs the first screen as two arrangements of one set of widgets, one for the access point and
 * one for the shared network. A search fills the device list, a row of it becomes the selection
 * held by m_attempt, and Connect starts the attempt with the way that IsApMode gives. The
 * callbacks of the search can come after the person has changed view or left, so they check the
 * state of the screen before acting. Showing the screen again resets attempt and selection.
 */
#include "ui/connectviewcontroller.h"

#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "upload/filesocket.h"

// Nothing in ui may be touched before setupUi has created the widgets.
ConnectViewController::ConnectViewController(ConnectAttempt *attempt, QWidget *parent)
    : BaseViewController(parent), upnp(this), m_attempt(attempt)
{
    ui.setupUi(this);
    ui.labelTitle->setText(Localize::text("txt_ConnectTitle"));
    ui.labelDeviceList->setText(Localize::text("txt_DeviceList"));
    ui.btnConnectDevice->setText(Localize::text("btn_ConnectDevice"));
    ui.btnChangeToSearchView->setText(Localize::text("btn_ChangeToSearchView"));
    ui.btnBack->setText(Localize::text("btn_Back"));
    ui.btnSearchDevice->setText(Localize::text("btn_SearchDevice"));
    ui.btnConnectDevice->setAccessibleName(Localize::text("acc_Connect"));
    ui.btnChangeToSearchView->setAccessibleName(Localize::text("acc_SearchSharedNetwork"));
    ui.btnBack->setAccessibleName(Localize::text("acc_Back"));
    ui.btnSearchDevice->setAccessibleName(Localize::text("acc_Search"));
    ui.searchComboBoxView->setAccessibleName(Localize::text("acc_Devices"));
    ui.searchComboBoxView->ui.infoField->setAccessibleName(Localize::text("acc_Devices"));
    // The label points at the inner infoField, the part that takes the keyboard, and not at the
    // drop-down around it.
    ui.labelDeviceList->setBuddy(ui.searchComboBoxView->ui.infoField);
    ui.circleProgress->setAccessibleName(Localize::text("acc_Searching"));
    ui.circleProgress2->setAccessibleName(Localize::text("acc_Connecting"));
    ui.circleProgress->hide();
    ui.circleProgress2->hide();
    ui.btnErrorSearch->hide();
    connect(ui.btnChangeToSearchView, &QPushButton::clicked, this, &ConnectViewController::clickToChangeToSearchView);
    connect(ui.btnBack, &QPushButton::clicked, this, &ConnectViewController::clickTobackSearchView);
    connect(ui.btnSearchDevice, &QPushButton::clicked, this, &ConnectViewController::clickToSearchDevice);
    connect(ui.btnConnectDevice, &QPushButton::clicked, this, &ConnectViewController::clickToConnectDevice);
    connect(ui.btnErrorSearch, &QPushButton::clicked, this, &ConnectViewController::clickToErrorSearch);
}

void ConnectViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    Log::line(QStringLiteral("ConnectViewController 初始化"));
    upnp.InitSSDP();
}

void ConnectViewController::initData()
{
    BaseViewController::initData();
    ui.searchComboBoxView->setDelegate(this);
}

// initWidget comes first, so that the attempt is already reset when changeToConnectView enables
// the buttons again.
void ConnectViewController::viewWillAppear()
{
    BaseViewController::viewWillAppear();
    initWidget();
    initUIStatus();
}

void ConnectViewController::initWidget()
{
    upnp.clearSearchDevice();
    // Shown afresh: no device selected, no attempt under way.
    m_attempt->clearSelection();
    m_attempt->reset();
    hideUnsupportViews();
}

void ConnectViewController::hideUnsupportViews()
{
    ui.btnErrorSearch->hide();
    ui.btnChangeToSearchView->show();
}

void ConnectViewController::initUIStatus()
{
    initButtonStyle();
    changeToConnectView();
}

void ConnectViewController::initButtonStyle()
{
    // The look of the five buttons (white centred titles, no highlight when pressed) comes from the
    // window's style sheet.
}

// endConnectView removes the look of a running attempt before the connect view is arranged. A
// search in progress goes on, and only its progress circle is put away here.
void ConnectViewController::changeToConnectView()
{
    endConnectView();
    IsApMode = true;
    ui.btnBack->hide();
    ui.btnSearchDevice->hide();
    ui.searchComboBoxView->hide();
    ui.labelDeviceList->hide();
    ui.btnErrorSearch->hide();
    ui.btnChangeToSearchView->show();
    ui.btnConnectDevice->show();
    // The shown value and the attempt's selection must go together, or Connect and the field could
    // speak of different devices.
    ui.searchComboBoxView->clearSelectedValue();
    m_attempt->clearSelection();
    ui.circleProgress->hide();
    ui.circleProgress->stopAnimation();
    updateHint();
}

// Connect stays visible, as it serves both views; only the way it takes changes with IsApMode.
void ConnectViewController::changeToSearchView()
{
    IsApMode = false;
    ui.btnBack->show();
    ui.btnSearchDevice->show();
    ui.searchComboBoxView->show();
    ui.labelDeviceList->show();
    ui.btnChangeToSearchView->hide();
    ui.btnErrorSearch->hide();
    ui.circleProgress->hide();
    ui.circleProgress->stopAnimation();
    updateHint();
}

void ConnectViewController::updateHint()
{
    ui.labelHint->setText(Localize::text(IsApMode ? "txt_ConnectHintAp" : "txt_ConnectHintSearch"));
}

void ConnectViewController::clickToChangeToSearchView()
{
    // An attempt keeps the view it was started from until it ends.
    if (m_attempt->isTrying())
        return;
    changeToSearchView();
    ui.searchComboBoxView->setFocus();
}

void ConnectViewController::clickTobackSearchView()
{
    if (m_attempt->isTrying())
        return;
    changeToConnectView();
    // The Back button that was pressed is hidden by now, so the focus needs a new place in the
    // connect view.
    ui.btnConnectDevice->setFocus();
}

// Selection and field are emptied first, so the device of an earlier search cannot stay selected
// while the new one runs. With its button hidden, Search cannot be pressed again until the search
// has reported its end.
void ConnectViewController::clickToSearchDevice()
{
    ui.searchComboBoxView->clearSelectedValue();
    m_attempt->clearSelection();
    upnp.nameStr.clear();
    upnp.UPnPDiscovery();
    ui.btnSearchDevice->hide();
    ui.circleProgress->show();
    ui.circleProgress->startAnimation();
}

void ConnectViewController::ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd how)
{
    ui.circleProgress->stopAnimation();
    ui.circleProgress->hide();
    // Search comes back only where the drop-down is present. If the person went back during the
    // search, the drop-down is hidden and the button stays hidden with it.
    ui.btnSearchDevice->setHidden(ui.searchComboBoxView->isHidden());
    // An end for another reason than WindowEnded, or one that arrives while the search view is not
    // showing, passes without a message.
    if (how == SearchEnd::WindowEnded && isShowing() && !IsApMode)
        tellAboutTheList();
}

void ConnectViewController::tellAboutTheList()
{
    // What the rows alone do not say: that some devices are missing, or that a name is not enough
    // to tell a device from another host that uses it.
    QStringList said;
    const QStringList shared = SSDPDiscovery::sharedNames(utils->deviceSearchList);
    if (!shared.isEmpty())
        said << Localize::text("tip_SharedDeviceName").arg(shared.join(QStringLiteral(", ")));
    if (upnp.publishedListCut())
        said << Localize::text("tip_SearchListCut").arg(SSDPDiscovery::kMaxDevicesPerSearch);
    // One message carries everything: with a shared name and a cut list, dealInfo gets both
    // sentences with a space between them.
    if (!said.isEmpty())
        dealInfo(said.join(QLatin1Char(' ')));
}

void ConnectViewController::ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64 index, const QString &)
{
    // Only a search view that is on the screen takes the first device: after the person went back
    // or left the screen, a late search must not change what they look at.
    if (!isShowing() || IsApMode)
        return;
    // Shows the device at once; should the attempt refuse it, the call below sets the field back
    // to the device still selected or empties it.
    ui.searchComboBoxView->setStringOfIndex(index);
    actionForSelectWithIndex(index, QString(), true);
}

// Rows are later used as positions in utils->deviceSearchList, so both must have the same order.
QStringList ConnectViewController::prepareContent()
{
    return upnp.prepareContent();
}

void ConnectViewController::selectActionWithIndex(qint64 index, const QString &data)
{
    if (index < 0)
        return;
    // Leaves `automatic` at false, so a refusal is answered with a dialog.
    actionForSelectWithIndex(index, data);
}

void ConnectViewController::actionForSelectWithIndex(qint64 index, const QString &, bool automatic)
{
    // Guards at(), which needs an index inside the list: for an empty list even 0 is turned away.
    if (index < 0 || index >= utils->deviceSearchList.size())
        return;
    // The second argument is true while fileSocket is not idle; any answer but None leads to the
    // upload message below.
    if (m_attempt->selectFound(utils->deviceSearchList.at(index), !fileSocket->isIdle()) ==
        ConnectAttempt::Refusal::None) {
        // Makes the next Connect use the shared network, which is where this device was found.
        IsApMode = false;
        return;
    }
    // Refused while an upload runs, whose rest would go to the newly selected device: the field
    // shows the device still selected.
    const qint64 row = m_attempt->hasSelection() ? rowOfSelectedDevice() : -1;
    if (row >= 0)
        ui.searchComboBoxView->setStringOfIndex(row);
    else
        ui.searchComboBoxView->clearSelectedValue();
    // The person did not ask for a pick made by the search, so its refusal goes to the message
    // line and opens no dialog.
    if (automatic)
        dealInfo(Localize::text("tip_IsUploading"));
    else
        utils->showDialogWithType(InfoDialog, Localize::text("tip_IsUploading"));
}

// Returns the first row where both values match. If the selected device is no longer in the list
// the result is -1, and the caller then empties the field although the attempt keeps its
// selection.
qint64 ConnectViewController::rowOfSelectedDevice() const
{
    // By name and address: two rows may share the name.
    const QList<SSDPInfo> &list = utils->deviceSearchList;
    const SSDPInfo &selected = m_attempt->selected();
    for (qint64 i = 0; i < list.size(); ++i) {
        if (list.at(i).getName() == selected.getName() && list.at(i).getIP() == selected.getIP())
            return i;
    }
    return -1;
}

// The view at the moment of the press decides the way. Only an accepted start changes the screen;
// the two refusals the person can act on are explained in a dialog.
void ConnectViewController::clickToConnectDevice()
{
    switch (m_attempt->start(IsApMode ? ConnectAttempt::Way::AccessPoint : ConnectAttempt::Way::SharedNetwork)) {
    case ConnectAttempt::Refusal::None:
        beginConnectView();
        return;
    case ConnectAttempt::Refusal::AlreadyConnected:
        utils->showDialogWithType(InfoDialog, Localize::text("tip_DeviceIsConnected"));
        return;
    case ConnectAttempt::Refusal::NoDeviceSelected:
        utils->showDialogWithType(InfoDialog, Localize::text("tip_UnselectDevice"));
        return;
    default:
        // One already under way, or the client busy with a command: the press does nothing.
        return;
    }
}

void ConnectViewController::beginConnectView()
{
    // The screen keeps the keyboard while the button is away, instead of the playback bar.
    if (ui.btnConnectDevice->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Hidden only after the focus has been moved, because Qt passes the focus of a widget being
    // hidden on to another one.
    ui.btnConnectDevice->hide();
    ui.circleProgress2->show();
    ui.circleProgress2->startAnimation();
    ui.btnChangeToSearchView->setEnabled(false);
    ui.btnBack->setEnabled(false);
}

// Leaves IsApMode and the selection alone, so the person can press Connect again from the same
// view with the same device.
void ConnectViewController::endConnectView()
{
    ui.btnConnectDevice->show();
    ui.circleProgress2->hide();
    ui.circleProgress2->stopAnimation();
    ui.btnChangeToSearchView->setEnabled(true);
    ui.btnBack->setEnabled(true);
    // True only if the focus is still where beginConnectView parked it or was put on the screen
    // itself; focus on another widget is left there.
    if (hasFocus())
        ui.btnConnectDevice->setFocus(Qt::OtherFocusReason);
}
