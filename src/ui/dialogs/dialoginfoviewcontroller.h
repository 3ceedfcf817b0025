#pragma once

#include "ui/dialogs/dialogcontentcontroller.h"

#include <memory>

namespace Ui {
class DialogInfoViewController;
}

// The content of a plain message: the message and OK.
class DialogInfoViewController : public DialogContentController
{
    Q_OBJECT
public:
    explicit DialogInfoViewController(QWidget *parent = nullptr);
    ~DialogInfoViewController() override;

private:
    std::unique_ptr<Ui::DialogInfoViewController> m_ui;
};
