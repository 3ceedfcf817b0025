#pragma once

#include "ui/dialogcontentcontroller.h"
#include "ui_DialogInfoViewController.h"

// The content of a plain message: the message and OK.
class DialogInfoViewController : public DialogContentController
{
    Q_OBJECT
public:
    explicit DialogInfoViewController(QWidget *parent = nullptr);

    Ui::DialogInfoViewController ui;
};
