/*
 * The checked state lives in the button and the drawn knob in m_position; the toggled signal joins
 * them. It calls slideTo, whose animation writes m_position and repaints. While m_setting is true,
 * a change counts as the program's: no slide and no `flipped`. Code must therefore use setState,
 * since a plain setChecked that changes the state would be reported as a flip.
 */
#include "ui/widgets/toggleswitch.h"

#include "ui/look/palette.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_slide.setDuration(120);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        slideTo(on, !m_setting);
        if (!m_setting)
            emit flipped(on);
    });
}

void ToggleSwitch::setState(bool on)
{
    m_setting = true;
    setChecked(on);
    m_setting = false;
    // When the state was already `on`, setChecked emits nothing; this call still ends a running
    // slide and puts the knob at its end.
    slideTo(on, false);
}

void ToggleSwitch::slideTo(bool on, bool animated)
{
    m_slide.stop();
    const qreal target = on ? 1.0 : 0.0;
    if (!animated || !isVisible()) {
        m_position = target;
        update();
        return;
    }
    // Starting from where the knob is lets a second flip in mid-slide turn back without a jump.
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(target);
    m_slide.start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room around the track for the focus ring.
    const qreal w = std::min<qreal>(width(), 46) - 6;
    const qreal h = std::min<qreal>(height(), 28) - 6;
    const QRectF track((width() - w) / 2.0, (height() - h) / 2.0, w, h);
    const qreal radius = h / 2.0;

    QColor fill = isChecked() ? Palette::kHover : Palette::kSwitchOff;
    if (!isEnabled())
        fill = fill.darker(150);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const qreal knob = h - 6;
    // At 46 by 28 the track is 40 by 22 and the knob 16, so x runs from 6 (off) to 6 + 18 = 24
    // (on).
    const qreal x = track.left() + 3 + m_position * (track.width() - 6 - knob);
    p.setBrush(isEnabled() ? Palette::kText : Palette::kDimText);
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Palette::kText, 1.5));
        p.drawRoundedRect(track.adjusted(-2.5, -2.5, 2.5, 2.5), radius + 2.5, radius + 2.5);
    }
}
