/*
 * Joins a drop-down of network names, a password field and a connect button whose action is set
 * from outside. The view is the drop-down's delegate: prepareContent gives the names known now and
 * asks for new ones, and networksArrived puts a later answer into the open list. Both work on
 * m_names, and m_reopening keeps the second step from starting another request.
 */
#include "ui/wifiview.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "ui/uiwifi.h"

WifiView::WifiView(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    utils = Utils::shareInstance();
    ui.nameInputView->setDelegate(this);
    ui.wifiNameLabel->setText(Localize::text("txt_WifiName"));
    ui.wifiPwdLabel->setText(Localize::text("txt_WifiPassword"));
    ui.btnConnect->setText(Localize::text("btn_JoinNetwork"));
    ui.nameInputView->setAccessibleName(Localize::text("acc_WifiNetwork"));
    ui.nameInputView->ui.infoField->setAccessibleName(Localize::text("acc_WifiNetwork"));
    ui.pwdInputField->setAccessibleName(Localize::text("acc_WifiPassword"));
    ui.btnConnect->setAccessibleName(Localize::text("acc_JoinNetwork"));
    ui.wifiNameLabel->setBuddy(ui.nameInputView->ui.infoField);
    ui.wifiPwdLabel->setBuddy(ui.pwdInputField);
    // A secret: hidden on the screen, kept from input-method history and suggestions.
    ui.pwdInputField->setEchoMode(QLineEdit::Password);
    ui.pwdInputField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(ui.btnConnect, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    // Return takes the same path as a click, so it does nothing while the button is disabled.
    connect(ui.pwdInputField, &QLineEdit::returnPressed, ui.btnConnect, &QPushButton::click);
}

void WifiView::refreshNetworks()
{
    // With false, a reason that comes with the answer is not announced; the names are still taken.
    askForNetworks(false);
}

QStringList WifiView::prepareContent()
{
    if (!m_reopening)
        askForNetworks(true);
    return m_names;
}

void WifiView::selectActionWithIndex(qint64, const QString &data)
{
    name = data;
}

void WifiView::askForNetworks(bool forOpening)
{
    UiWifi::visibleNetworks(this, [this, forOpening](const QStringList &names, const QString &why) {
        networksArrived(names, why, forOpening);
    });
}

void WifiView::networksArrived(const QStringList &names, const QString &why, bool forOpening)
{
    // Compared before m_names is overwritten, so an unchanged answer leaves the open list alone.
    const bool changed = names != m_names;
    m_names = names;
    if (forOpening && !why.isEmpty())
        emit wifiUnavailable(why);
    // The list that is open shows what was known when it opened: it takes the answer in place.
    ComboBoxView *box = ui.nameInputView;
    if (changed && box->isDragWindowShow()) {
        // reloadContent takes the content through prepareContent again; without the flag each
        // changed answer would ask for networks once more.
        m_reopening = true;
        box->reloadContent();
        m_reopening = false;
    }
}
