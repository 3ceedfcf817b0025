// The conversion cache on its own: what its key holds and what it leaves out, its bound (least
// recently used out first), damaged entries never handed out, what crashed runs left, the rights
// of its files, an entry evicted while a link to it is in use, and two processes using it at once.
#include "upload/conversioncache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray filler(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + i * 31 + i / 97);
    return b;
}

QString modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QString::number(st.st_mode & 0777, 8);
}

// The files in the cache's folder but its lock (there only while someone holds it).
QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("index.lock"));
    return names;
}

QString idOf(const QString &name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The ids of the entries, least recently used first, by the names the test gave them.
QStringList namesOf(const QList<ConversionCache::Entry> &entries, const QStringList &names)
{
    QStringList out;
    for (const ConversionCache::Entry &e : entries) {
        QString name = e.id;
        for (const QString &n : names) {
            if (idOf(n) == e.id)
                name = n;
        }
        out << name;
    }
    return out;
}

// --- two processes at once: each stores and fetches in turns, on a small bound ---

// A file that says whether it is whole: its id, then the SHA-256 of what follows, then the bytes.
QByteArray selfChecking(const QString &id, int round, char seed)
{
    const QByteArray body = filler(20000 + (round * 7919 + seed * 131) % 40000, char(seed + round));
    return id.toLatin1() + QCryptographicHash::hash(body, QCryptographicHash::Sha256) + body;
}

bool wholeFor(const QByteArray &bytes, const QString &id)
{
    const QByteArray body = bytes.mid(64 + 32);
    return bytes.left(64) == id.toLatin1() &&
           bytes.mid(64, 32) == QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

int hammer(const QString &folder, char seed)
{
    ConversionCache cache(folder, 100000);
    const QStringList ids{idOf(QStringLiteral("one")), idOf(QStringLiteral("two")), idOf(QStringLiteral("three"))};
    const QString work = QDir::tempPath() + QStringLiteral("/hammer-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(work);
    int hits = 0;
    for (int round = 0; round < 300; ++round) {
        QStringList log;
        const QString id = ids.at(round % ids.size());
        const QString made = work + QStringLiteral("/made");
        QFile::remove(made);
        if (!writeBytes(made, selfChecking(id, round, seed)))
            return 3;
        cache.store(id, made, &log);
        const QString wanted = ids.at((round + seed) % ids.size());
        const QString target = work + QStringLiteral("/fetched");
        QFile::remove(target);
        if (cache.fetch(wanted, target, &log)) {
            ++hits;
            if (!wholeFor(readBytes(target), wanted)) {
                std::fprintf(stderr, "round %d: a fetched entry is not whole\n", round);
                return 1;
            }
        }
        // Nobody harms the files here: an index that disagrees with them is a race of the two.
        for (const QString &line : std::as_const(log)) {
            if (line.contains(QLatin1String("missing")) || line.contains(QLatin1String("damaged")) ||
                line.contains(QLatin1String("bytes, not"))) {
                std::fprintf(stderr, "round %d: %s\n", round, qPrintable(line));
                return 2;
            }
        }
    }
    QDir(work).removeRecursively();
    std::printf("hits %d\n", hits);
    return 0;
}

} // namespace

class TestConversionCache : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString folder;
    int m_case = 0;

    // A fresh cache folder, and a file of `bytes` to store from.
    QString madeFile(const QByteArray &bytes)
    {
        const QString path = tmp.filePath(QStringLiteral("made-%1").arg(++m_case));
        writeBytes(path, bytes);
        return path;
    }

private slots:
    void init();
    void key_data();
    void key();
    void bytes_data();
    void bytes();
    void bound_data();
    void bound();
    void damaged_data();
    void damaged();
    void leftOvers();
    void ownersAlone();
    void evictedWhileLinked();
    void twoProcesses();
};

void TestConversionCache::init()
{
    QVERIFY(tmp.isValid());
    folder = tmp.filePath(QStringLiteral("cache-%1").arg(++m_case));
}

void TestConversionCache::key_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("same");
    // Where the picked file is and what it is called do not matter: only its bytes.
    QTest::newRow("the same bytes, another name and folder") << "copy" << true;
    QTest::newRow("the same bytes touched later") << "touched" << true;
    QTest::newRow("one byte of the source") << "byte" << false;
    QTest::newRow("a picture, not a video") << "picture" << false;
    QTest::newRow("another frame size") << "size" << false;
    QTest::newRow("another bit rate") << "rate" << false;
    QTest::newRow("a fill mode") << "fill" << false;
    QTest::newRow("another argument list") << "arguments" << false;
}

void TestConversionCache::key()
{
    QFETCH(QString, change);
    QFETCH(bool, same);
    const QByteArray bytes = filler(300000, 7); // more than one piece of the streamed hash
    const QString source = tmp.filePath(QStringLiteral("source.mov"));
    QVERIFY(writeBytes(source, bytes));
    ConversionCache::Key base;
    base.sourceSha256 = ConversionCache::hashFile(source);
    QCOMPARE(base.sourceSha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    base.video = true;
    base.frameSize = QStringLiteral("720x720");
    base.bitRate = QStringLiteral("2M");
    base.argumentsVersion = 1;
    ConversionCache::Key other = base;
    const QString elsewhere = tmp.filePath(QStringLiteral("sub/other name.mp4"));
    QDir().mkpath(QFileInfo(elsewhere).path());
    QFile::remove(elsewhere);
    if (change == QLatin1String("copy")) {
        QVERIFY(QFile::copy(source, elsewhere));
        other.sourceSha256 = ConversionCache::hashFile(elsewhere);
    } else if (change == QLatin1String("touched")) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
        f.close();
        other.sourceSha256 = ConversionCache::hashFile(source);
    } else if (change == QLatin1String("byte")) {
        QByteArray changed = bytes;
        changed[299999] = char(changed[299999] ^ 1);
        QVERIFY(writeBytes(elsewhere, changed));
        other.sourceSha256 = ConversionCache::hashFile(elsewhere);
    } else if (change == QLatin1String("picture")) {
        other.video = false;
    } else if (change == QLatin1String("size")) {
        other.frameSize = QStringLiteral("768x768");
    } else if (change == QLatin1String("rate")) {
        other.bitRate = QStringLiteral("1.5M");
    } else if (change == QLatin1String("fill")) {
        other.fillMode = QStringLiteral("fit");
    } else {
        other.argumentsVersion = 2;
    }
    QCOMPARE(other.sourceSha256.size(), 32);
    QCOMPARE(base.id().size(), 64);
    QCOMPARE(other.id() == base.id(), same);
    QCOMPARE(ConversionCache::hashFile(tmp.filePath(QStringLiteral("missing"))), QByteArray());
}

void TestConversionCache::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes"); // -1: not a size
    QTest::newRow("plain") << "2147483648" << qint64(2147483648);
    QTest::newRow("off") << "0" << qint64(0);
    QTest::newRow("kibibytes") << "64K" << qint64(65536);
    QTest::newRow("mebibytes") << "500m" << qint64(500) * 1024 * 1024;
    QTest::newRow("gibibytes, blanks") << " 2 G " << (qint64(2) << 30);
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("a fraction") << "1.5G" << qint64(-1);
    QTest::newRow("terabytes") << "1T" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestConversionCache::bytes()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QCOMPARE(ConversionCache::parseBytes(text).value_or(-1), bytes);
}

void TestConversionCache::bound_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QStringList>("steps"); // "store NAME SIZE" or "fetch NAME"
    QTest::addColumn<QStringList>("kept");  // least recently used first
    QTest::newRow("within the bound") << qint64(1000) << QStringList{"store a 300", "store b 300", "store c 300"}
                                      << QStringList{"a", "b", "c"};
    QTest::newRow("the oldest goes first")
        << qint64(1000) << QStringList{"store a 400", "store b 400", "store c 400"} << QStringList{"b", "c"};
    QTest::newRow("a use makes it the newest")
        << qint64(1000) << QStringList{"store a 400", "store b 400", "fetch a", "store c 400"} << QStringList{"a", "c"};
    QTest::newRow("as many go as need to")
        << qint64(1000) << QStringList{"store a 300", "store b 300", "store c 300", "store d 900"} << QStringList{"d"};
    QTest::newRow("larger than the bound is not kept")
        << qint64(1000) << QStringList{"store a 400", "store big 1001"} << QStringList{"a"};
    QTest::newRow("exactly the bound") << qint64(1000) << QStringList{"store a 600", "store b 400"}
                                       << QStringList{"a", "b"};
    QTest::newRow("stored again: one entry, the newest")
        << qint64(1000) << QStringList{"store a 400", "store b 400", "store a 500"} << QStringList{"b", "a"};
    QTest::newRow("a miss changes nothing")
        << qint64(1000) << QStringList{"store a 400", "store b 400", "fetch c", "store c 400"} << QStringList{"b", "c"};
}

void TestConversionCache::bound()
{
    QFETCH(qint64, bound);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, kept);
    ConversionCache cache(folder, bound);
    QStringList names;
    QHash<QString, QByteArray> stored;
    for (const QString &step : steps) {
        const QStringList w = step.split(QLatin1Char(' '));
        names << w.at(1);
        QStringList log;
        if (w.at(0) == QLatin1String("store")) {
            const QByteArray bytes = filler(w.at(2).toInt(), char(names.size()));
            cache.store(idOf(w.at(1)), madeFile(bytes), &log);
            stored[w.at(1)] = bytes;
        } else {
            const QString target = tmp.filePath(QStringLiteral("fetched-%1").arg(++m_case));
            QCOMPARE(cache.fetch(idOf(w.at(1)), target, &log), stored.contains(w.at(1)));
        }
    }
    QCOMPARE(namesOf(cache.entries(), names), kept);
    // On disk: the kept entries with their bytes, and nothing else but the index.
    qint64 total = 0;
    for (const ConversionCache::Entry &e : cache.entries()) {
        total += e.size;
        QCOMPARE(readBytes(cache.entryPath(e.id)), stored.value(namesOf({e}, names).at(0)));
    }
    QVERIFY(total <= bound);
    QCOMPARE(filesIn(folder).size(), kept.size() + 1);
}

void TestConversionCache::damaged_data()
{
    QTest::addColumn<QString>("harm");
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("its file removed") << "remove";
    QTest::newRow("the index unreadable") << "index";
}

void TestConversionCache::damaged()
{
    QFETCH(QString, harm);
    ConversionCache cache(folder, 1 << 20);
    const QByteArray bytes = filler(5000, 3);
    const QString id = idOf(QStringLiteral("a"));
    QStringList log;
    QVERIFY(cache.store(id, madeFile(bytes), &log));
    QVERIFY(cache.store(idOf(QStringLiteral("b")), madeFile(filler(100, 4)), &log));
    const QString entry = cache.entryPath(id);
    if (harm == QLatin1String("truncate")) {
        QVERIFY(QFile::resize(entry, 4000));
    } else if (harm == QLatin1String("flip")) {
        QByteArray changed = bytes;
        changed[2500] = char(changed[2500] ^ 0x40);
        QVERIFY(writeBytes(entry, changed)); // the same size
    } else if (harm == QLatin1String("remove")) {
        QVERIFY(QFile::remove(entry));
    } else {
        QVERIFY(writeBytes(folder + QStringLiteral("/index.json"), "{\"format\":1,\"entries\":[{\"id\":"));
    }
    const QString target = tmp.filePath(QStringLiteral("fetched"));
    QFile::remove(target);
    log.clear();
    QVERIFY(!cache.fetch(id, target, &log));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!namesOf(cache.entries(), {"a"}).contains(QStringLiteral("a")));
    if (harm != QLatin1String("index")) {
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.at(0).contains(id), qPrintable(log.join('\n')));
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(namesOf(cache.entries(), {"a", "b"}), QStringList{"b"}); // the other one is kept
    }
    // Stored again, it is handed out again, whole.
    QVERIFY(cache.store(id, madeFile(bytes), &log));
    QVERIFY(cache.fetch(id, target, &log));
    QCOMPARE(readBytes(target), bytes);
}

void TestConversionCache::leftOvers()
{
    ConversionCache cache(folder, 1 << 20);
    QStringList log;
    QVERIFY(cache.store(idOf(QStringLiteral("a")), madeFile(filler(100, 1)), &log));
    // What runs that crashed left: an entry the index never got, a part of an ended process. A
    // part of a process that runs (this one) and a file that is not the cache's stay.
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    const QString stray = cache.entryPath(idOf(QStringLiteral("stray")));
    const QString deadPart = folder + QStringLiteral("/%1.part-%2-1").arg(idOf(QStringLiteral("x"))).arg(endedPid);
    const QString livePart =
        folder + QStringLiteral("/%1.part-%2-1").arg(idOf(QStringLiteral("y"))).arg(QCoreApplication::applicationPid());
    const QString foreign = folder + QStringLiteral("/notes.txt");
    for (const QString &path : {stray, deadPart, livePart, foreign})
        QVERIFY(writeBytes(path, "x"));
    cache.trim(&log);
    QVERIFY(!QFileInfo::exists(stray));
    QVERIFY(!QFileInfo::exists(deadPart));
    QVERIFY(QFileInfo::exists(livePart));
    QVERIFY(QFileInfo::exists(foreign));
    QVERIFY(QFileInfo::exists(cache.entryPath(idOf(QStringLiteral("a")))));
}

void TestConversionCache::ownersAlone()
{
    // Made by us, with the folders above it; its files are the person's pictures and videos.
    const QString deep = folder + QStringLiteral("/above/veltrane");
    ConversionCache cache(deep, 1 << 20);
    const QString made = madeFile(filler(100, 1));
    QVERIFY(QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner)); // as ffmpeg makes it
    QStringList log;
    QVERIFY(cache.store(idOf(QStringLiteral("a")), made, &log));
    QCOMPARE(modeOf(deep), QStringLiteral("700"));
    QCOMPARE(modeOf(deep + QStringLiteral("/index.json")), QStringLiteral("600"));
    QCOMPARE(modeOf(cache.entryPath(idOf(QStringLiteral("a")))), QStringLiteral("600"));
}

void TestConversionCache::evictedWhileLinked()
{
    // What was handed out is the caller's own name for the file: an eviction by another program
    // meanwhile leaves it readable, and it can be opened again (a resumed transfer does that).
    ConversionCache cache(folder, 1 << 20);
    const QByteArray bytes = filler(70000, 9);
    QStringList log;
    QVERIFY(cache.store(idOf(QStringLiteral("a")), madeFile(bytes), &log));
    const QString target = tmp.filePath(QStringLiteral("sending.mp4"));
    QFile::remove(target);
    QVERIFY(cache.fetch(idOf(QStringLiteral("a")), target, &log));
    QFile open(target);
    QVERIFY(open.open(QIODevice::ReadOnly));
    const QByteArray first = open.read(1000);
    ConversionCache(folder, 0).trim(&log); // another program with a bound of nothing
    QVERIFY(cache.entries().isEmpty());
    QVERIFY(!QFileInfo::exists(cache.entryPath(idOf(QStringLiteral("a")))));
    QCOMPARE(first + open.readAll(), bytes);
    QCOMPARE(readBytes(target), bytes);
}

void TestConversionCache::twoProcesses()
{
    // Both store and fetch the same three entries in turns, on a bound that keeps about two of
    // them: every entry handed out is whole, and what is left agrees with the index.
    QVERIFY(QDir().mkpath(folder));
    QProcess a, b;
    for (QProcess *p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hammer"), folder, p == &a ? QStringLiteral("1") : QStringLiteral("2")});
    }
    for (QProcess *p : {&a, &b}) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(p->readAllStandardOutput().startsWith("hits "));
    }
    ConversionCache cache(folder, 100000);
    qint64 total = 0;
    QStringList files{QStringLiteral("index.json")};
    for (const ConversionCache::Entry &e : cache.entries()) {
        QCOMPARE(QFileInfo(cache.entryPath(e.id)).size(), e.size);
        QVERIFY(wholeFor(readBytes(cache.entryPath(e.id)), e.id));
        total += e.size;
        files << e.id + QStringLiteral(".mp4");
    }
    QVERIFY(total <= 100000);
    files.sort();
    QCOMPARE(filesIn(folder), files);
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--hammer") == 0) {
        QCoreApplication app(argc, argv);
        return hammer(QString::fromLocal8Bit(argv[2]), char(QByteArray(argv[3]).toInt()));
    }
    QCoreApplication app(argc, argv);
    TestConversionCache test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_conversioncache.moc"
