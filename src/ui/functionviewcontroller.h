#pragma once

#include "control/controltype.h"
#include "ui/baseviewcontroller.h"
#include "ui/timerview.h"

#include "ui_FunctionViewController.h"

#include <QDateTime>

#include <array>
#include <functional>
#include <optional>

class DeviceStatus;
class ToggleSwitch;

// The function screen: the on/off timer, the bluetooth, auto-start and breath-lamp switches, and
// the network mode (onto a shared Wi-Fi network and back to the device's own access point). Every
// action sends one command, only while connected and while no other command waits for its reply;
// the device's confirmation commits what was sent, and a switch that could not be set goes back to
// the state the device has.
class FunctionViewController : public BaseViewController, public timerViewDelegate
{
    Q_OBJECT
public:
    explicit FunctionViewController(QWidget *parent = nullptr);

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
    void dealInsSocketEvent(qint64 event) override;
    void dealInsSocketDisconnectEvent(qint64 type) override;
    // A command of this screen (`type`) was refused by the device (ReplyError) or could not be sent
    // (SendFailed): handled as a lost one, with a message that says which.
    void dealCommandFailed(qint64 type, qint64 event);

    // The confirmed state of each switch (the breath lamp: true when the lamp is on).
    bool isBlueTooth = false;
    bool isAutoStart = false;
    bool isBreathLight = false;
    bool isTimerOpen = false;
    // The times last read from the timer views, "hh:mm:ss".
    QString openTime;
    QString closeTime;

    // Where "now" comes from; tests pin it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    Ui::FunctionViewController ui;

private:
    enum Switch { BlueTooth, AutoStart, BreathLamp };
    struct SwitchFamily
    {
        ToggleSwitch *toggle;
        bool *confirmed;
        ControlType command;
        qint16 (*data)(bool on);
        bool DeviceStatus::*statusField;
        const char *logLine;
        // The state on its way to the device.
        std::optional<bool> sent;
    };
    // What a timer command on its way asks for.
    struct TimerRequest
    {
        bool open;
        QString openTime;
        QString closeTime;
    };

    // The two guards before any command: the dialog when disconnected, the wait message when busy.
    void flipSwitch(Switch which);
    void confirmSwitch(Switch which);
    void sendOpenTimer();
    bool timesAreTimesOfDay();
    void confirmTimer(bool open);
    void updateSaveButton();
    void networkModeChanged(qint64 mode, const char *isApMode);
    // The failure handling of a command of this screen; false when `type` is none of them.
    bool failed(qint64 type);
    void wifiUnavailable(const QString &why);

    std::array<SwitchFamily, 3> m_switches;
    std::optional<TimerRequest> m_timerSent;
    // The Wi-Fi reason said in this showing, so it is said once.
    QString m_wifiReasonSaid;
};
