/*
 * Builds the main window around a ViewController, which does its whole set-up in its constructor,
 * before applicationDidFinishLaunching can register the default settings.
 */
#include "ui/window/masterwindowcontroller.h"

#include "core/utils.h"
#include "platform/userdefaults.h"
#include "ui/look/style.h"
#include "ui/window/viewcontroller.h"

#include <QIcon>
#include <QThread>

MasterWindowController::MasterWindowController(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MasterWindowController"));
    setStyleSheet(Style::sheet());
    m_viewController = new ViewController(this);
    setCentralWidget(m_viewController);
    const Utils *utils = Utils::shareInstance();
    setWindowTitle(utils->appName + utils->version);
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.veltrane.Veltrane.svg")));
    setMinimumSize(860, 560);
    resize(980, 660);
}

void MasterWindowController::applicationDidFinishLaunching(int blockMs)
{
    UserDefaults::standard().registerApplicationDefaults();
    // The sleep stops the event loop too, so the window neither paints nor reacts meanwhile; zero
    // or less skips it.
    if (blockMs > 0)
        QThread::msleep(blockMs);
}

void MasterWindowController::applicationShouldHandleReopen()
{
    // show alone would leave a minimised window minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}
