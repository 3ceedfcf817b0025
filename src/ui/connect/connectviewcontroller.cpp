/*
 * Drives the connect screen, which either reaches a device through its access point or picks one
 * found on the shared network. IsApMode holds which of the two views is up and decides the way
 * passed to the ConnectAttempt. Button presses go to that attempt or to the SSDP search, and the
 * search calls back here to select a row and to report its end. The selected device lives in the
 * attempt, so the drop-down field has to be kept in step with it.
 */
#include "ui/connect/connectviewcontroller.h"

#include "ui_ConnectViewController.h"

#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "upload/filesocket.h"

#include <QComboBox>

// setupUi creates the widgets, so it has to run before any other use of m_ui. The attempt is a
// plain pointer that this class does not delete, and it must stay valid for as long as the screen
// uses it.
ConnectViewController::ConnectViewController(ConnectAttempt *attempt, QWidget *parent)
    : BaseViewController(parent), upnp(this), m_attempt(attempt), m_ui(std::make_unique<Ui::ConnectViewController>())
{
    m_ui->setupUi(this);
    m_ui->labelTitle->setText(Localize::text("txt_ConnectTitle"));
    m_ui->labelDeviceList->setText(Localize::text("txt_DeviceList"));
    m_ui->btnConnectDevice->setText(Localize::text("btn_ConnectDevice"));
    m_ui->btnChangeToSearchView->setText(Localize::text("btn_ChangeToSearchView"));
    m_ui->btnBack->setText(Localize::text("btn_Back"));
    m_ui->btnSearchDevice->setText(Localize::text("btn_SearchDevice"));
    m_ui->btnConnectDevice->setAccessibleName(Localize::text("acc_Connect"));
    m_ui->btnChangeToSearchView->setAccessibleName(Localize::text("acc_SearchSharedNetwork"));
    m_ui->btnBack->setAccessibleName(Localize::text("acc_Back"));
    m_ui->btnSearchDevice->setAccessibleName(Localize::text("acc_Search"));
    m_ui->searchComboBoxView->setAccessibleName(Localize::text("acc_Devices"));
    m_ui->searchComboBoxView->field()->setAccessibleName(Localize::text("acc_Devices"));
    // The buddy is the field inside the drop-down, so a shortcut key in the label's text would
    // move the focus straight to that field.
    m_ui->labelDeviceList->setBuddy(m_ui->searchComboBoxView->field());
    m_ui->circleProgress->setAccessibleName(Localize::text("acc_Searching"));
    m_ui->circleProgress2->setAccessibleName(Localize::text("acc_Connecting"));
    m_ui->circleProgress->hide();
    m_ui->circleProgress2->hide();
    m_ui->btnErrorSearch->hide();
    connect(m_ui->btnChangeToSearchView, &QPushButton::clicked, this,
            &ConnectViewController::clickToChangeToSearchView);
    connect(m_ui->btnBack, &QPushButton::clicked, this, &ConnectViewController::clickTobackSearchView);
    connect(m_ui->btnSearchDevice, &QPushButton::clicked, this, &ConnectViewController::clickToSearchDevice);
    connect(m_ui->btnConnectDevice, &QPushButton::clicked, this, &ConnectViewController::clickToConnectDevice);
    connect(m_ui->btnErrorSearch, &QPushButton::clicked, this, &ConnectViewController::clickToErrorSearch);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
ConnectViewController::~ConnectViewController() = default;

void ConnectViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    Log::line(QStringLiteral("ConnectViewController 初始化"));
    upnp.InitSSDP();
}

void ConnectViewController::initData()
{
    BaseViewController::initData();
    m_ui->searchComboBoxView->setDelegate(this);
}

// The state of the previous showing is dropped before the views are arranged, so the screen opens
// in the connect view whichever view it was left in.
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
    m_ui->btnErrorSearch->hide();
    m_ui->btnChangeToSearchView->show();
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

// Does not stop a search under way. Its callbacks may still arrive in this view, which is why
// ssdpSelectDeviceWithIndex and ssdpSearchDidEnd check for it.
void ConnectViewController::changeToConnectView()
{
    endConnectView();
    IsApMode = true;
    m_ui->btnBack->hide();
    m_ui->btnSearchDevice->hide();
    m_ui->searchComboBoxView->hide();
    m_ui->labelDeviceList->hide();
    m_ui->btnErrorSearch->hide();
    m_ui->btnChangeToSearchView->show();
    m_ui->btnConnectDevice->show();
    // Field and selection are cleared together; clearing the field alone would leave the attempt
    // holding a device that the screen no longer shows.
    m_ui->searchComboBoxView->clearSelectedValue();
    m_attempt->clearSelection();
    m_ui->circleProgress->hide();
    m_ui->circleProgress->stopAnimation();
    updateHint();
}

// The Connect button is left alone because both views use it; IsApMode tells its handler which way
// to go.
void ConnectViewController::changeToSearchView()
{
    IsApMode = false;
    m_ui->btnBack->show();
    m_ui->btnSearchDevice->show();
    m_ui->searchComboBoxView->show();
    m_ui->labelDeviceList->show();
    m_ui->btnChangeToSearchView->hide();
    m_ui->btnErrorSearch->hide();
    m_ui->circleProgress->hide();
    m_ui->circleProgress->stopAnimation();
    updateHint();
}

void ConnectViewController::updateHint()
{
    m_ui->labelHint->setText(Localize::text(IsApMode ? "txt_ConnectHintAp" : "txt_ConnectHintSearch"));
}

void ConnectViewController::clickToChangeToSearchView()
{
    // An attempt keeps the view it was started from until it ends.
    if (m_attempt->isTrying())
        return;
    changeToSearchView();
    // The button just pressed is now hidden, so the focus is placed on purpose on the first thing
    // to use in the new view.
    m_ui->searchComboBoxView->setFocus();
}

void ConnectViewController::clickTobackSearchView()
{
    if (m_attempt->isTrying())
        return;
    changeToConnectView();
    m_ui->btnConnectDevice->setFocus();
}

// The old choice is dropped before the search starts, so a search that finds nothing leaves no
// device selected. The Search button makes way for the progress circle until ssdpSearchDidEnd.
void ConnectViewController::clickToSearchDevice()
{
    m_ui->searchComboBoxView->clearSelectedValue();
    m_attempt->clearSelection();
    upnp.nameStr.clear();
    upnp.UPnPDiscovery();
    m_ui->btnSearchDevice->hide();
    m_ui->circleProgress->show();
    m_ui->circleProgress->startAnimation();
}

void ConnectViewController::ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd how)
{
    m_ui->circleProgress->stopAnimation();
    m_ui->circleProgress->hide();
    // The button follows the drop-down. After Search and then Back the drop-down is hidden, so the
    // button stays hidden in the connect view. isHidden looks at the widget's own state, so a
    // screen that is merely off the display does not count as hidden.
    m_ui->btnSearchDevice->setHidden(m_ui->searchComboBoxView->isHidden());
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
    // Both remarks go out in one dealInfo call. A cut list that also has a shared name gives two
    // sentences joined by a space; with neither, nothing is sent.
    if (!said.isEmpty())
        dealInfo(said.join(QLatin1Char(' ')));
}

void ConnectViewController::ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64 index, const QString &)
{
    // Only a search view that is on the screen takes the first device: after the person went back
    // or left the screen, a late search must not change what they look at.
    if (!isShowing() || IsApMode)
        return;
    // The field is set before the attempt is asked; if the attempt refuses the device,
    // actionForSelectWithIndex corrects the field.
    m_ui->searchComboBoxView->setStringOfIndex(index);
    actionForSelectWithIndex(index, QString(), true);
}

// The row picked from this content comes back as an index into utils->deviceSearchList, so the
// rows must keep the order of that list.
QStringList ConnectViewController::prepareContent()
{
    return upnp.prepareContent();
}

void ConnectViewController::selectActionWithIndex(qint64 index, const QString &data)
{
    if (index < 0)
        return;
    actionForSelectWithIndex(index, data);
}

void ConnectViewController::actionForSelectWithIndex(qint64 index, const QString &, bool automatic)
{
    // With three devices found, 0 to 2 pass and 3 is dropped, since at() requires a valid index.
    if (index < 0 || index >= utils->deviceSearchList.size())
        return;
    if (m_attempt->selectFound(utils->deviceSearchList.at(index), !fileSocket->isIdle()) ==
        ConnectAttempt::Refusal::None) {
        // A found device is reached over the shared network, so the next press of Connect must not
        // take the access point way.
        IsApMode = false;
        return;
    }
    // Refused while an upload runs, whose rest would go to the newly selected device: the field
    // shows the device still selected.
    const qint64 row = m_attempt->hasSelection() ? rowOfSelectedDevice() : -1;
    if (row >= 0)
        m_ui->searchComboBoxView->setStringOfIndex(row);
    else
        m_ui->searchComboBoxView->clearSelectedValue();
    // A pick made by the search only writes to the message line, while the person's own pick is
    // answered with a dialog.
    if (automatic)
        dealInfo(Localize::text("tip_IsUploading"));
    else
        utils->showDialogWithType(InfoDialog, Localize::text("tip_IsUploading"));
}

// Looks the device up again instead of remembering an index, because the list may have changed
// since the selection. With two rows of the same name at addresses x and y and the one at y
// selected, the result is 1.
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

// The busy look is put on only after start has accepted the attempt, so a refusal leaves the
// buttons as they were.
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
    if (m_ui->btnConnectDevice->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_ui->btnConnectDevice->hide();
    m_ui->circleProgress2->show();
    m_ui->circleProgress2->startAnimation();
    // The same rule as the isTrying checks in the two click handlers, made visible: no change of
    // view during an attempt.
    m_ui->btnChangeToSearchView->setEnabled(false);
    m_ui->btnBack->setEnabled(false);
}

// Also runs from changeToConnectView when no attempt was under way, so each step here must do no
// harm when there is nothing to undo.
void ConnectViewController::endConnectView()
{
    m_ui->btnConnectDevice->show();
    m_ui->circleProgress2->hide();
    m_ui->circleProgress2->stopAnimation();
    m_ui->btnChangeToSearchView->setEnabled(true);
    m_ui->btnBack->setEnabled(true);
    // The focus returns to the button only if the screen itself still holds it, so a person who
    // has moved on to another widget is not interrupted. The button is shown first because a
    // hidden widget cannot take the focus at once.
    if (hasFocus())
        m_ui->btnConnectDevice->setFocus(Qt::OtherFocusReason);
}
