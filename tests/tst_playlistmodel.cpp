// The play-list model: rows from the list text, what each cell shows and reads out, moves within
// their bounds, play counts with their clamp, removal with renumbering, and the signals a view
// depends on. Qt's model tester watches every case for signals that do not match the changes.
#include "upload/playlistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each row is name, size and count, every field closed by a comma and every row by CRLF, the last
// one included. The three counts differ (1, 3 and -1), so a count that ends up on the wrong row
// shows in the text.
const QString kThree = QStringLiteral("a.mp4,1.0M,1,\r\nb.mp4,2.0M,3,\r\nc.mp4,0.5M,-1,\r\n");

// Reads through index() and data() with the default display role, so it checks the order a view
// would show.
QStringList names(const PlaylistModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, PlaylistModel::ColName).data().toString();
    return out;
}

// The number column as text, counted from 1: row 0 reads "1".
QStringList numbers(const PlaylistModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, PlaylistModel::ColIndex).data().toString();
    return out;
}

} // namespace

// Each case builds its own model, so no state passes between them; a slot ending in _data supplies
// the rows for the slot it is named after.
class TestPlaylistModel : public QObject
{
    Q_OBJECT

private slots:
    void loadsInOneReset();
    void cells();
    void moves_data();
    void moves();
    void setTimes_data();
    void setTimes();
    void playCountFromInput_data();
    void playCountFromInput();
    void removeRenumbers();
    void appendAndClear();
};

void TestPlaylistModel::loadsInOneReset()
{
    PlaylistModel m;
    // Attached before the first load, so that the resets themselves are watched; in this mode a
    // broken model rule fails the test.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&m, &QAbstractItemModel::rowsInserted);

    m.analyzeListString(kThree);
    QCOMPARE(m.count(), 3);
    QCOMPARE(m.columnCount(), 6);
    QCOMPARE(numbers(m), QStringList({"1", "2", "3"}));
    QCOMPARE(names(m), QStringList({"a.mp4", "b.mp4", "c.mp4"}));
    // The text must come back exactly as it was loaded, -1 and closing commas included, since the
    // other cases use it to see what is stored.
    QCOMPARE(m.getListString(), kThree);

    // The most a device list holds in practice: still one reset, no row-by-row inserts.
    QString big;
    for (int i = 0; i < 255; ++i)
        big += QStringLiteral("f%1.mp4,1.0M,1,\r\n").arg(i);
    m.analyzeListString(big);
    QCOMPARE(m.count(), 255);
    QCOMPARE(m.index(254, PlaylistModel::ColIndex).data().toString(), QStringLiteral("255"));

    // A list that was not UTF-8 leaves no rows.
    m.analyzeListString(std::nullopt);
    QCOMPARE(m.count(), 0);
    // The spies count from their creation: three loads, one reset each, the load without a text
    // among them.
    QCOMPARE(resets.count(), 3);
    QCOMPARE(inserts.count(), 0);
}

void TestPlaylistModel::cells()
{
    PlaylistModel m;
    m.analyzeListString(kThree);
    // Row 1 is used because its number (2) and its count (3) differ, so a mix-up of the two
    // columns cannot pass.
    const auto cell = [&](int column, int role) { return m.index(1, column).data(role); };
    QCOMPARE(cell(PlaylistModel::ColIndex, Qt::DisplayRole).toString(), QStringLiteral("2"));
    QCOMPARE(cell(PlaylistModel::ColType, Qt::DisplayRole).toString(), QString());
    // The type has no display text and is read through its own role. A row loaded from text
    // reports the unsupported type even for a name ending in .mp4.
    QCOMPARE(cell(PlaylistModel::ColType, PlaylistModel::MediaTypeRole).toLongLong(), qint64(MediaUnsupported));
    QCOMPARE(cell(PlaylistModel::ColName, Qt::DisplayRole).toString(), QStringLiteral("b.mp4"));
    QCOMPARE(cell(PlaylistModel::ColSize, Qt::DisplayRole).toString(), QStringLiteral("2.0M"));
    QCOMPARE(cell(PlaylistModel::ColTimes, Qt::DisplayRole).toString(), QStringLiteral("3"));
    QCOMPARE(cell(PlaylistModel::ColDelete, Qt::DisplayRole).toString(), QString());
    QCOMPARE(cell(PlaylistModel::ColName, Qt::ToolTipRole).toString(), QStringLiteral("b.mp4"));
    // An invalid value, not an empty string: the size column has no tooltip at all.
    QVERIFY(!cell(PlaylistModel::ColSize, Qt::ToolTipRole).isValid());
    // A row reads as its number, name, size and count.
    QStringList read;
    for (int c : {PlaylistModel::ColIndex, PlaylistModel::ColName, PlaylistModel::ColSize, PlaylistModel::ColTimes})
        read << cell(c, Qt::AccessibleTextRole).toString();
    QCOMPARE(read, QStringList({"2", "b.mp4", "2.0M", "count 3"}));
    QCOMPARE(cell(PlaylistModel::ColDelete, Qt::AccessibleTextRole).toString(), QStringLiteral("Delete"));

    fileInfo picked = fileInfo::initWithName(QStringLiteral("new.mp4"), QStringLiteral("9.8K"), QStringLiteral("1"));
    // The type travels with the entry: this row reports a picture although its name ends in .mp4.
    picked.fileType = MediaPicture;
    m.append(picked);
    QCOMPARE(m.index(3, PlaylistModel::ColType).data(PlaylistModel::MediaTypeRole).toLongLong(), qint64(MediaPicture));
    // Columns run from 0 to 5 and, after the append, rows from 0 to 3, so column 6 and entry 4 are
    // each the first one past the end.
    QVERIFY(!m.index(3, 6).isValid());
    QVERIFY(!m.entryAt(4));
    QCOMPARE(m.entryAt(3)->fileName, QStringLiteral("new.mp4"));
}

void TestPlaylistModel::moves_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("after");
    // The order expected when a move is refused.
    const QStringList same{"a.mp4", "b.mp4", "c.mp4"};
    QTest::newRow("up from the last row") << true << 2 << true << QStringList{"a.mp4", "c.mp4", "b.mp4"};
    QTest::newRow("up from row 1") << true << 1 << true << QStringList{"b.mp4", "a.mp4", "c.mp4"};
    QTest::newRow("down from the first row") << false << 0 << true << QStringList{"b.mp4", "a.mp4", "c.mp4"};
    QTest::newRow("down from row 1") << false << 1 << true << QStringList{"a.mp4", "c.mp4", "b.mp4"};
    QTest::newRow("up from the first row") << true << 0 << false << same;
    QTest::newRow("down from the last row") << false << 2 << false << same;
    // Rows 3 and -1 do not exist; such a move must return false and leave both list and signals
    // alone.
    QTest::newRow("up outside") << true << 3 << false << same;
    QTest::newRow("down outside") << false << -1 << false << same;
}

void TestPlaylistModel::moves()
{
    QFETCH(bool, up);
    QFETCH(int, row);
    QFETCH(bool, moved);
    QFETCH(QStringList, after);
    PlaylistModel m;
    m.analyzeListString(kThree);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies are made after the load, so its reset is not counted against the move.
    QSignalSpy moves(&m, &QAbstractItemModel::rowsMoved);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    QCOMPARE(up ? m.moveUp(row) : m.moveDown(row), moved);
    QCOMPARE(names(m), after);
    // Numbers belong to the position, not to the entry, so they still read 1, 2, 3 after a move.
    QCOMPARE(numbers(m), QStringList({"1", "2", "3"}));
    // A move is told as a move of one row, never as a reset of the whole table.
    QCOMPARE(moves.count(), moved ? 1 : 0);
    QCOMPARE(resets.count(), 0);
    // Argument 1 of rowsMoved is the first source row. It tells apart "up from row 1" and "down
    // from the first row", which end in the same order.
    if (moved)
        QCOMPARE(moves.at(0).at(1).toInt(), row);
    QCOMPARE(m.getListString().count(QStringLiteral("\r\n")), 3);
}

void TestPlaylistModel::setTimes_data()
{
    QTest::addColumn<qint64>("times");
    QTest::addColumn<qint64>("stored");
    // Counts are kept within -1 to 100: 250 is stored as 100 and -7 as -1.
    QTest::newRow("250") << qint64(250) << qint64(100);
    QTest::newRow("100") << qint64(100) << qint64(100);
    QTest::newRow("7") << qint64(7) << qint64(7);
    QTest::newRow("0") << qint64(0) << qint64(0);
    QTest::newRow("-1") << qint64(-1) << qint64(-1);
    QTest::newRow("-7") << qint64(-7) << qint64(-1);
}

void TestPlaylistModel::setTimes()
{
    QFETCH(qint64, times);
    QFETCH(qint64, stored);
    PlaylistModel m;
    m.analyzeListString(kThree);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    // The return value is the count as stored, not as asked for.
    QCOMPARE(m.setTimes(1, times), std::optional<qint64>(stored));
    QCOMPARE(m.index(1, PlaylistModel::ColTimes).data().toString(), QString::number(stored));
    QCOMPARE(m.getListString(), QStringLiteral("a.mp4,1.0M,1,\r\nb.mp4,2.0M,%1,\r\nc.mp4,0.5M,-1,\r\n").arg(stored));
    // Row 1 starts with count 3 and no case sets 3, so each one is a real change and must be told
    // exactly once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), m.index(1, PlaylistModel::ColTimes));
    // A missing row gives an empty optional, which differs from a stored 0.
    QVERIFY(!m.setTimes(3, times));
    QVERIFY(!m.setTimes(-1, times));
}

void TestPlaylistModel::playCountFromInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("count");
    QTest::newRow("250") << "250" << qint64(100);
    QTest::newRow("-7") << "-7" << qint64(-1);
    QTest::newRow("0") << "0" << qint64(0);
    QTest::newRow("3") << "3" << qint64(3);
    QTest::newRow("no digits") << "many" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("a sign alone") << "-" << qint64(0);
    // Leading blanks and a sign are accepted, and reading stops at the first character that is not
    // a digit.
    QTest::newRow("blanks and a plus") << "  +12 times" << qint64(12);
    QTest::newRow("decimal") << "3.7" << qint64(3);
    QTest::newRow("digits later") << "x5" << qint64(0);
    // A number too long for qint64 must still clamp by its sign; a plain toLongLong() would fail
    // and give 0.
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << qint64(100);
    QTest::newRow("far below") << "-99999999999999999999999" << qint64(-1);
}

void TestPlaylistModel::playCountFromInput()
{
    QFETCH(QString, text);
    QFETCH(qint64, count);
    QCOMPARE(PlaylistModel::playCountFromInput(text), count);
}

void TestPlaylistModel::removeRenumbers()
{
    PlaylistModel m;
    m.analyzeListString(kThree);
    // No model tester here: it expects the first column of the rows after a removal to keep its
    // data, and that column is the row's number, which is meant to change.
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    QVERIFY(m.removeAt(0));
    QCOMPARE(names(m), QStringList({"b.mp4", "c.mp4"}));
    QCOMPARE(numbers(m), QStringList({"1", "2"}));
    QCOMPARE(removed.count(), 1);
    // The rows that moved up are told that their numbers changed.
    QCOMPARE(changed.count(), 1);
    // One signal covers the whole range: b.mp4 and c.mp4 now sit in rows 0 and 1, and only their
    // number column is named.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), m.index(0, PlaylistModel::ColIndex));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), m.index(1, PlaylistModel::ColIndex));
    QVERIFY(m.removeAt(1)); // the last row: nothing to renumber
    QCOMPARE(changed.count(), 1);
    // One row is left by now, so row 1 is out of range.
    QVERIFY(!m.removeAt(1));
    QVERIFY(!m.removeAt(-1));
    QCOMPARE(names(m), QStringList({"b.mp4"}));
}

void TestPlaylistModel::appendAndClear()
{
    PlaylistModel m;
    m.analyzeListString(kThree);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);

    m.append(fileInfo::initWithName(QStringLiteral("d.mp4"), QStringLiteral("9.8K"), QStringLiteral("1")));
    QCOMPARE(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row: 3, right after the rows 0 to 2 already
    // there.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(numbers(m), QStringList({"1", "2", "3", "4"}));
    QVERIFY(m.getListString().endsWith(QLatin1String("d.mp4,9.8K,1,\r\n")));

    m.clear();
    QCOMPARE(m.count(), 0);
    QCOMPARE(m.getListString(), QString());
    // A removal announced here would span rows 0 to -1, which Qt does not accept; the tester is
    // still watching.
    m.clear(); // already empty
}

// The model is checked through its data and signals alone, so no GUI application or display is
// needed.
QTEST_GUILESS_MAIN(TestPlaylistModel)
#include "tst_playlistmodel.moc"
