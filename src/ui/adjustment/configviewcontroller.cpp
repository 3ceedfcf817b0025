/*
 * Keeps the brightness, volume and angle sliders in step with a DeviceSettings object. A moved
 * slider passes through sliderChanged() to setValue(), and the settings' valueChanged signal leads
 * back to draw(), which moves the slider without sending again. The deal...Event() methods hand
 * the outcome of a command to the settings as confirmed or failed. Failures the settings signal
 * for these three commands end in a dialog.
 */
#include "ui/adjustment/configviewcontroller.h"

#include "ui_ConfigViewController.h"

#include "control/controltype.h"
#include "core/utils.h"
#include "platform/localize.h"

// `settings` must not be null and must outlive this screen, which calls it without checking.
ConfigViewController::ConfigViewController(DeviceSettings *settings, QWidget *parent)
    : BaseViewController(parent), m_settings(settings), m_ui(std::make_unique<Ui::ConfigViewController>())
{
    m_ui->setupUi(this);
    // Indexed by DeviceSettings::Value, so the rows must keep that enum's order. Filled after
    // setupUi(), which creates the widgets.
    m_controls = {{
        {m_ui->lightSlider, m_ui->labelLightValue},
        {m_ui->volumeSlider, m_ui->labelVolumeValue},
        {m_ui->angleSlider, m_ui->labelAngleValue},
    }};

    m_ui->labelTitle->setText(Localize::text("txt_ConfigTitle"));
    m_ui->labelHint->setText(Localize::text("txt_ConfigHint"));
    m_ui->labelLight->setText(Localize::text("txt_Brightness"));
    m_ui->labelVolume->setText(Localize::text("txt_Volume"));
    m_ui->labelAngle->setText(Localize::text("txt_Angle"));
    m_ui->labelLight->setBuddy(m_ui->lightSlider);
    m_ui->labelVolume->setBuddy(m_ui->volumeSlider);
    m_ui->labelAngle->setBuddy(m_ui->angleSlider);
    m_ui->lightSlider->setAccessibleName(Localize::text("acc_Brightness"));
    m_ui->volumeSlider->setAccessibleName(Localize::text("acc_Volume"));
    m_ui->angleSlider->setAccessibleName(Localize::text("acc_Angle"));
    m_ui->btnAddAngle->setAccessibleName(Localize::text("acc_AnglePlus"));
    m_ui->btnSubAngle->setAccessibleName(Localize::text("acc_AngleMinus"));
    // Copies the accessible names, so these must be set first.
    m_ui->btnAddAngle->setToolTip(m_ui->btnAddAngle->accessibleName());
    m_ui->btnSubAngle->setToolTip(m_ui->btnSubAngle->accessibleName());

    // Relies on Light to Angle being consecutive values that also serve as indexes into
    // m_controls.
    for (int k = DeviceSettings::Light; k <= DeviceSettings::Angle; ++k) {
        const auto which = Value(k);
        const Control &c = m_controls[k];
        const DeviceLimits::Range range = DeviceSettings::range(which);
        c.slider->setRange(int(range.min), int(range.max));
        c.slider->setSingleStep(1);
        c.slider->setPageStep(which == DeviceSettings::Angle ? 15 : 10);
        // Brightness and volume have a tick every tenth; the angle one every quarter turn.
        c.slider->setNumberOfTickMarks(which == DeviceSettings::Angle ? 5 : 11);
        // Connected after setRange(): a slider whose value is clamped into its new range during
        // setup would otherwise send that value.
        connect(c.slider, &QSlider::valueChanged, this, [this, which] { sliderChanged(which); });
        // While dragged the number follows the knob; the value is taken on release.
        connect(c.slider, &QSlider::sliderMoved, c.label, [label = c.label](int v) { label->setNum(v); });
    }
    connect(m_ui->btnAddAngle, &QPushButton::clicked, this, &ConfigViewController::clickToAddAngle);
    connect(m_ui->btnSubAngle, &QPushButton::clicked, this, &ConfigViewController::clickToSubAngle);
    connect(m_settings, &DeviceSettings::valueChanged, this, [this](Value which) { draw(which); });
    connect(m_settings, &DeviceSettings::failed, this,
            [this](qint64 type, CommandFailure, const QString &message) { failed(type, message); });
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the generated
// header is included only in this source.
ConfigViewController::~ConfigViewController() = default;

// ---------------------------------------------------------------------------------------------
// Loading

void ConfigViewController::initSocket()
{
    BaseViewController::initSocket();
    initWidget();
}

void ConfigViewController::initWidget()
{
    // Every slider is drawn again from what the settings read.
    m_settings->reload();
}

// Shows the settings' value on the slider and its label, whether it came from a reload, a change
// or an angle step.
void ConfigViewController::draw(Value which)
{
    const Control &c = m_controls[which];
    const int value = int(m_settings->value(which).shown());
    {
        // Without the blocker setValue() would emit valueChanged, and sliderChanged() would send
        // back the value that has just been read.
        const QSignalBlocker block(c.slider);
        c.slider->setValue(value);
    }
    c.slider->update();
    // Set by hand, because the blocked signals cannot update the label.
    c.label->setNum(value);
}

// ---------------------------------------------------------------------------------------------
// Sending

void ConfigViewController::lightChanged()
{
    // Takes the slider's present position and follows the same path as a change made on the
    // slider.
    sliderChanged(DeviceSettings::Light);
}

void ConfigViewController::volumeChanged()
{
    sliderChanged(DeviceSettings::Volume);
}

void ConfigViewController::angleChanged()
{
    sliderChanged(DeviceSettings::Angle);
}

void ConfigViewController::sliderChanged(Value which)
{
    const Control &c = m_controls[which];
    const int v = c.slider->value();
    // Shown at once; sent now, or once the value on its way is confirmed.
    c.label->setNum(v);
    // The answer is passed on unfiltered, Sent included, whereas stepAngle() sorts that one out
    // first.
    refused(m_settings->setValue(which, v));
}

void ConfigViewController::clickToAddAngle()
{
    stepAngle(+1);
}

void ConfigViewController::clickToSubAngle()
{
    stepAngle(-1);
}

// Steps by one in either direction. The settings work out the new angle from the delta; the
// slider's own position is not consulted.
void ConfigViewController::stepAngle(int delta)
{
    const DeviceSettings::Answer answer = m_settings->stepAngle(delta);
    // The buttons do not move the slider, so an accepted step is drawn here; with another answer
    // the slider stays where it is.
    if (answer == DeviceSettings::Answer::Sent)
        draw(DeviceSettings::Angle);
    else
        refused(answer);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

void ConfigViewController::dealLightEvent()
{
    m_settings->commandConfirmed(SetLight, LightSet);
}

void ConfigViewController::dealVolumeEvent()
{
    m_settings->commandConfirmed(SetVolume, VolumeSet);
}

void ConfigViewController::dealAngleEvent()
{
    m_settings->commandConfirmed(SetAngle, AngleSet);
}

void ConfigViewController::dealLightErrorEvent()
{
    // This method receives no cause, so Disconnected is given as a fixed one; the volume and angle
    // versions do the same.
    m_settings->commandFailed(SetLight, CommandFailure::Disconnected);
}

void ConfigViewController::dealVolumeErrorEvent()
{
    m_settings->commandFailed(SetVolume, CommandFailure::Disconnected);
}

void ConfigViewController::dealAngleErrorEvent()
{
    m_settings->commandFailed(SetAngle, CommandFailure::Disconnected);
}

// Failures of other command types are ignored here, since the settings' signal carries the type
// and this screen answers only for its own three.
void ConfigViewController::failed(qint64 type, const QString &message)
{
    // The slider is back already; whatever the cause, this screen says it in a dialog.
    if (type == SetLight || type == SetVolume || type == SetAngle)
        utils->showDialogWithType(InfoDialog, message);
}
