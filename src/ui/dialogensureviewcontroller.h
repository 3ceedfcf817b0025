#pragma once

#include "ui/dialogcontentcontroller.h"
#include "ui_DialogEnsureViewController.h"

// The content of a confirmation: the message, OK and Cancel.
class DialogEnsureViewController : public DialogContentController
{
    Q_OBJECT
public:
    explicit DialogEnsureViewController(QWidget *parent = nullptr);

    Ui::DialogEnsureViewController ui;
};
