#pragma once

#include <QList>
#include <QSlider>

// The slider of the dark screens: a thin white bar, the part up to the value filled, a round knob
// and small white rounded ticks under the bar. Values, range and keys are the plain slider's.
//
// The slider reports its value once per gesture: while the knob is dragged only sliderMoved
// comes, valueChanged once on release; a key, the wheel or a screen reader's value change each
// give valueChanged at once.
class LinearSliderCell : public QSlider
{
    Q_OBJECT
public:
    explicit LinearSliderCell(QWidget *parent = nullptr);

    // Ticks spread evenly from the start of the bar to its end; 0 draws none, 1 one at the start.
    void setNumberOfTickMarks(int count);
    int numberOfTickMarks() const { return m_ticks; }

    // The filled length of a bar of `width` at `value`: the share of the range up to the value,
    // of the width less the 8 points the knob needs at the ends. Nothing for an empty range.
    static qreal filledLength(qint64 value, qint64 minimum, qint64 maximum, qreal width);
    // Where each of `count` ticks goes along a bar of `width`, for a knob `knob` thick.
    static QList<qreal> tickPositions(int count, qreal width, qreal knob);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF barArea() const;
    int valueAt(qreal x) const;

    int m_ticks = 0;
};
