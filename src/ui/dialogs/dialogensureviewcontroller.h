#pragma once

#include "ui/dialogs/dialogcontentcontroller.h"

#include <memory>

namespace Ui {
class DialogEnsureViewController;
}

// The content of a confirmation: the message, OK and Cancel.
class DialogEnsureViewController : public DialogContentController
{
    Q_OBJECT
public:
    explicit DialogEnsureViewController(QWidget *parent = nullptr);
    ~DialogEnsureViewController() override;

private:
    std::unique_ptr<Ui::DialogEnsureViewController> m_ui;
};
