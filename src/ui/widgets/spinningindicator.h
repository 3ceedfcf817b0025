#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning arc that says "working on it": shown while a search or a connection attempt
// runs. Qt has no such indicator of its own.
class SpinningIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit SpinningIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer.isActive(); }

    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};
