// veltrane: the desktop window.
#include "app/appoptions.h"
#include "app/singleinstance.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/quitsignals.h"
#include "ui/dialogs/widgetdialogpresenter.h"
#include "ui/window/masterwindowcontroller.h"
#include "upload/filesocket.h"
#include "upload/workfolder.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

int main(int argc, char **argv)
{
    // Read before the window system is reached, so that --help and --version work without a display.
    AppOptions options;
    int exitCode = 0;
    if (AppOptions::parse(AppOptions::arguments(argc, argv), &options, &exitCode) == AppOptions::Outcome::Exit)
        return exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veltrane"));
    QApplication::setApplicationVersion(QStringLiteral(VELTRANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.veltrane.Veltrane"));

    Log::init(QStringLiteral("veltrane"));
    if (options.verbose)
        Log::setEchoToStderr(true);

    QString noFolder;
    SingleInstance instance(SingleInstance::defaultKey(), SingleInstance::runtimeFolder(&noFolder));
    switch (instance.start()) {
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::Alone:
        // Nothing another user can do stops the window from opening: it opens without looking
        // for others.
        Log::line(QStringLiteral("single instance: this window is on its own: %1")
                      .arg(noFolder.isEmpty() ? instance.why() : noFolder));
        break;
    case SingleInstance::Outcome::First:
        break;
    }

    Localize::install(QLocale());
    WorkFolder::removeLeftovers();
    Utils *utils = Utils::shareInstance();
    utils->pinnedDeviceIP = options.device;
    utils->pinnedControlPort = options.controlPort;
    utils->pinnedFilePort = options.filePort;
    utils->pinnedSsdpPort = options.ssdpPort;

    // Ctrl+C or a stop from the session ends the event loop, so the way out below runs: an
    // upload's ffmpeg never outlives the window.
    const QuitSignals quitSignals;
    MasterWindowController window;
    WidgetDialogPresenter presenter(&window);
    utils->setDialogPresenter(&presenter);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &window,
                     &MasterWindowController::applicationShouldHandleReopen);
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.applicationDidFinishLaunching(); });
    const int rc = app.exec();
    utils->setDialogPresenter(nullptr);
    FileSocket::shareInstance()->initSocket();
    return QuitSignals::received() ? QuitSignals::exitStatus() : rc;
}
