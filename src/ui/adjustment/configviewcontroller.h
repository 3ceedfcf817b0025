#pragma once

#include "control/devicesettings.h"
#include "ui/window/baseviewcontroller.h"

#include <array>
#include <memory>

namespace Ui {
class ConfigViewController;
}
class LinearSliderCell;
class QLabel;

// The adjustment screen: brightness, volume and the display angle, each a slider with its number,
// the angle also stepped by one degree either way. It draws what DeviceSettings holds and hands it
// each change (sent once, on release when dragged); the settings confirm, put back and store.
class ConfigViewController : public BaseViewController
{
    Q_OBJECT
public:
    ConfigViewController(DeviceSettings *settings, QWidget *parent = nullptr);
    ~ConfigViewController() override;

    // At every showing: the client, then the values.
    void initSocket() override;
    void initWidget();

    // The sliders' actions; each hands the slider's value to the settings.
    void lightChanged();
    void volumeChanged();
    void angleChanged();
    void clickToAddAngle();
    void clickToSubAngle();

    // The device confirmed the value sent, or the channel dropped while it was on its way: handed
    // to the settings, which the window's router reaches directly.
    void dealLightEvent();
    void dealVolumeEvent();
    void dealAngleEvent();
    void dealLightErrorEvent();
    void dealVolumeErrorEvent();
    void dealAngleErrorEvent();

private:
    using Value = DeviceSettings::Value;
    struct Control
    {
        LinearSliderCell *slider;
        QLabel *label;
    };

    void sliderChanged(Value which);
    void stepAngle(int delta);
    // Shows what the settings hold without it counting as the person's change.
    void draw(Value which);
    void failed(qint64 type, const QString &message);

    DeviceSettings *m_settings;
    std::array<Control, 3> m_controls;
    std::unique_ptr<Ui::ConfigViewController> m_ui;
};
