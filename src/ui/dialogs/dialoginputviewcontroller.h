#pragma once

#include "ui/dialogs/dialogcontentcontroller.h"

#include <memory>

namespace Ui {
class DialogInputViewController;
}

// The content of a text prompt: the message, a text field, OK and Cancel. The field opens empty;
// for a secret (the device password) it hides what is typed.
class DialogInputViewController : public DialogContentController
{
    Q_OBJECT
public:
    explicit DialogInputViewController(QWidget *parent = nullptr);
    ~DialogInputViewController() override;

    void setInputName(const QString &accessibleName);
    void setSecret(bool secret);
    QString getInputString() const override;
    QWidget *initialFocus() const override;

private:
    std::unique_ptr<Ui::DialogInputViewController> m_ui;
};
