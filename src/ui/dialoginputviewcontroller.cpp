#include "ui/dialoginputviewcontroller.h"

DialogInputViewController::DialogInputViewController(QWidget *parent) : DialogContentController(parent)
{
    ui.setupUi(this);
    initWidget(ui.info, ui.btnOK, ui.btnCancel);
    ui.inputField->clear();
    // Enter in the field answers OK, as the default button does elsewhere in the dialog.
    connect(ui.inputField, &QLineEdit::returnPressed, this, &DialogContentController::okClicked);
}

void DialogInputViewController::setInputName(const QString &accessibleName)
{
    ui.inputField->setAccessibleName(accessibleName);
}

void DialogInputViewController::setSecret(bool secret)
{
    ui.inputField->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    // A hidden text is never offered to other programs through the clipboard or a completer.
    ui.inputField->setInputMethodHints(secret ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                              : Qt::ImhNone);
}

QString DialogInputViewController::getInputString() const
{
    return ui.inputField->text();
}

QWidget *DialogInputViewController::initialFocus() const
{
    return ui.inputField;
}
