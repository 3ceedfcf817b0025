#pragma once

#include "platform/dialogpresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class DialogWindowController;

// Shows every dialog of the program as a modal window over the main window.
class WidgetDialogPresenter : public DialogPresenter
{
public:
    explicit WidgetDialogPresenter(QWidget *mainWindow = nullptr);

    Button present(ShownDialog &dialog) override;

    // Called with each dialog once it is on the screen (tests answer it from here).
    void setShownHook(std::function<void(DialogWindowController *)> hook) { m_hook = std::move(hook); }

private:
    QPointer<QWidget> m_main;
    std::function<void(DialogWindowController *)> m_hook;
};
