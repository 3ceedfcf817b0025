#include "ui/dialogs/widgetdialogpresenter.h"

#include "ui/dialogs/dialogwindowcontroller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

WidgetDialogPresenter::WidgetDialogPresenter(QWidget *mainWindow) : m_main(mainWindow) {}

DialogPresenter::Button WidgetDialogPresenter::present(ShownDialog &dialog)
{
    QWidget *main = m_main && m_main->isVisible() ? m_main.data() : nullptr;
    DialogWindowController window(main);
    window.setViewControllerWithType(dialog.type(), dialog.info(), dialog.inputSpec());

    QScreen *screen = main ? main->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect frame = main ? main->frameGeometry() : QRect();
    window.setCenter(DialogWindowController::placement(main ? &frame : nullptr, window.size(), area));

    if (m_hook)
        QTimer::singleShot(0, &window, [this, w = &window] { m_hook(w); });
    const int result = window.exec();
    dialog.setInput(window.getInput());
    // A message has nothing to cancel: closing it any way counts as OK. For the others the window
    // manager's close button and Escape count as Cancel, so no way out skips the caller's action.
    if (dialog.type() == InfoDialog)
        return Button::OK;
    return result == QDialog::Accepted ? Button::OK : Button::Cancel;
}
