#pragma once

#include "control/devicestatus.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

namespace Ui {
class TimerView;
}

class QLineEdit;

// Hears every edit of a TimerView.
class timerViewDelegate
{
public:
    virtual ~timerViewDelegate() = default;
    // `changed`: the view's time now differs from its default time; `tag`: the view's time tag.
    virtual void textChanged(bool changed, qint64 tag)
    {
        Q_UNUSED(changed);
        Q_UNUSED(tag);
    }
};

// One time of day as hh:mm:ss in six one-digit fields. A digit typed into a field replaces the
// field's digit, is checked against its place (hour tens 0 to 2, minute and second tens 0 to 5,
// units 0 to 9; anything else gives 0) and moves the cursor on to the next field, so a time is six
// keystrokes. Hours up to 29 can be typed; whether a time is a time of day is the owner's question
// (isTimeOfDay).
class TimerView : public QWidget
{
    Q_OBJECT
public:
    explicit TimerView(QWidget *parent = nullptr);
    ~TimerView() override;

    void setTimer(const Time &time);
    // "hh:mm:ss" from the six fields.
    QString getTimerString() const;
    void setDefaultTime(const QString &time) { defaultTime = time; }
    void setTimeTag(qint64 tag) { timeTag = tag; }
    // Names the view and each of its fields for a screen reader ("Switch-on time, hour, first digit").
    void setTimeName(const QString &name);
    // The field of digit `position`, 1 (the hour's tens) to 6 (the second's units).
    QLineEdit *field(int position) const;

    // Whether "hh:mm:ss" is a time of day, 00:00:00 to 23:59:59.
    static bool isTimeOfDay(const QString &time);
    // What a field at `position` (1 to 6) shows after an edit turned its text from `previous` into
    // `text`: the typed digit when its place takes it, else "0".
    static QString fieldTextAfterEdit(int position, const QString &previous, const QString &text);

    QString defaultTime;
    qint64 timeTag = 0;
    timerViewDelegate *delegate = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int positionOf(const QObject *object) const;
    void fieldEdited(int position, const QString &text);
    void focusField(int position, int cursor);

    // Each field's text before the edit under way: the digit that a new keystroke replaces.
    std::array<QString, 6> tempStr;
    std::unique_ptr<Ui::TimerView> m_ui;
};
