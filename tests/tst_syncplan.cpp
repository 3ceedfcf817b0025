// The sync planner as a table: the display's list, the source's entries and the display's records
// in; what happens to each name, the rows deleted (highest first, so that each still names the row
// that was read), what is sent, and the one list send out. Then the list send computed from a list
// read back, and the conversion settings a record is keyed by.
#include "upload/syncplan.h"

#include <QTest>

namespace {

const QString kSettings = QStringLiteral("512x512 1.5M abc");

// "a:1 b:2": a.mp4 played once, b.mp4 twice.
QList<fileInfo> displayOf(const QString &text)
{
    QList<fileInfo> list;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char(':'));
        list << fileInfo::initWithName(parts.at(0) + QStringLiteral(".mp4"), QStringLiteral("1.0M"),
                                       parts.value(1, QStringLiteral("1")));
    }
    return list;
}

// "a b:3 c* d!": a.png (hash h-a), b.png played 3 times, c.png whose content is new (h-c-new),
// d.png refused.
QList<SyncEntry> sourceOf(const QString &text)
{
    QList<SyncEntry> entries;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        SyncEntry e;
        if (word.endsWith(QLatin1Char('!'))) {
            e.refusal = QStringLiteral("refused for the test");
            word.chop(1);
        }
        bool changed = false;
        if (word.endsWith(QLatin1Char('*'))) {
            changed = true;
            word.chop(1);
        }
        const QStringList parts = word.split(QLatin1Char(':'));
        e.name = parts.at(0) + QStringLiteral(".mp4");
        e.path = QStringLiteral("/src/") + parts.at(0) + QStringLiteral(".png");
        e.times = parts.value(1, QStringLiteral("1")).toLongLong();
        e.mediaType = MediaPicture;
        if (!e.refused())
            e.hash = QStringLiteral("h-") + parts.at(0) + (changed ? QStringLiteral("-new") : QString());
        entries << e;
    }
    return entries;
}

// "a b=old c= d@": a and b sent from h-a and "old", c sent but never confirmed, d converted with
// other settings.
QMap<QString, SyncRecord> recordsOf(const QString &text)
{
    QMap<QString, SyncRecord> records;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString settings = kSettings;
        if (word.endsWith(QLatin1Char('@'))) {
            settings = QStringLiteral("720x720 2M abc");
            word.chop(1);
        }
        const QStringList parts = word.split(QLatin1Char('='));
        const QString source = parts.size() > 1 ? parts.at(1) : QStringLiteral("h-") + parts.at(0);
        records.insert(parts.at(0) + QStringLiteral(".mp4"), SyncRecord{source, settings});
    }
    return records;
}

// "a:add b:keep c:adopt d:other e:delete f:refused g:replace", in the plan's order.
QString actionsOf(const SyncPlan &plan)
{
    QStringList words;
    for (const SyncItem &i : plan.items) {
        QString action;
        switch (i.action) {
        case SyncItem::Add:
            action = QStringLiteral("add");
            break;
        case SyncItem::Replace:
            action = QStringLiteral("replace");
            break;
        case SyncItem::Keep:
            action = !i.inSource ? QStringLiteral("other")
                     : i.adopted ? QStringLiteral("adopt")
                                 : QStringLiteral("keep");
            break;
        case SyncItem::Delete:
            action = QStringLiteral("delete");
            break;
        case SyncItem::Refused:
            action = QStringLiteral("refused");
            break;
        }
        words << QString(i.name).remove(QStringLiteral(".mp4")) + QLatin1Char(':') + action;
    }
    return words.join(QLatin1Char(' '));
}

QString listOf(const std::optional<QList<fileInfo>> &list)
{
    if (!list)
        return QStringLiteral("-");
    QStringList words;
    for (const fileInfo &e : *list)
        words << QString(e.fileName).remove(QStringLiteral(".mp4")) + QLatin1Char(':') + e.fileTimes;
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestSyncPlan : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void listToSend_data();
    void listToSend();
    void conversionSettings();
};

void TestSyncPlan::plan_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("records");
    QTest::addColumn<bool>("deleteOthers");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("deleteRows");
    QTest::addColumn<QString>("sends");
    QTest::addColumn<QString>("listSend"); // "-": none

    // The uploads land at the end in the source's order: nothing to put in order.
    QTest::newRow("an empty display") << ""
                                      << "a b"
                                      << "" << false << "a:add b:add"
                                      << ""
                                      << "a b"
                                      << "-";
    QTest::newRow("up to date") << "a b:3"
                                << "a b:3"
                                << "a b" << false << "a:keep b:keep"
                                << ""
                                << ""
                                << "-";
    // Nothing tells whether it matches: kept, and recorded from now on.
    QTest::newRow("on the display, sent from elsewhere") << "a"
                                                         << "a"
                                                         << "" << false << "a:adopt"
                                                         << ""
                                                         << ""
                                                         << "-";
    QTest::newRow("a changed source") << "a b"
                                      << "a* b"
                                      << "a b" << false << "a:replace b:keep"
                                      << "0"
                                      << "a"
                                      << "a:1 b:1";
    QTest::newRow("other conversion settings") << "a"
                                               << "a"
                                               << "a@" << false << "a:replace"
                                               << "0"
                                               << "a"
                                               << "-";
    QTest::newRow("never confirmed") << "a"
                                     << "a"
                                     << "a=" << false << "a:replace"
                                     << "0"
                                     << "a"
                                     << "-";
    QTest::newRow("the display's others follow") << "x:2 a"
                                                 << "a"
                                                 << "a" << false << "a:keep x:other"
                                                 << ""
                                                 << ""
                                                 << "a:1 x:2";
    QTest::newRow("--delete, rows highest first") << "x a y"
                                                  << "a"
                                                  << "a" << true << "a:keep x:delete y:delete"
                                                  << "2 0"
                                                  << ""
                                                  << "-";
    QTest::newRow("a count only") << "a b"
                                  << "a b:-1"
                                  << "a b" << false << "a:keep b:keep"
                                  << ""
                                  << ""
                                  << "a:1 b:-1";
    QTest::newRow("a new order") << "a b c"
                                 << "c a b"
                                 << "a b c" << false << "c:keep a:keep b:keep"
                                 << ""
                                 << ""
                                 << "c:1 a:1 b:1";
    // A broken new version leaves the old one where the source puts it, also with --delete.
    QTest::newRow("refused, on the display") << "b a"
                                             << "a! b"
                                             << "a b" << true << "a:refused b:keep"
                                             << ""
                                             << ""
                                             << "a:1 b:1";
    QTest::newRow("refused, not on the display") << ""
                                                 << "a! b"
                                                 << "" << false << "a:refused b:add"
                                                 << ""
                                                 << "b"
                                                 << "-";
    // A list holding a name twice: the first row is the entry; the second may stand for the same
    // file on the display, so even --delete leaves it.
    QTest::newRow("a name twice on the display") << "a b a"
                                                 << "a b"
                                                 << "a b" << true << "a:keep b:keep a:other"
                                                 << ""
                                                 << ""
                                                 << "-";
    // The replaced row and the others go highest first; the new upload lands after what stays.
    QTest::newRow("replace and delete") << "a b c"
                                        << "b* c"
                                        << "b c" << true << "b:replace c:keep a:delete"
                                        << "1 0"
                                        << "b"
                                        << "b:1 c:1";
    QTest::newRow("an empty source keeps all") << "a b"
                                               << ""
                                               << "a" << false << "a:other b:other"
                                               << ""
                                               << ""
                                               << "-";
}

void TestSyncPlan::plan()
{
    QFETCH(QString, display);
    QFETCH(QString, source);
    QFETCH(QString, records);
    QFETCH(bool, deleteOthers);
    QFETCH(QString, actions);
    QFETCH(QString, deleteRows);
    QFETCH(QString, sends);
    QFETCH(QString, listSend);
    SyncPlanner::Options options;
    options.deleteOthers = deleteOthers;
    const SyncPlan p = SyncPlanner::plan(displayOf(display), sourceOf(source), recordsOf(records), kSettings, options);
    QCOMPARE(actionsOf(p), actions);
    QStringList rows;
    for (const qint64 r : p.deleteRows)
        rows << QString::number(r);
    QCOMPARE(rows.join(QLatin1Char(' ')), deleteRows);
    QStringList sent;
    for (const SyncEntry &e : p.sends)
        sent << QString(e.name).remove(QStringLiteral(".mp4"));
    QCOMPARE(sent.join(QLatin1Char(' ')), sends);
    QCOMPARE(listOf(p.listSend), listSend);
    QCOMPARE(p.upToDate(), p.deleteRows.isEmpty() && p.sends.isEmpty() && listSend == QLatin1String("-"));
    // Only what was adopted gets a record from the plan, with the source's hash as it is now.
    for (const SyncItem &i : p.items)
        QCOMPARE(p.adopted.contains(i.name), i.adopted);
    for (auto it = p.adopted.cbegin(); it != p.adopted.cend(); ++it)
        QCOMPARE(it.value(),
                 (SyncRecord{QStringLiteral("h-") + QString(it.key()).remove(QStringLiteral(".mp4")), kSettings}));
}

void TestSyncPlan::listToSend_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("sent");
    QTest::newRow("already so") << "a:1 b:2"
                                << "a:1 b:2"
                                << "-";
    QTest::newRow("moved") << "b:1 a:1"
                           << "a:1 b:1"
                           << "b:1 a:1";
    QTest::newRow("a count") << "a:3"
                             << "a:1"
                             << "a:3";
    // An upload that did not arrive has no place; what the display has beyond the plan stays, last.
    QTest::newRow("one did not arrive") << "a:1 n:1 b:1"
                                        << "b:1 a:1"
                                        << "a:1 b:1";
    QTest::newRow("something more") << "a:1"
                                    << "z:4 a:1"
                                    << "a:1 z:4";
    QTest::newRow("nothing planned") << ""
                                     << "a:1"
                                     << "-";
}

void TestSyncPlan::listToSend()
{
    QFETCH(QString, order);
    QFETCH(QString, actual);
    QFETCH(QString, sent);
    QList<SyncTarget> targets;
    for (const fileInfo &e : displayOf(order))
        targets << SyncTarget{e.fileName, e.fileTimes};
    const std::optional<QList<fileInfo>> list = SyncPlanner::listToSend(targets, displayOf(actual));
    QCOMPARE(listOf(list), sent);
    // The sizes are the display's own.
    if (list) {
        for (const fileInfo &e : *list)
            QCOMPARE(e.fileSize, QStringLiteral("1.0M"));
    }
}

void TestSyncPlan::conversionSettings()
{
    const QString small = SyncPlanner::conversionSettings(DeviceInfo::fromDeviceName(QStringLiteral("dev_50z_1")));
    QVERIFY2(small.startsWith(QLatin1String("512x512 1.5M ")), qPrintable(small));
    QCOMPARE(SyncPlanner::conversionSettings(DeviceInfo::fromDeviceName(QStringLiteral("dev_65z_9"))), small);
    // Another frame size or bit rate is another conversion.
    QVERIFY(SyncPlanner::conversionSettings(DeviceInfo::fromDeviceName(QStringLiteral("dev_65h_1"))) != small);
    QVERIFY(SyncPlanner::conversionSettings(
                DeviceInfo(QString(), QString(), QStringLiteral("512"), QStringLiteral("2M"))) != small);
}

QTEST_GUILESS_MAIN(TestSyncPlan)
#include "tst_syncplan.moc"
