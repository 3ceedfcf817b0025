/*
 * Draws a horizontal slider by hand and turns left-button gestures into slider positions. Painting
 * and hit testing both start from barArea() and the same inset, so pressing where the knob is
 * drawn for a value gives that value back. Press, move and release each pass through valueAt() to
 * setSliderPosition(); with tracking off, the value follows only when the release ends the
 * slider-down state.
 */
#include "ui/adjustment/linearslidercell.h"

#include "ui/look/palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kKnob = 16; // knob diameter
constexpr qreal kEnd = 4;   // the bar's filled part starts and ends this far in
constexpr qreal kBarHeight = 2;
constexpr qreal kBarRadius = 2.5;
constexpr qreal kBarY = 16; // centre line of the bar
constexpr qreal kTickTop = 27;
constexpr qreal kTickWidth = 2;
constexpr qreal kTickHeight = 6;
// 16 / 2 - 4 = 4: at the minimum the knob's centre lies 4 + 4 = 8 from the widget's edge, exactly
// its radius.
constexpr qreal kMargin = kKnob / 2 - kEnd; // so that the knob at either end stays inside
} // namespace

LinearSliderCell::LinearSliderCell(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // With tracking on, setSliderPosition() would change the value at every mouse move of a drag.
    setTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the underMouse() ring in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
}

void LinearSliderCell::setNumberOfTickMarks(int count)
{
    m_ticks = std::max(0, count);
    update();
}

qreal LinearSliderCell::filledLength(qint64 value, qint64 minimum, qint64 maximum, qreal width)
{
    // The 8 is twice kEnd and must stay equal to what valueAt() subtracts, or knob and pointer
    // drift apart. An empty range returns here, before the division. Example: value 25 of 0 to 100
    // on a width of 208 gives 0.25 * 200 = 50.
    if (maximum <= minimum || width <= 8)
        return 0;
    const qreal share = std::clamp(qreal(value - minimum) / qreal(maximum - minimum), qreal(0), qreal(1));
    return share * (width - 8);
}

QList<qreal> LinearSliderCell::tickPositions(int count, qreal width, qreal knob)
{
    QList<qreal> xs;
    if (count <= 0)
        return xs;
    const qreal start = knob / 2;
    if (count == 1)
        return {start};
    // A single tick has returned already, so count - 1 is not zero. Five ticks on a width of 200
    // with a knob of 8 stand 48 apart: 4, 52, 100, 148, 196.
    const qreal spacing = std::max<qreal>(0, width - knob) / (count - 1);
    for (int i = 0; i < count; ++i)
        xs.append(start + i * spacing);
    return xs;
}

QSize LinearSliderCell::sizeHint() const
{
    return {200, 36};
}

QSize LinearSliderCell::minimumSizeHint() const
{
    return {60, 36};
}

QRectF LinearSliderCell::barArea() const
{
    return QRectF(kMargin, 0, std::max<qreal>(0, width() - 2 * kMargin), height());
}

int LinearSliderCell::valueAt(qreal x) const
{
    const QRectF area = barArea();
    const qreal span = area.width() - 2 * kEnd;
    if (span <= 0 || maximum() <= minimum())
        return minimum();
    // The inverse of filledLength(): in a widget 216 wide the span is 200, so x = 58 gives (58 - 4
    // - 4) / 200 = 0.25, or 25 in a range of 0 to 100. The clamp holds a drag past either end at
    // that end.
    const qreal share = std::clamp((x - area.left() - kEnd) / span, qreal(0), qreal(1));
    return minimum() + int(std::lround(share * (maximum() - minimum())));
}

void LinearSliderCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = barArea();
    // While dragged the knob follows the hand, before the value is taken.
    const int shown = isSliderDown() ? sliderPosition() : value();

    const QRectF bar(area.left(), kBarY - kBarHeight / 2, area.width(), kBarHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? Palette::kSliderTrack : Palette::kSeparator);
    p.drawRoundedRect(bar, kBarRadius, kBarRadius);
    const qreal filled = filledLength(shown, minimum(), maximum(), area.width());
    if (filled > 0) {
        p.setBrush(isEnabled() ? Palette::kText : Palette::kDimText);
        // The extra kEnd carries the fill to the knob's centre, which is computed below as left +
        // kEnd + filled.
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), filled + kEnd, kBarHeight), kBarRadius, kBarRadius);
    }

    p.setBrush(isEnabled() ? Palette::kText : Palette::kDimText);
    // Passing 2 * kEnd as the knob puts the first and last ticks under the knob's centre at
    // minimum and maximum.
    for (qreal x : tickPositions(m_ticks, area.width(), 2 * kEnd))
        p.drawRoundedRect(QRectF(area.left() + x - kTickWidth / 2, kTickTop, kTickWidth, kTickHeight), 1, 1);

    const QPointF centre(area.left() + kEnd + filled, kBarY);
    if (hasFocus() || underMouse() || isSliderDown()) {
        p.setBrush(QColor(Palette::kHover.red(), Palette::kHover.green(), Palette::kHover.blue(), 110));
        p.drawEllipse(centre, kKnob / 2 + 3, kKnob / 2 + 3);
    }
    p.setBrush(isEnabled() ? Palette::kText : Palette::kDimText);
    p.drawEllipse(centre, kKnob / 2, kKnob / 2);
    if (hasFocus()) {
        p.setBrush(Palette::kHover);
        p.drawEllipse(centre, 3, 3);
    }
}

// A press anywhere on the slider takes the knob there and drags it; the value is taken on release.
void LinearSliderCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    // Down comes before the position, because QSlider emits sliderMoved only while the slider is
    // down.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    update();
}

void LinearSliderCell::mouseMoveEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    update();
}

void LinearSliderCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The last position is set while still down; setSliderDown(false) then takes it as the value,
    // so valueChanged comes once.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
    update();
}
