// The timer editor: six one-digit fields typed as six keystrokes, each digit checked against its
// place, focus moving on, deletes and pastes, and the change report against the default time.
#include "control/devicestatus.h"
#include "support/widgetlookup.h"
#include "ui/function/timerview.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

namespace {
// Keeps the reports in the order they arrive, so a test can compare the whole sequence and also
// see that none came.
struct Recorder : timerViewDelegate
{
    QList<QPair<bool, qint64>> reports;
    void textChanged(bool changed, qint64 tag) override { reports.append({changed, tag}); }
};

// Positions count from 1 at the hour tens to 6 at the second units, and position - 1 indexes the
// array. There is no bounds check, so a caller or data row must stay within 1 to 6.
QLineEdit *fieldAt(TimerView &v, int position)
{
    QLineEdit *fields[] = {child<QLineEdit>(&v, "TextH1"), child<QLineEdit>(&v, "TextH0"),
                           child<QLineEdit>(&v, "TextM1"), child<QLineEdit>(&v, "TextM0"),
                           child<QLineEdit>(&v, "TextS1"), child<QLineEdit>(&v, "TextS0")};
    return fields[position - 1];
}

// Gives 0 when none of the six fields has the focus. No row expects 0, so lost focus shows up as a
// failed comparison.
int focusedPosition(TimerView &v)
{
    for (int p = 1; p <= 6; ++p) {
        if (fieldAt(v, p)->hasFocus())
            return p;
    }
    return 0;
}
} // namespace

class TestTimerView : public QObject
{
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void deleteShowsZero();
    void paste();
    void reportsAgainstTheDefault();
    void timeOfDay_data();
    void timeOfDay();
};

// A row sets a starting time, puts the cursor in one field and types the keys; it then expects a
// time and the position that holds the focus.
void TestTimerView::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("position"); // the field typed into first
    QTest::addColumn<int>("cursor");   // where its cursor is
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("focusAfter");

    // The focus moves on after a digit and wraps from position 6 to 1, so six keys fill the editor
    // and end where they began.
    QTest::newRow("six keystrokes") << "00:00:00" << 1 << 1 << "123045"
                                    << "12:30:45" << 1;
    // A digit too big for its place still counts as a keystroke: the field reads 0 and the focus
    // goes on to position 2.
    QTest::newRow("7 in hour tens") << "00:00:00" << 1 << 1 << "7"
                                    << "00:00:00" << 2;
    QTest::newRow("9 in minute tens") << "00:00:00" << 3 << 1 << "9"
                                      << "00:00:00" << 4;
    QTest::newRow("6 in second tens") << "00:00:00" << 5 << 1 << "6"
                                      << "00:00:00" << 6;
    // Digits are checked by place alone: 2 fits the hour tens and 9 fits the hour units, so 29 can
    // be typed. The whole time is judged by isTimeOfDay, which turns 29:00:00 down.
    QTest::newRow("29 hours") << "00:00:00" << 1 << 1 << "290000"
                              << "29:00:00" << 1;
    // With the cursor at 0 the 9 lands in front of the old 8, and the new digit must still win
    // whichever side it is on.
    QTest::newRow("typed before the old digit") << "08:00:00" << 2 << 0 << "9"
                                                << "09:00:00" << 3;
    QTest::newRow("same digit again") << "08:00:00" << 2 << 1 << "8"
                                      << "08:00:00" << 3;
    // A letter changes nothing and does not move the focus, unlike a digit that is too big.
    QTest::newRow("a letter") << "08:00:00" << 1 << 1 << "a"
                              << "08:00:00" << 1;
    // Unlike a letter, the sign counts as typed: the 8 gives way to 0 and the focus moves on to
    // position 3.
    QTest::newRow("a sign in a units field") << "08:00:00" << 2 << 0 << "-"
                                             << "00:00:00" << 3;
}

void TestTimerView::typing()
{
    QFETCH(QString, start);
    QFETCH(int, position);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, time);
    QFETCH(int, focusAfter);

    TimerView v;
    v.setTimer(Time::initWithString(start));
    v.show();
    v.activateWindow();
    // Keyboard focus is given only in an active window, so setFocus and focusWidget depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&v));
    fieldAt(v, position)->setFocus();
    fieldAt(v, position)->setCursorPosition(cursor);
    // The focused widget is looked up again for every key, so later keys follow the focus as the
    // editor moves it.
    for (QChar c : keys)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QCOMPARE(v.getTimerString(), time);
    QCOMPARE(focusedPosition(v), focusAfter);
    // The next keystroke goes after the digit of the field now focused.
    QCOMPARE(fieldAt(v, focusAfter)->cursorPosition(),
             focusAfter == position && keys == QLatin1String("a") ? cursor : 1);
}

void TestTimerView::deleteShowsZero()
{
    TimerView v;
    Recorder r;
    v.delegate = &r;
    v.setTimer(Time::initWithString(QStringLiteral("08:30:00")));
    v.show();
    v.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    child<QLineEdit>(&v, "TextM1")->setFocus();
    child<QLineEdit>(&v, "TextM1")->setCursorPosition(1);
    // The 3 of 08:30:00 is deleted and the field shows 0 instead of going empty, so the time
    // string keeps its six digits. The focus stays for a corrected digit, and the delegate hears
    // nothing.
    QTest::keyClick(child<QLineEdit>(&v, "TextM1"), Qt::Key_Backspace);
    QCOMPARE(v.getTimerString(), QStringLiteral("08:00:00"));
    QVERIFY(child<QLineEdit>(&v, "TextM1")->hasFocus());
    QVERIFY(r.reports.isEmpty());
    // The next digit replaces that 0.
    QTest::keyClick(child<QLineEdit>(&v, "TextM1"), '4');
    QCOMPARE(v.getTimerString(), QStringLiteral("08:40:00"));
}

void TestTimerView::paste()
{
    TimerView v;
    v.setTimer(Time::initWithString(QStringLiteral("18:45:59")));
    v.show();
    v.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    // Several characters at once leave nothing that counts as typed: the field reads 0, in a
    // tens field as in a units field.
    for (QLineEdit *f : {child<QLineEdit>(&v, "TextH1"), child<QLineEdit>(&v, "TextS0")}) {
        f->setFocus();
        f->setCursorPosition(1);
        f->insert(QStringLiteral("23"));
    }
    // From 18:45:59 the hour tens and the second units both fall to 0, which gives 08:45:50; the
    // four other digits are untouched.
    QCOMPARE(v.getTimerString(), QStringLiteral("08:45:50"));
    // A pasted letter never gets in.
    child<QLineEdit>(&v, "TextM0")->setFocus();
    child<QLineEdit>(&v, "TextM0")->setCursorPosition(1);
    child<QLineEdit>(&v, "TextM0")->insert(QStringLiteral("x"));
    QCOMPARE(v.getTimerString(), QStringLiteral("08:45:50"));
}

void TestTimerView::reportsAgainstTheDefault()
{
    TimerView v;
    Recorder r;
    v.delegate = &r;
    v.setTimeTag(2);
    // The default equals the time set next. The exact list of two reports compared below also
    // shows that neither setter reports anything.
    v.setDefaultTime(QStringLiteral("08:00:00"));
    v.setTimer(Time::initWithString(QStringLiteral("08:00:00")));
    v.show();
    v.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    child<QLineEdit>(&v, "TextH0")->setFocus();
    child<QLineEdit>(&v, "TextH0")->setCursorPosition(1);
    QTest::keyClick(child<QLineEdit>(&v, "TextH0"), '9');
    // The 9 moved the focus on to the minute tens, so the test has to go back before it types the
    // 8.
    child<QLineEdit>(&v, "TextH0")->setFocus();
    child<QLineEdit>(&v, "TextH0")->setCursorPosition(1);
    QTest::keyClick(child<QLineEdit>(&v, "TextH0"), '8');
    // 09:00:00 differs from the default and reports true; back at 08:00:00 the report is false.
    // Both carry the tag 2.
    QCOMPARE(r.reports, (QList<QPair<bool, qint64>>{{true, 2}, {false, 2}}));
    // Without a default every edit is a change.
    v.setDefaultTime(QString());
    child<QLineEdit>(&v, "TextS0")->setFocus();
    // The 0 typed over a 0 leaves the time at 08:00:00, yet the report says changed because there
    // is no default to equal.
    QTest::keyClick(child<QLineEdit>(&v, "TextS0"), '0');
    QCOMPARE(r.reports.last(), (QPair<bool, qint64>{true, 2}));
    QCOMPARE(focusedPosition(v), 1);
}

// The limit is 23:59:59, and the hour needs its leading zero: 8:00:00 is refused although it names
// a real hour.
void TestTimerView::timeOfDay_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("ok");
    QTest::newRow("midnight") << "00:00:00" << true;
    QTest::newRow("last second") << "23:59:59" << true;
    QTest::newRow("24 hours") << "24:00:00" << false;
    QTest::newRow("29 hours") << "29:00:00" << false;
    QTest::newRow("not a time") << "8:00:00" << false;
}

void TestTimerView::timeOfDay()
{
    QFETCH(QString, time);
    QFETCH(bool, ok);
    QCOMPARE(TimerView::isTimeOfDay(time), ok);
}

QTEST_MAIN(TestTimerView)
#include "tst_ui_timerview.moc"
