#include "ui/dialogs/dialoginputviewcontroller.h"

#include "ui_DialogInputViewController.h"

DialogInputViewController::DialogInputViewController(QWidget *parent)
    : DialogContentController(parent), m_ui(std::make_unique<Ui::DialogInputViewController>())
{
    m_ui->setupUi(this);
    initWidget(m_ui->info, m_ui->btnOK, m_ui->btnCancel);
    m_ui->inputField->clear();
    // Enter in the field answers OK, as the default button does elsewhere in the dialog.
    connect(m_ui->inputField, &QLineEdit::returnPressed, this, &DialogContentController::okClicked);
}

DialogInputViewController::~DialogInputViewController() = default;

void DialogInputViewController::setInputName(const QString &accessibleName)
{
    m_ui->inputField->setAccessibleName(accessibleName);
}

void DialogInputViewController::setSecret(bool secret)
{
    m_ui->inputField->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    // A hidden text is never offered to other programs through the clipboard or a completer.
    m_ui->inputField->setInputMethodHints(secret ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                                 : Qt::ImhNone);
}

QString DialogInputViewController::getInputString() const
{
    return m_ui->inputField->text();
}

QWidget *DialogInputViewController::initialFocus() const
{
    return m_ui->inputField;
}
