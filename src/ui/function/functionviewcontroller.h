#pragma once

#include "control/devicesettings.h"
#include "ui/function/timerview.h"
#include "ui/window/baseviewcontroller.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace Ui {
class FunctionViewController;
}

class ToggleSwitch;

// The function screen: the on/off timer, the bluetooth, auto-start and breath-lamp switches, and
// the network mode (onto a shared Wi-Fi network and back to the device's own access point). It
// draws what DeviceSettings holds and hands it each action; a switch that could not be set goes
// back to the state the device has.
class FunctionViewController : public BaseViewController, public timerViewDelegate
{
    Q_OBJECT
public:
    FunctionViewController(DeviceSettings *settings, QWidget *parent = nullptr);
    ~FunctionViewController() override;

    void initData() override;
    void initUI() override;
    void viewWillAppear() override;
    void initWidget();

    // The controls' actions.
    void switchBlueTooth();
    void switchAutoStart();
    void switchBreathLamp();
    void clickToSwitchTimer();
    void clickToSaveTimer();
    void clickToConnectInternet();
    void clickToDisconnectInternet();

    // The computer's local date and time as the device's clock takes it: "2024-12-30 08:05:09".
    QString getCurrentTimes() const;

    void textChanged(bool changed, qint64 tag) override;
    // A confirmation of this screen's commands, or the drop of the channel while one was on its way:
    // handed to the settings, which the window's router reaches directly.
    void dealInsSocketEvent(qint64 event) override;
    void dealInsSocketDisconnectEvent(qint64 type) override;

    // Where "now" comes from; tests pin it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

private:
    using Switch = DeviceSettings::Switch;

    ToggleSwitch *toggle(Switch which) const;
    void flipSwitch(Switch which);
    // The timer as the switch and the two views show it.
    TimerSetting timerAsShown(bool on) const;
    // Logs the clock a timer command sets the device to.
    static void logClock(const QDateTime &now);
    void drawTimer(DeviceSettings::Change how);
    void updateSaveButton();
    void failed(qint64 type, CommandFailure why, const QString &message);
    void wifiUnavailable(const QString &why);

    DeviceSettings *m_settings;
    // The Wi-Fi reason said in this showing, so it is said once.
    QString m_wifiReasonSaid;
    std::unique_ptr<Ui::FunctionViewController> m_ui;
};
