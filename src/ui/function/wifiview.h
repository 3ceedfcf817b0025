#pragma once

#include "ui/widgets/comboboxview.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class WifiView;
}

class Utils;

// Where the person picks the shared Wi-Fi network the device is to join and types its password.
// The drop-down offers the networks the computer's last scan saw, asked afresh at every opening;
// the names known so far show at once and the list follows when the answer comes.
class WifiView : public QWidget, public comboboxDelegate
{
    Q_OBJECT
public:
    explicit WifiView(QWidget *parent = nullptr);
    ~WifiView() override;

    // What the connect button runs.
    void setTarget(std::function<void()> action) { m_action = std::move(action); }
    // The network last picked from the list (not what the field happens to show); empty until a pick.
    QString getName() const { return name; }
    // The password exactly as typed.
    QString getPwd() const;

    // Asks for the visible networks now, so that the next opening has them at hand.
    void refreshNetworks();

    QStringList prepareContent() override;
    void selectActionWithIndex(qint64 index, const QString &data) override;

    QString name;
    Utils *utils = nullptr;

signals:
    // An opening found no Wi-Fi on this computer; `why` says so in the person's language.
    void wifiUnavailable(const QString &why);

private:
    void askForNetworks(bool forOpening);
    void networksArrived(const QStringList &names, const QString &why, bool forOpening);

    QStringList m_names;
    std::function<void()> m_action;
    // Set while the open list is shown again with new names, so that doing so asks nothing more.
    bool m_reopening = false;
    std::unique_ptr<Ui::WifiView> m_ui;
};
