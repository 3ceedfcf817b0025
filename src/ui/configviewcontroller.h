#pragma once

#include "control/controltype.h"
#include "control/devicelimits.h"
#include "ui/baseviewcontroller.h"

#include "ui_ConfigViewController.h"

#include <array>
#include <optional>

class DeviceStatus;

// The adjustment screen: brightness, volume and the display angle, each a slider with its number,
// the angle also stepped by one degree either way. A change is sent once (on release when dragged);
// the device's confirmation makes it the confirmed value, which is also stored, so that it shows
// again when no status record is at hand. A failed command puts the slider back.
class ConfigViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ConfigViewController(QWidget *parent = nullptr);

    // At every showing: the client, then the values.
    void initSocket() override;
    void initWidget();
    void initLightSlider();
    void initVolumeSlider();
    void initAngleSlider();

    // The sliders' actions; each sends the slider's value.
    void lightChanged();
    void volumeChanged();
    void angleChanged();
    void clickToAddAngle();
    void clickToSubAngle();

    // The device confirmed the value sent.
    void dealLightEvent();
    void dealVolumeEvent();
    void dealAngleEvent();
    // The channel dropped while the value was on its way.
    void dealLightErrorEvent();
    void dealVolumeErrorEvent();
    void dealAngleErrorEvent();
    // A command of this screen (`type`) was refused by the device (ReplyError) or could not be sent
    // (SendFailed): handled as a lost one, with a message that says which.
    void dealCommandFailed(qint64 type, qint64 event);

    // The confirmed values.
    qint64 lightNum = 0;
    qint64 volumeNum = 0;
    qint64 angleNum = 0;
    // A command of that kind is on its way.
    bool IsSendLight = false;
    bool IsSendVolume = false;
    bool IsSendAngle = false;

    Ui::ConfigViewController ui;

private:
    enum Kind { Light, Volume, Angle };
    struct Family
    {
        LinearSliderCell *slider;
        QLabel *label;
        qint64 *confirmed;
        bool *sending;
        ControlType command;
        const char *key;     // where the confirmed value is stored
        const char *logLine; // printf format, with the slider's value as a double
        DeviceLimits::Range range;
        qint64 DeviceStatus::*statusField;
        // The value on its way, which is what the device will hold once it confirms.
        std::optional<qint64> sent;
        // Moved again while its command was on its way: the newer value goes next.
        bool movedWhileSending = false;
    };

    void initSlider(Kind kind);
    void sliderChanged(Kind kind);
    void send(Kind kind, qint64 value);
    void confirm(Kind kind);
    void fail(Kind kind, const QString &message);
    void stepAngle(qint64 delta);
    // Shows a value on the slider and its label without it counting as the person's change.
    void show(Kind kind, qint64 value);
    qint64 inRange(Kind kind, qint64 value) const;

    std::array<Family, 3> m_families;
};
