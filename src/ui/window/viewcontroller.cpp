/*
 * Builds the main window's content and moves between its four screens. Construction runs
 * viewDidLoad, which gets the clients, makes the screens from them, fills the menu and the
 * playback bar, and then switches to the connect screen. A menu click goes to
 * switchToViewController, which takes the old screen out, marks the menu and calls appear on the
 * new one. currentContentViewType records the screen shown, and the menu marks are drawn from it.
 * Texts from the screens come back through delegateOfInfo to the operation line, which each call
 * to switch clears.
 */
#include "ui/window/viewcontroller.h"

#include "ui_ViewController.h"

// ViewController spans four source files, one concern each: this one (set-up, screens, messages
// from the screens), viewcontrollercontrol.cpp (the control client's reports),
// viewcontrollerplayback.cpp (the playback bar and the device password) and viewcontrollerfiles.cpp
// (the file client's reports).

#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/adjustment/configviewcontroller.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/function/functionviewcontroller.h"
#include "ui/look/images.h"
#include "ui/playlist/showplaylistviewcontroller.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>

ViewController::ViewController(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::ViewController>())
{
    m_ui->setupUi(this);
    viewDidLoad();
}

// Defined here because m_ui can only be deleted where Ui::ViewController is a complete type. Each
// client is detached only while it still reports to this object, so a delegate set by other code
// stays.
ViewController::~ViewController()
{
    // The clients outlive the window: they must not report to it once it is gone.
    if (insSocket && insSocket->delegate == this)
        insSocket->delegate = nullptr;
    if (fileSocket && fileSocket->delegate == this)
        fileSocket->delegate = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ViewController::viewDidLoad()
{
    // The order of these steps counts. initData gets the clients that initViewController hands to
    // the settings and the connect attempt. The screens must exist before their delegates are set
    // and before initUI walks the focus chain. The switch comes last because it runs the connect
    // screen's appear, which may already send a message through its delegate.
    initData();
    initViewController();
    connectViewController->delegate = this;
    showPlaylistViewController->delegate = this;
    configViewController->delegate = this;
    functionViewController->delegate = this;
    initUI();
    switchToViewController(ContentConnect);
}

void ViewController::initData()
{
    utils = Utils::shareInstance();
    utils->InitDefault();
    initSocket();
    m_ui->textOperationInfo->clear();
}

// Each client gets its delegate before its own initSocket runs, so this object is in place for a
// report made there. Meant to run once: each call makes another UploadJob, and m_uploadJob keeps
// only the latest.
void ViewController::initSocket()
{
    insSocket = controlSocket::shareInstance();
    insSocket->delegate = this;
    insSocket->initSocket();
    fileSocket = FileSocket::shareInstance();
    fileSocket->delegate = this;
    fileSocket->initSocket();
    m_uploadJob = new UploadJob(fileSocket, this);
}

void ViewController::initViewController()
{
    m_contentStack = new QStackedLayout(m_ui->ContentView);
    m_contentStack->setContentsMargins(0, 0, 0, 0);
    // The settings object and the connect attempt are made before the screens, whose constructors
    // take them.
    m_settings = new DeviceSettings(insSocket, this);
    m_attempt = new ConnectAttempt(insSocket, this);
    connect(m_attempt, &ConnectAttempt::passwordNeeded, this, &ViewController::ensurePwdDialog);
    connect(m_attempt, &ConnectAttempt::ended, this, &ViewController::attemptEnded);
    connectViewController = new ConnectViewController(m_attempt, m_ui->ContentView);
    showPlaylistViewController = new ShowPlaylistViewController(m_ui->ContentView);
    configViewController = new ConfigViewController(m_settings, m_ui->ContentView);
    functionViewController = new FunctionViewController(m_settings, m_ui->ContentView);
    m_router.add(m_settings);
    m_router.add(showPlaylistViewController);
    connectUploadJob();
    // The casts give the list one element type; from four different pointer classes the compiler
    // could not deduce one. A stacked layout makes the first widget added its current one, so the
    // connect screen is current before any switch.
    for (QWidget *screen :
         {static_cast<QWidget *>(connectViewController), static_cast<QWidget *>(showPlaylistViewController),
          static_cast<QWidget *>(configViewController), static_cast<QWidget *>(functionViewController)})
        m_contentStack->addWidget(screen);
}

void ViewController::initUI()
{
    // The menu: a title, an icon and a name a screen reader says (the title alone names the
    // screen, not what pressing it does).
    struct MenuButton
    {
        QPushButton *button;
        const char *title;
        const char *accessible;
        const char *image;
        qint64 screen;
        const char *log;
    };
    const MenuButton menu[] = {
        {m_ui->btnConnect, "btn_Connect", "acc_ConnectScreen", "menu_Connect", ContentConnect, "点击了Connect"},
        {m_ui->btnPlayList, "btn_PlayList", "acc_PlayListScreen", "menu_PlayList", ContentPlayList, "点击了PlayList"},
        {m_ui->btnFunction, "btn_Function", "acc_FunctionScreen", "menu_Function", ContentFunction, "点击了Function"},
        {m_ui->btnConfiguration, "btn_Configuration", "acc_ConfigurationScreen", "menu_Configuration",
         ContentConfiguration, "点击了Configuration"},
    };
    for (const MenuButton &m : menu) {
        m.button->setText(Localize::text(m.title));
        m.button->setAccessibleName(Localize::text(m.accessible));
        m.button->setIcon(Images::icon(QString::fromLatin1(m.image)));
        // Copied for the lambda: the table and `m` are gone once initUI returns, long before a
        // click.
        const qint64 screen = m.screen;
        // Read as UTF-8 because the log lines hold Chinese text; the image names are plain ASCII,
        // for which Latin-1 is enough.
        const QString log = QString::fromUtf8(m.log);
        connect(m.button, &QPushButton::clicked, this, [this, screen, log] {
            Log::line(log);
            switchToViewController(screen);
        });
    }
    // A click on these three would only write a log line and switch nowhere; hideUnsupportViews
    // hides them further down.
    const std::pair<QPushButton *, const char *> unsupported[] = {
        {m_ui->btnLive, "点击了Live"}, {m_ui->btnVideoStore, "点击了VideoStore"}, {m_ui->btnTools, "点击了Tools"}};
    for (const auto &[button, log] : unsupported) {
        const QString line = QString::fromUtf8(log);
        connect(button, &QPushButton::clicked, this, [line] { Log::line(line); });
    }
    m_ui->btnLive->setText(Localize::text("btn_Live"));
    m_ui->btnVideoStore->setText(Localize::text("btn_VideoStore"));
    m_ui->btnTools->setText(Localize::text("btn_Tools"));

    // The playback bar: images only, so each button carries its name for a screen reader.
    m_ui->btnPower->setAccessibleName(Localize::text("acc_Power"));
    m_ui->btnPlayVideo->setAccessibleName(Localize::text("acc_PlayPause"));
    m_ui->btnLastVideo->setAccessibleName(Localize::text("acc_Previous"));
    m_ui->btnNextVideo->setAccessibleName(Localize::text("acc_Next"));
    // The tooltip reuses the accessible name, so this loop has to come after the names are set.
    for (QPushButton *b : {m_ui->btnPower, m_ui->btnPlayVideo, m_ui->btnLastVideo, m_ui->btnNextVideo})
        b->setToolTip(b->accessibleName());
    setPowerImage(false);
    setPlayImage(false);
    m_ui->btnLastVideo->setIcon(Images::icon(QStringLiteral("mainView_LastVideo")));
    m_ui->btnNextVideo->setIcon(Images::icon(QStringLiteral("mainView_NextVideo")));
    connect(m_ui->btnPower, &QPushButton::clicked, this, &ViewController::clickPowerBtn);
    connect(m_ui->btnPlayVideo, &QPushButton::clicked, this, &ViewController::clickPlayVideoBtn);
    connect(m_ui->btnLastVideo, &QPushButton::clicked, this, &ViewController::clickLastVideoBtn);
    connect(m_ui->btnNextVideo, &QPushButton::clicked, this, &ViewController::clickNextVideoBtn);

    // The indicator shows "not connected" until the first connection event.
    m_ui->imageConnectStatus->setAccessibleName(Localize::text("acc_Connection"));
    m_ui->imageConnectStatus->setPixmap(
        Images::pixmap(QStringLiteral("mainView_ConnectFailed"), QSize(22, 22), devicePixelRatioF()));
    m_ui->imageConnectStatus->setAccessibleDescription(Localize::text("txt_ConnectStatus_NO"));
    m_ui->textConnectStatus->setText(Localize::text("txt_ConnectStatus_NO"));
    m_ui->textStorageInfo->clear();
    hideUnsupportViews();

    // Tab goes the way the eye does: the menu, then the screen shown, then the playback bar (the
    // screens were added after the bar, so their controls would otherwise come last).
    QWidget *last = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // this widget. Widgets outside this one are passed over, and `last` ends as the final
    // descendant, which is where the bar is hooked on.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w))
            last = w;
    }
    for (QPushButton *b : {m_ui->btnPower, m_ui->btnLastVideo, m_ui->btnPlayVideo, m_ui->btnNextVideo}) {
        // Links the buttons one behind the other: last, Power, Previous, Play, Next. The test
        // skips the link when the chain already ended in this very button, which cannot follow
        // itself.
        if (last && last != b)
            QWidget::setTabOrder(last, b);
        last = b;
    }
}

void ViewController::hideUnsupportViews()
{
    m_ui->btnLive->hide();
    m_ui->btnTools->hide();
    m_ui->btnVideoStore->hide();
}

// ---------------------------------------------------------------------------------------------
// Screens

void ViewController::switchToViewController(qint64 type)
{
    // Cleared before the checks below, so pressing the button of the screen already shown still
    // empties the operation line.
    m_ui->textOperationInfo->clear();
    // The field starts at 0, which is none of the types 100 to 103, so the first switch to the
    // connect screen gets past this test.
    if (type == currentContentViewType)
        return;
    BaseViewController *screen = nullptr;
    switch (type) {
    case ContentConnect:
        screen = connectViewController;
        break;
    case ContentPlayList:
        screen = showPlaylistViewController;
        break;
    case ContentFunction:
        screen = functionViewController;
        break;
    case ContentConfiguration:
        screen = configViewController;
        break;
    default:
        // An unknown type leaves the screen, the menu and the recorded type as they were.
        return;
    }
    // Recorded before updateMenuChecks, which compares each button with it, and before appear, so
    // that a switch made from within appear starts from the right value.
    currentContentViewType = type;
    // At the first switch this is the connect screen itself, so disappear and then appear run on
    // the same object; that order leaves it marked as showing.
    auto *shown = qobject_cast<BaseViewController *>(m_contentStack->currentWidget());
    // Focus inside the screen that goes (its Connect button, say) would otherwise pass to the
    // playback bar, where the next Space would switch the display off.
    const QWidget *focus = QApplication::focusWidget();
    // Worked out before the stack changes, because hiding the old screen moves the focus away.
    const bool focusInContent = focus && shown && shown->isAncestorOf(focus);
    if (shown)
        shown->disappear();
    m_contentStack->setCurrentWidget(screen);
    updateMenuChecks();
    screen->appear();
    // Focus that was elsewhere, on a menu button for instance, stays there. This comes after
    // appear so that the controls are judged in the state appear left them in.
    if (focusInContent)
        focusFirstControl(screen);
}

// Gives the focus to the first control of the screen, in Tab order, that Tab could reach. If there
// is none, the focus stays where it is.
void ViewController::focusFirstControl(QWidget *screen)
{
    for (QWidget *w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        // isVisibleTo asks whether the control would show together with the screen, so the answer
        // also holds while the window itself is hidden.
        if (screen->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(screen) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void ViewController::updateMenuChecks()
{
    // Marked for the eye (the style sheet) and for a screen reader (the description), not as a
    // checked state: the buttons switch screens, they do not toggle anything.
    const std::pair<QPushButton *, qint64> menu[] = {{m_ui->btnConnect, ContentConnect},
                                                     {m_ui->btnPlayList, ContentPlayList},
                                                     {m_ui->btnFunction, ContentFunction},
                                                     {m_ui->btnConfiguration, ContentConfiguration}};
    for (const auto &[button, screen] : menu) {
        const bool current = screen == currentContentViewType;
        // A button is redone only when its mark changes. On the first pass the property is unset
        // and reads as false, which would already match the three other buttons; their null
        // description makes them go through once. They then get QString(""), empty but not null,
        // and later passes skip them. Going from Connect to PlayList thus touches two buttons.
        if (button->property("current").toBool() == current && !button->accessibleDescription().isNull())
            continue;
        button->setProperty("current", current);
        button->setAccessibleDescription(current ? Localize::text("acc_CurrentScreen") : QString(""));
        // A style sheet rule that depends on a property is not applied again when the property
        // changes; taking the style off and putting it back makes Qt evaluate it anew.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

// Changes the picture, its spoken description and the text together, so that eye and screen reader
// get the same state.
void ViewController::setViewWithConnectStatus(bool connected)
{
    const QString image = connected ? QStringLiteral("mainView_ConnectOK") : QStringLiteral("mainView_ConnectFailed");
    const QString text = Localize::text(connected ? "txt_ConnectStatus_YES" : "txt_ConnectStatus_NO");
    m_ui->imageConnectStatus->setPixmap(Images::pixmap(image, QSize(22, 22), devicePixelRatioF()));
    m_ui->imageConnectStatus->setAccessibleDescription(text);
    m_ui->textConnectStatus->setText(text);
}

// Takes a key for Localize, unlike delegateOfInfo, which takes the finished text. An empty key
// clears the line.
void ViewController::setMessage(const QString &key)
{
    m_ui->textOperationInfo->setText(key.isEmpty() ? QString() : Localize::text(key));
}

void ViewController::setPowerImage(bool on)
{
    m_ui->btnPower->setIcon(
        Images::icon(on ? QStringLiteral("mainView_PowerBtn_On") : QStringLiteral("mainView_PowerBtn_Off")));
}

void ViewController::setPlayImage(bool playing)
{
    // While it plays the button offers to pause, and the other way round.
    m_ui->btnPlayVideo->setIcon(
        Images::icon(playing ? QStringLiteral("mainView_StopVideo") : QStringLiteral("mainView_PlayVideo")));
}

void ViewController::selectPlayingRow()
{
    // The index comes from the shared Utils object, so it must be up to date before this is
    // called.
    showPlaylistViewController->selectRow(utils->playingIndex);
}

// ---------------------------------------------------------------------------------------------
// Messages from the screens

void ViewController::delegateOfInfo(const QString &info)
{
    // `info` is captured by value, because the caller's string may be gone by the time the posted
    // function runs.
    MainQueue::post(
        [this, info] {
            // A fixed line: the message itself is not written to the log here.
            Log::line(QStringLiteral("提示信息"));
            m_ui->textOperationInfo->setText(info);
        },
        this);
}
