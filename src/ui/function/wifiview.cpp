/*
 * Lets a person pick a Wi-Fi network and type its password, and hands the press of the connect
 * button to the action given by setTarget. A request for names goes out through askForNetworks,
 * and its answer comes back later in networksArrived, which replaces m_names. Opening the
 * drop-down therefore shows the names known so far, and an open list is reloaded once if the
 * answer differs.
 */
#include "ui/function/wifiview.h"

#include "ui_WifiView.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "ui/function/uiwifi.h"

#include <QComboBox>

WifiView::WifiView(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::WifiView>())
{
    m_ui->setupUi(this);
    utils = Utils::shareInstance();
    m_ui->nameInputView->setDelegate(this);
    m_ui->wifiNameLabel->setText(Localize::text("txt_WifiName"));
    m_ui->wifiPwdLabel->setText(Localize::text("txt_WifiPassword"));
    m_ui->btnConnect->setText(Localize::text("btn_JoinNetwork"));
    m_ui->nameInputView->setAccessibleName(Localize::text("acc_WifiNetwork"));
    m_ui->nameInputView->field()->setAccessibleName(Localize::text("acc_WifiNetwork"));
    m_ui->pwdInputField->setAccessibleName(Localize::text("acc_WifiPassword"));
    m_ui->btnConnect->setAccessibleName(Localize::text("acc_JoinNetwork"));
    m_ui->wifiNameLabel->setBuddy(m_ui->nameInputView->field());
    m_ui->wifiPwdLabel->setBuddy(m_ui->pwdInputField);
    // A secret: hidden on the screen, kept from input-method history and suggestions.
    m_ui->pwdInputField->setEchoMode(QLineEdit::Password);
    m_ui->pwdInputField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // m_action is read at the click, so setTarget may be called after construction; until then a
    // click does nothing, where calling an empty std::function would throw.
    connect(m_ui->btnConnect, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(m_ui->pwdInputField, &QLineEdit::returnPressed, m_ui->btnConnect, &QPushButton::click);
}

// Defaulted here, where ui_WifiView.h makes Ui::WifiView complete, as unique_ptr needs for
// deleting it.
WifiView::~WifiView() = default;

QString WifiView::getPwd() const
{
    return m_ui->pwdInputField->text();
}

void WifiView::refreshNetworks()
{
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
    // Compared before m_names is overwritten. The order counts too: the same names in another
    // order reload an open list.
    const bool changed = names != m_names;
    m_names = names;
    // Only an opening reports the reason; a request from refreshNetworks stays silent.
    if (forOpening && !why.isEmpty())
        emit wifiUnavailable(why);
    // The list that is open shows what was known when it opened: it takes the answer in place.
    ComboBoxView *box = m_ui->nameInputView;
    if (changed && box->isDragWindowShow()) {
        m_reopening = true;
        box->reloadContent();
        m_reopening = false;
    }
}
