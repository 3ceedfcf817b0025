#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch. It is a checkable button, so a screen reader reads it as one and tells its
// state. `flipped` is its action: it comes when the person flips it (a click, Space, or a screen
// reader's toggle), never when the program sets it with setState, so a switch put back after a
// refused command does not send anything.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    bool state() const { return isChecked(); }
    void setState(bool on);

    QSize sizeHint() const override { return {46, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void flipped(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void slideTo(bool on, bool animated);

    bool m_setting = false;
    // Where the knob is, from 0 (off) to 1 (on).
    qreal m_position = 0;
    QVariantAnimation m_slide;
};
