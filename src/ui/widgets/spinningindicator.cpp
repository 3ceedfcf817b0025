/*
 * A timer moves an angle on and asks for a repaint, and the paint draws a ring with a 100-degree
 * arc at that angle.
 */
#include "ui/widgets/spinningindicator.h"

#include "ui/look/palette.h"

#include <QPainter>

SpinningIndicator::SpinningIndicator(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 make a turn, so one takes about 12 × 40 = 480 ms; after 330 the angle
        // is 0 again.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SpinningIndicator::startAnimation()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void SpinningIndicator::stopAnimation()
{
    m_timer.stop();
}

void SpinningIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the 3-pixel pen lies outside the outline, so 3 pixels stay free on each side: 28 gives
    // 22.
    const int side = std::min(width(), height()) - 6;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen track(Palette::kSeparator, 3);
    p.setPen(track);
    p.drawEllipse(r);
    QPen arc(Palette::kHover, 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
