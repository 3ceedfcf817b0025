// What a sync reads before it reaches a display: a folder (its pictures and videos in name order,
// the rest ignored, the upload's vetting applied), a manifest (its lines, relative paths, counts,
// a path with spaces in a folder's name), and the display's records (kept for their owner alone,
// replaced whole, one file for each display, a file that is not records taken as none).
#include "platform/documents.h"
#include "upload/syncrecords.h"
#include "upload/syncsource.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// "name:times" for each entry, "name!" for a refused one.
QString entriesOf(const SyncSource &s)
{
    QStringList words;
    for (const SyncEntry &e : s.entries)
        words << (e.refused() ? QString(e.name + QLatin1Char('!'))
                              : QString(e.name + QLatin1Char(':') + QString::number(e.times)));
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestSyncSource : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void folder();
    void manifestLine_data();
    void manifestLine();
    void manifest();
    void records();
};

void TestSyncSource::folder()
{
    const QString dir = tmp.filePath(QStringLiteral("folder"));
    // Compared character by character: upper case before lower case, "10" before "9".
    for (const char *name : {"b.png", "A.JPG", "10.mov", "9.gif", "my card.png", "c.png", "c.avi", "clip.Mp4",
                             "promo.v2.mp4", "notes.txt", "README", ".hidden.png"})
        writeFile(dir + QLatin1Char('/') + QLatin1String(name), QByteArray("content of ") + name);
    QDir().mkpath(dir + QStringLiteral("/sub.png"));
    // A name that is not UTF-8: Qt's text for it names no file.
    {
        const QByteArray native = QFile::encodeName(dir) + "/caf\xe9.png";
        FILE *f = std::fopen(native.constData(), "w");
        QVERIFY(f);
        std::fclose(f);
    }
    const SyncSource s = SyncSource::read(dir);
    ::unlink(QByteArray(QFile::encodeName(dir) + "/caf\xe9.png").constData()); // Qt cannot name it to remove it
    QVERIFY(s.errors.isEmpty());
    QVERIFY(!s.manifest);
    QCOMPARE(entriesOf(s),
             QStringLiteral("10.mp4:1 9.mp4:1 A.mp4:1 b.mp4:1 c.mp4:1 c.mp4! caf\uFFFD.mp4! clip.mp4! my card.mp4! "
                            "promo.mp4!"));
    QCOMPARE(s.ignored, (QStringList{"README", "notes.txt"}));
    QCOMPARE(s.refusedCount(), 5);
    const auto reasonOf = [&](const QString &file) {
        for (const SyncEntry &e : s.entries) {
            if (e.path.endsWith(QLatin1Char('/') + file))
                return e.refusal;
        }
        return QStringLiteral("(not an entry)");
    };
    // The second of a name, an extension in mixed case, a space, and the extension after the first dot.
    QVERIFY2(reasonOf(QStringLiteral("c.png")).contains(QLatin1String("c.mp4 is the display's name of")),
             qPrintable(reasonOf(QStringLiteral("c.png"))));
    QVERIFY(reasonOf(QStringLiteral("clip.Mp4")).contains(QLatin1String("\"Mp4\"")));
    QVERIFY(reasonOf(QStringLiteral("my card.png")).contains(QLatin1String("a space")));
    QVERIFY(reasonOf(QStringLiteral("promo.v2.mp4")).contains(QLatin1String("\"v2\"")));
    QVERIFY(reasonOf(QStringLiteral("caf\uFFFD.png")).contains(QLatin1String("not UTF-8")));
    // Each accepted entry carries its content's hash.
    for (const SyncEntry &e : s.entries) {
        if (!e.refused())
            QCOMPARE(e.hash.size(), 64);
    }
    QString error;
    QCOMPARE(
        SyncSource::contentHash(dir + QStringLiteral("/b.png"), &error),
        QString::fromLatin1(QCryptographicHash::hash("content of b.png", QCryptographicHash::Blake2b_256).toHex()));
}

void TestSyncSource::manifestLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind"); // SyncSource::Line
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("times");
    const int nothing = int(SyncSource::Line::Nothing), entry = int(SyncSource::Line::Entry),
              wrong = int(SyncSource::Line::Wrong);
    QTest::newRow("blank") << "  \t " << nothing << "" << qint64(0);
    QTest::newRow("comment") << "  # the shop window" << nothing << "" << qint64(0);
    QTest::newRow("a path") << "clip.mp4" << entry << "clip.mp4" << qint64(1);
    QTest::newRow("a count") << "clip.mp4 3" << entry << "clip.mp4" << qint64(3);
    QTest::newRow("tabs and a line end") << "\tclip.mp4\t\t-1\r" << entry << "clip.mp4" << qint64(-1);
    QTest::newRow("the highest count") << "clip.mp4 100" << entry << "clip.mp4" << qint64(100);
    // A space in a folder's name is part of the path; only a last word that is a number is a count.
    QTest::newRow("spaces in the path") << "My Videos/new clip.mp4 2" << entry << "My Videos/new clip.mp4" << qint64(2);
    QTest::newRow("a number inside the name") << "shows/2 day sale.png" << entry << "shows/2 day sale.png" << qint64(1);
    QTest::newRow("a count too high") << "clip.mp4 101" << wrong << "" << qint64(0);
    QTest::newRow("a count too low") << "clip.mp4 -2" << wrong << "" << qint64(0);
    QTest::newRow("a count far too high") << "clip.mp4 99999999999999999999" << wrong << "" << qint64(0);
    QTest::newRow("only a count") << "7" << wrong << "" << qint64(0);
}

void TestSyncSource::manifestLine()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(qint64, times);
    QString gotPath, why;
    qint64 gotTimes = 0;
    QCOMPARE(int(SyncSource::parseManifestLine(line, &gotPath, &gotTimes, &why)), kind);
    if (kind == int(SyncSource::Line::Entry)) {
        QCOMPARE(gotPath, path);
        QCOMPARE(gotTimes, times);
    }
    QCOMPARE(why.isEmpty(), kind != int(SyncSource::Line::Wrong));
}

void TestSyncSource::manifest()
{
    const QString dir = tmp.filePath(QStringLiteral("site"));
    writeFile(dir + QStringLiteral("/My Videos/promo.mov"), "promo");
    writeFile(dir + QStringLiteral("/logo.png"), "logo");
    writeFile(tmp.filePath(QStringLiteral("elsewhere/intro.jpg")), "intro");
    const QString manifest = dir + QStringLiteral("/show.txt");
    // Relative to the manifest's own folder, wherever the reader stands; an absolute path as it is.
    writeFile(manifest, "\xEF\xBB\xBF# the window\n"
                        "My Videos/promo.mov 3\n"
                        "\n" +
                            tmp.filePath(QStringLiteral("elsewhere/intro.jpg")).toUtf8() +
                            "\r\n"
                            "logo.png -1\n"
                            "missing.png\n");
    const SyncSource s = SyncSource::read(manifest);
    QVERIFY(s.errors.isEmpty());
    QVERIFY(s.manifest);
    QCOMPARE(entriesOf(s), QStringLiteral("promo.mp4:3 intro.mp4:1 logo.mp4:-1 missing.mp4!"));
    QCOMPARE(s.entries.first().path, dir + QStringLiteral("/My Videos/promo.mov"));
    QCOMPARE(s.entries.first().line, 2);
    QVERIFY(s.entries.last().refusal.contains(QLatin1String("no such file")));

    // A wrong line makes the manifest unusable, with its number.
    writeFile(manifest, "logo.png\nlogo.png 250\n");
    const SyncSource wrong = SyncSource::read(manifest);
    QCOMPARE(wrong.errors, QStringList{manifest + QStringLiteral(":2: a play count is -1 to 100, not 250")});
    QVERIFY(wrong.entries.isEmpty());
    QCOMPARE(SyncSource::read(tmp.filePath(QStringLiteral("nowhere"))).errors.size(), 1);
}

void TestSyncSource::records()
{
    qputenv("VELTRANE_DOCUMENTS", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString key = SyncRecords::displayKey(QStringLiteral("dev_50z_1"), QStringLiteral("127.0.0.1"), 40001);
    QCOMPARE(key, QStringLiteral("dev_50z_1@127.0.0.1:40001"));
    // One file for each display, also for displays on one address.
    const QString other = SyncRecords::displayKey(QStringLiteral("dev_50z_1"), QStringLiteral("127.0.0.1"), 40003);
    QVERIFY(SyncRecords::pathFor(key) != SyncRecords::pathFor(other));
    QVERIFY(SyncRecords::pathFor(QStringLiteral("a/b@c:1")) != SyncRecords::pathFor(QStringLiteral("a_b@c:1")));
    QVERIFY(!QFileInfo(SyncRecords::pathFor(QStringLiteral("../../x@y:1"))).fileName().contains(QLatin1Char('/')));

    QString warning;
    SyncRecords r = SyncRecords::load(key, &warning);
    QVERIFY(r.entries.isEmpty());
    QVERIFY(warning.isEmpty());
    r.entries.insert(QStringLiteral("a.mp4"), SyncRecord{QStringLiteral("h1"), QStringLiteral("512x512 1.5M x")});
    r.entries.insert(QStringLiteral("b.mp4"), SyncRecord{QString(), QStringLiteral("512x512 1.5M x")});
    QString error;
    QVERIFY2(r.save(&error), qPrintable(error));
    const QString path = SyncRecords::pathFor(key);
    // Group and other have no right to the file or its folder.
    const QFile::Permissions groupAndOther(0x0077);
    QCOMPARE(QFileInfo(path).permissions() & groupAndOther, QFile::Permissions());
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & groupAndOther, QFile::Permissions());
    const SyncRecords back = SyncRecords::load(key, &warning);
    QVERIFY(warning.isEmpty());
    QCOMPARE(back.entries, r.entries);
    // An earlier file that others could read is replaced by one only its owner can.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QVERIFY(back.save(&error));
    QVERIFY(!(QFileInfo(path).permissions() & QFile::ReadOther));
    QVERIFY(SyncRecords::load(other, &warning).entries.isEmpty());

    writeFile(path, "{\"version\": 1, \"entries\": [");
    QVERIFY(SyncRecords::load(key, &warning).entries.isEmpty());
    QVERIFY2(warning.contains(QLatin1String("start afresh")), qPrintable(warning));
}

QTEST_GUILESS_MAIN(TestSyncSource)
#include "tst_syncsource.moc"
