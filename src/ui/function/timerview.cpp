/*
 * Edits a time through six line edits, addressed by positions 1 to 6. A typed character first
 * passes the field's validator; fieldEdited then cuts the text to one digit, tells the delegate
 * and moves the focus on. tempStr has to follow each change of a field's text, because the old
 * digit is what tells the new one apart.
 */
#include "ui/function/timerview.h"

#include "ui_TimerView.h"

#include "control/devicelimits.h"
#include "platform/localize.h"
#include "ui/function/integerformatter.h"

#include <QKeyEvent>
#include <QLineEdit>

TimerView::TimerView(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::TimerView>())
{
    m_ui->setupUi(this);
    for (int position = 1; position <= 6; ++position) {
        QLineEdit *f = field(position);
        // The field is the validator's parent and deletes it.
        f->setValidator(new IntegerFormatter(f));
        f->setFocusPolicy(Qt::StrongFocus);
        f->installEventFilter(this);
        tempStr[position - 1] = f->text();
        // textEdited fires for the user's edits only, so the setText calls in setTimer and
        // fieldEdited don't come back here.
        connect(f, &QLineEdit::textEdited, this,
                [this, position](const QString &text) { fieldEdited(position, text); });
    }
    // The colons are drawing, not something to read out.
    m_ui->TexySym1->setAccessibleName(QStringLiteral(":"));
    m_ui->TextSym0->setAccessibleName(QStringLiteral(":"));
}

TimerView::~TimerView() = default;

QLineEdit *TimerView::field(int position) const
{
    // Any position outside 1 to 5 yields the last field, so callers must keep to the range
    // themselves.
    switch (position) {
    case 1:
        return m_ui->TextH1;
    case 2:
        return m_ui->TextH0;
    case 3:
        return m_ui->TextM1;
    case 4:
        return m_ui->TextM0;
    case 5:
        return m_ui->TextS1;
    default:
        return m_ui->TextS0;
    }
}

int TimerView::positionOf(const QObject *object) const
{
    for (int position = 1; position <= 6; ++position) {
        if (field(position) == object)
            return position;
    }
    // 0 is no valid position and means the object is not one of the six fields.
    return 0;
}

void TimerView::setTimer(const Time &time)
{
    const QStringList digits = time.getTime();
    for (int position = 1; position <= 6; ++position) {
        // A list with fewer than six digits is filled up with zeros.
        const QString digit = position - 1 < digits.size() ? digits.at(position - 1) : QStringLiteral("0");
        field(position)->setText(digit);
        tempStr[position - 1] = digit;
    }
}

QString TimerView::getTimerString() const
{
    return QStringLiteral("%1%2:%3%4:%5%6")
        .arg(m_ui->TextH1->text(), m_ui->TextH0->text(), m_ui->TextM1->text(), m_ui->TextM0->text(),
             m_ui->TextS1->text(), m_ui->TextS0->text());
}

void TimerView::setTimeName(const QString &name)
{
    setAccessibleName(name);
    m_ui->contentView->setAccessibleName(name);
    static const char *const digits[] = {"acc_HourTens",    "acc_HourUnits",  "acc_MinuteTens",
                                         "acc_MinuteUnits", "acc_SecondTens", "acc_SecondUnits"};
    for (int position = 1; position <= 6; ++position)
        field(position)->setAccessibleName(QStringLiteral("%1, %2").arg(name, Localize::text(digits[position - 1])));
}

bool TimerView::isTimeOfDay(const QString &time)
{
    return DeviceLimits::isTimeOfDayText(time);
}

QString TimerView::fieldTextAfterEdit(int position, const QString &previous, const QString &text)
{
    // The typed character is the one that was not there before, whether it went in before or after
    // the old digit. Three or more characters (a paste) leave nothing that counts as typed.
    QChar typed;
    // With "3" in the field, typing 7 gives "37" or "73", depending on the cursor. In "37" the
    // second character is not the old digit, so it was typed; in "73" it is, so the first one was.
    if (text.size() == 1)
        typed = text.at(0);
    else if (text.size() == 2)
        typed = QString(text.at(1)) == previous ? text.at(0) : text.at(1);
    // With nothing typed this is 0, which fails each range below and gives "0". So does a sign,
    // which the validator lets through next to a digit.
    const ushort c = typed.unicode();
    bool fits = c >= '0' && c <= '9';
    if (position == 1)
        fits = c >= '0' && c <= '2';
    else if (position == 3 || position == 5)
        fits = c >= '0' && c <= '5';
    return fits ? QString(typed) : QStringLiteral("0");
}

void TimerView::fieldEdited(int position, const QString &text)
{
    QLineEdit *f = field(position);
    if (text.isEmpty()) {
        // A deleted digit reads 0, and the cursor stays for the next one.
        f->setText(QStringLiteral("0"));
        tempStr[position - 1] = f->text();
        return;
    }
    // tempStr must still hold the old digit here; it is updated only afterwards.
    f->setText(fieldTextAfterEdit(position, tempStr[position - 1], text));
    tempStr[position - 1] = f->text();
    // Told after the field has its final digit, because getTimerString reads the fields.
    if (delegate)
        delegate->textChanged(defaultTime != getTimerString(), timeTag);
    // After the last digit the focus wraps to the first, so a second time can be typed straight
    // over the first.
    focusField(position == 6 ? 1 : position + 1, 1);
}

void TimerView::focusField(int position, int cursor)
{
    QLineEdit *next = field(position);
    tempStr[position - 1] = next->text();
    next->setFocus(Qt::OtherFocusReason);
    next->deselect();
    next->setCursorPosition(cursor);
}

bool TimerView::eventFilter(QObject *watched, QEvent *event)
{
    const int position = positionOf(watched);
    if (position == 0)
        return QWidget::eventFilter(watched, event);
    QLineEdit *f = field(position);
    // A click or the Tab key reaches a field without focusField, so the old digit is noted here
    // too.
    if (event->type() == QEvent::FocusIn) {
        tempStr[position - 1] = f->text();
    } else if (event->type() == QEvent::KeyPress) {
        // Left and Right walk from field to field, as along one text.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Left enters the previous field behind its digit and Right enters the next one before it.
        // At the two outer ends there is no wrap, and the key goes to the field as usual.
        if (key->key() == Qt::Key_Left && f->cursorPosition() == 0 && position > 1) {
            focusField(position - 1, 1);
            return true;
        }
        if (key->key() == Qt::Key_Right && f->cursorPosition() >= f->text().size() && position < 6) {
            focusField(position + 1, 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
