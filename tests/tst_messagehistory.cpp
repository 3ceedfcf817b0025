// The status line's messages kept with their times: newest first, at most 50 (the oldest goes), a
// repeat counted on its row instead of listed again, no empty message, the times from the clock,
// plain text with control characters escaped for display, and a model that holds to Qt's rules.
#include "core/messagehistory.h"
#include "platform/localize.h"

#include <QAbstractItemModelTester>
#include <QTest>

class TestMessageHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localize::install(QLocale(QLocale::English)); }
    void keepsTheLastFifty();
    void rows_data();
    void rows();
};

void TestMessageHistory::keepsTheLastFifty()
{
    MessageHistory history;
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QDateTime now(QDate(2024, 5, 6), QTime(9, 0, 0));
    history.setClock([&now] { return now = now.addSecs(1); });
    for (int i = 1; i <= 60; ++i)
        history.add(QStringLiteral("message %1").arg(i));
    QCOMPARE(history.rowCount(), MessageHistory::kLimit);
    QCOMPARE(history.latest(), QStringLiteral("message 60"));
    const auto row = [&](int r, int role) { return history.data(history.index(r), role); };
    QCOMPARE(row(0, MessageHistory::TextRole).toString(), QStringLiteral("message 60"));
    QCOMPARE(row(49, MessageHistory::TextRole).toString(), QStringLiteral("message 11"));
    QCOMPARE(row(0, MessageHistory::TimeRole).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(9, 1, 0)));
    QCOMPARE(row(49, MessageHistory::TimeRole).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(9, 0, 11)));
    QCOMPARE(row(0, Qt::DisplayRole).toString(), QStringLiteral("09:01:00  message 60"));
    history.clear();
    QCOMPARE(history.rowCount(), 0);
    QCOMPARE(history.latest(), QString());
}

void TestMessageHistory::rows_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown"); // DisplayRole, newest first
    QTest::newRow("newest first") << QStringList{"a", "b", "c"}
                                  << QStringList{"09:00:03  c", "09:00:02  b", "09:00:01  a"};
    QTest::newRow("a repeat counted, at its last time")
        << QStringList{"The volume is set.", "The volume is set.", "The volume is set."}
        << QStringList{"09:00:03  The volume is set. (3 times)"};
    QTest::newRow("a repeat only when it is the newest")
        << QStringList{"a", "b", "a"} << QStringList{"09:00:03  a", "09:00:02  b", "09:00:01  a"};
    QTest::newRow("no empty message") << QStringList{"a", "", QString()} << QStringList{"09:00:01  a"};
    // Text from outside: shown as text, its line breaks as escapes, a "%1" as it is.
    QTest::newRow("plain text") << QStringList{"<b>x</b>\nnext %1", "<b>x</b>\nnext %1"}
                                << QStringList{"09:00:02  <b>x</b>\\nnext %1 (2 times)"};
}

void TestMessageHistory::rows()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    MessageHistory history;
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QDateTime now(QDate(2024, 5, 6), QTime(9, 0, 0));
    history.setClock([&now] { return now = now.addSecs(1); });
    for (const QString &text : added)
        history.add(text);
    QStringList got;
    for (int r = 0; r < history.rowCount(); ++r)
        got << history.data(history.index(r), Qt::DisplayRole).toString();
    QCOMPARE(got, shown);
    QCOMPARE(history.data(history.index(0), MessageHistory::TextRole).toString(), history.latest());
}

QTEST_GUILESS_MAIN(TestMessageHistory)
#include "tst_messagehistory.moc"
