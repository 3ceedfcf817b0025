#include "ui/configviewcontroller.h"

#include "control/controlsocket.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"

ConfigViewController::ConfigViewController(QWidget *parent) : BaseViewController(parent)
{
    ui.setupUi(this);
    m_families = {{
        {ui.lightSlider, ui.labelLightValue, &lightNum, &IsSendLight, SetLight, SettingKeys::LightNum, "亮度设置为%f",
         DeviceLimits::kLightSlider, &DeviceStatus::lightNum, std::nullopt, false},
        {ui.volumeSlider, ui.labelVolumeValue, &volumeNum, &IsSendVolume, SetVolume, SettingKeys::VolumeNum,
         "音量设置为%f", DeviceLimits::kVolumeSlider, &DeviceStatus::volumeNum, std::nullopt, false},
        {ui.angleSlider, ui.labelAngleValue, &angleNum, &IsSendAngle, SetAngle, SettingKeys::AngleNum, "角度设置为%f",
         DeviceLimits::kAngle, &DeviceStatus::angleNum, std::nullopt, false},
    }};

    ui.labelTitle->setText(Localize::text("txt_ConfigTitle"));
    ui.labelHint->setText(Localize::text("txt_ConfigHint"));
    ui.labelLight->setText(Localize::text("txt_Brightness"));
    ui.labelVolume->setText(Localize::text("txt_Volume"));
    ui.labelAngle->setText(Localize::text("txt_Angle"));
    ui.labelLight->setBuddy(ui.lightSlider);
    ui.labelVolume->setBuddy(ui.volumeSlider);
    ui.labelAngle->setBuddy(ui.angleSlider);
    ui.lightSlider->setAccessibleName(Localize::text("acc_Brightness"));
    ui.volumeSlider->setAccessibleName(Localize::text("acc_Volume"));
    ui.angleSlider->setAccessibleName(Localize::text("acc_Angle"));
    ui.btnAddAngle->setAccessibleName(Localize::text("acc_AnglePlus"));
    ui.btnSubAngle->setAccessibleName(Localize::text("acc_AngleMinus"));
    ui.btnAddAngle->setToolTip(ui.btnAddAngle->accessibleName());
    ui.btnSubAngle->setToolTip(ui.btnSubAngle->accessibleName());

    for (int k = Light; k <= Angle; ++k) {
        Family &f = m_families[k];
        f.slider->setRange(int(f.range.min), int(f.range.max));
        f.slider->setSingleStep(1);
        f.slider->setPageStep(k == Angle ? 15 : 10);
        // Brightness and volume have a tick every tenth; the angle one every quarter turn.
        f.slider->setNumberOfTickMarks(k == Angle ? 5 : 11);
        const auto kind = Kind(k);
        connect(f.slider, &QSlider::valueChanged, this, [this, kind] { sliderChanged(kind); });
        // While dragged the number follows the knob; the value is taken on release.
        connect(f.slider, &QSlider::sliderMoved, f.label, [label = f.label](int v) { label->setNum(v); });
    }
    connect(ui.btnAddAngle, &QPushButton::clicked, this, &ConfigViewController::clickToAddAngle);
    connect(ui.btnSubAngle, &QPushButton::clicked, this, &ConfigViewController::clickToSubAngle);
}

// ---------------------------------------------------------------------------------------------
// Loading

void ConfigViewController::initSocket()
{
    BaseViewController::initSocket();
    initWidget();
}

void ConfigViewController::initWidget()
{
    IsSendLight = false;
    IsSendVolume = false;
    IsSendAngle = false;
    initLightSlider();
    initVolumeSlider();
    initAngleSlider();
}

void ConfigViewController::initLightSlider()
{
    initSlider(Light);
}

void ConfigViewController::initVolumeSlider()
{
    initSlider(Volume);
}

void ConfigViewController::initAngleSlider()
{
    initSlider(Angle);
}

qint64 ConfigViewController::inRange(Kind kind, qint64 value) const
{
    // The device keeps brightness and volume in a byte and the angle in a signed word; what the
    // screen can show is narrower.
    return kind == Angle ? DeviceLimits::wrapAngle(value) : m_families[kind].range.clamp(value);
}

void ConfigViewController::initSlider(Kind kind)
{
    Family &f = m_families[kind];
    f.movedWhileSending = false;
    qint64 value = 0;
    if (const auto status = utils->deviceStatus()) {
        value = (*status).*f.statusField;
    } else {
        bool ok = false;
        value = UserDefaults::standard().stringForKey(QString::fromLatin1(f.key)).toLongLong(&ok);
        // A stored text that is no number: what the program registers for the key.
        if (!ok)
            value = UserDefaults::applicationDefaults().value(QString::fromLatin1(f.key)).toString().toLongLong();
    }
    *f.confirmed = inRange(kind, value);
    show(kind, *f.confirmed);
}

void ConfigViewController::show(Kind kind, qint64 value)
{
    Family &f = m_families[kind];
    {
        const QSignalBlocker block(f.slider);
        f.slider->setValue(int(value));
    }
    f.slider->update();
    f.label->setNum(int(value));
}

// ---------------------------------------------------------------------------------------------
// Sending

void ConfigViewController::lightChanged()
{
    sliderChanged(Light);
}

void ConfigViewController::volumeChanged()
{
    sliderChanged(Volume);
}

void ConfigViewController::angleChanged()
{
    sliderChanged(Angle);
}

void ConfigViewController::sliderChanged(Kind kind)
{
    Family &f = m_families[kind];
    const qint64 v = f.slider->value();
    Log::line(QString::asprintf(f.logLine, double(v)));
    f.label->setNum(int(v));
    if (refusedDisconnected())
        return;
    if (*f.sending) {
        // Shown now, sent once the value on its way is confirmed.
        f.movedWhileSending = true;
        return;
    }
    if (!refusedBusy())
        send(kind, v);
}

void ConfigViewController::send(Kind kind, qint64 value)
{
    Family &f = m_families[kind];
    // Everything is in place before the command goes: a failure may be reported at once.
    *f.sending = true;
    f.sent = value;
    f.movedWhileSending = false;
    insSocket->sendControlWithType(f.command, qint16(value));
}

void ConfigViewController::clickToAddAngle()
{
    Log::line(QStringLiteral("angle=%1 + 1").arg(angleNum));
    stepAngle(+1);
}

void ConfigViewController::clickToSubAngle()
{
    Log::line(QStringLiteral("angle=%1 - 1").arg(angleNum));
    stepAngle(-1);
}

void ConfigViewController::stepAngle(qint64 delta)
{
    // From the confirmed angle, not from the slider: a second press before the confirmation meets
    // the command on its way and sends nothing more.
    const qint64 angle = DeviceLimits::wrapAngle(angleNum + delta);
    if (refusedDisconnected() || IsSendAngle || refusedBusy())
        return;
    show(Angle, angle);
    send(Angle, angle);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

void ConfigViewController::dealLightEvent()
{
    confirm(Light);
}

void ConfigViewController::dealVolumeEvent()
{
    confirm(Volume);
}

void ConfigViewController::dealAngleEvent()
{
    confirm(Angle);
}

void ConfigViewController::confirm(Kind kind)
{
    Family &f = m_families[kind];
    // The device holds what was sent, whatever the slider shows by now.
    const qint64 value = f.sent.value_or(f.slider->value());
    f.sent.reset();
    *f.confirmed = value;
    const auto field = f.statusField;
    utils->changeDeviceStatus([field, value](DeviceStatus &s) { s.*field = value; });
    *f.sending = false;
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(QString::number(value), QString::fromLatin1(f.key));
    defaults.synchronize();

    const qint64 shown = f.slider->value();
    if (!f.movedWhileSending || shown == value) {
        f.movedWhileSending = false;
        show(kind, value);
        return;
    }
    // Moved again while waiting: the newer value goes now if it can; otherwise it stays shown,
    // unconfirmed, as any value that could not be sent.
    if (!insSocket->isDisconnected() && insSocket->currentIns == -1)
        send(kind, shown);
}

void ConfigViewController::dealLightErrorEvent()
{
    fail(Light, Localize::text("tip_NetworkDisconnect"));
}

void ConfigViewController::dealVolumeErrorEvent()
{
    fail(Volume, Localize::text("tip_NetworkDisconnect"));
}

void ConfigViewController::dealAngleErrorEvent()
{
    fail(Angle, Localize::text("tip_NetworkDisconnect"));
}

void ConfigViewController::dealCommandFailed(qint64 type, qint64 event)
{
    const QString message = Localize::text(event == ReplyError ? "tip_CommandRefused" : "tip_SendFailed");
    for (int k = Light; k <= Angle; ++k) {
        if (m_families[k].command == type) {
            fail(Kind(k), message);
            return;
        }
    }
}

void ConfigViewController::fail(Kind kind, const QString &message)
{
    Family &f = m_families[kind];
    Log::line(QStringLiteral("设置失败"));
    *f.sending = false;
    f.sent.reset();
    f.movedWhileSending = false;
    show(kind, *f.confirmed);
    utils->showDialogWithType(InfoDialog, message);
}
