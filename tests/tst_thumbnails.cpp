// The play-list's thumbnails: what their key is made of, what counts as a whole PNG, one made from
// a real conversion (the work file removed at once, as the next file's conversion removes it),
// kept where only this user may read it and found again after a restart without reading the disk
// on the main thread, and a missing or damaged one answered as none.
#include "platform/mainqueue.h"
#include "upload/thumbnailcache.h"
#include "upload/transcoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

namespace {

const QString kDisplay = QStringLiteral("display_65z_0001");

QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PNG's width and height, from its header chunk.
QSize pngSize(const QByteArray &png)
{
    if (png.size() < 24)
        return {};
    return QSize(int(qFromBigEndian<quint32>(png.constData() + 16)),
                 int(qFromBigEndian<quint32>(png.constData() + 20)));
}

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void key_data();
    void key();
    void wholePng_data();
    void wholePng();
    void madeFromAConversionAndFoundAgain();
    void missingOrDamagedIsNone();
    void nothingToMakeOneFrom();

private:
    // Converts a generated clip as an upload does; the work file's path.
    QString convert(const QString &name);

    QTemporaryDir m_tmp;
    QTemporaryDir m_cache;
    QString m_ffmpeg;
    QByteArray m_png; // a real PNG, from ffmpeg
};

void TestThumbnails::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_cache.isValid());
    // The program's cache folder, and nobody else's.
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    m_ffmpeg = Transcoder::findFfmpeg();
    if (m_ffmpeg.isEmpty() || Transcoder::findFfprobe(m_ffmpeg).isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    const QString png = m_tmp.filePath(QStringLiteral("still.png"));
    QVERIFY(!run(m_ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=96x96:d=1"),
                            QStringLiteral("-frames:v"), QStringLiteral("1"), png})
                 .isNull());
    m_png = readAll(png);
    QVERIFY(!m_png.isEmpty());
}

QString TestThumbnails::convert(const QString &name)
{
    const QString source = m_tmp.filePath(name + QStringLiteral(".mp4"));
    if (run(m_ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=320x180:r=24:d=2"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), source})
            .isNull())
        return QString();
    const QString out = m_tmp.filePath(QStringLiteral("out.mp4"));
    QFile::remove(out);
    Transcoder transcoder;
    Transcoder::Run conversion;
    conversion.program = m_ffmpeg;
    conversion.arguments = Transcoder::arguments(true, source, QStringLiteral("128x128"), QStringLiteral("1.5M"), out);
    bool done = false;
    bool ok = false;
    transcoder.start(conversion, [&](const Transcoder::Result &r) {
        done = true;
        ok = r.ok;
    });
    for (int i = 0; i < 600 && !done; ++i)
        QTest::qWait(100);
    return ok ? out : QString();
}

void TestThumbnails::key_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");
    const QStringList entry{kDisplay, QStringLiteral("beach.mp4"), QStringLiteral("1.2M")};
    QTest::newRow("the same entry") << entry << entry << true;
    QTest::newRow("another display") << entry << QStringList{"display_65z_0002", "beach.mp4", "1.2M"} << false;
    QTest::newRow("another name") << entry << QStringList{kDisplay, "beach2.mp4", "1.2M"} << false;
    QTest::newRow("sent again, changed: another size") << entry << QStringList{kDisplay, "beach.mp4", "1.3M"} << false;
    QTest::newRow("a name's case") << entry << QStringList{kDisplay, "Beach.mp4", "1.2M"} << false;
    // Where one text ends and the next begins is part of the key.
    QTest::newRow("the same letters, cut elsewhere")
        << QStringList{"ab", "c", "1.2M"} << QStringList{"a", "bc", "1.2M"} << false;
}

void TestThumbnails::key()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    const QString ka = ThumbnailCache::keyOf(a.at(0), a.at(1), a.at(2));
    const QString kb = ThumbnailCache::keyOf(b.at(0), b.at(1), b.at(2));
    QCOMPARE(ka == kb, same);
    // A file name of plain characters, whatever the entry is called.
    QCOMPARE(ka.size(), 64);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(ka).hasMatch());
}

void TestThumbnails::wholePng_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QByteArray flipped = m_png;
    flipped[flipped.size() / 2] = char(flipped.at(flipped.size() / 2) ^ 0x20);
    QByteArray hugeHeader = m_png;
    // A width of 100000 with the header's checksum made right: no thumbnail is that large.
    qToBigEndian<quint32>(100000, hugeHeader.data() + 16);
    QByteArray hugeWithCrc = hugeHeader;
    {
        // The header chunk's CRC, recomputed so that only the size is wrong.
        quint32 c = 0xffffffffu;
        for (int i = 12; i < 12 + 4 + 13; ++i) {
            c ^= quint8(hugeWithCrc.at(i));
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        qToBigEndian<quint32>(c ^ 0xffffffffu, hugeWithCrc.data() + 29);
    }
    QTest::newRow("ffmpeg's picture") << m_png << true;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("cut short") << m_png.left(m_png.size() - 5) << false;
    QTest::newRow("cut after the header") << m_png.left(33) << false;
    QTest::newRow("a byte damaged") << flipped << false;
    QTest::newRow("something after the end") << m_png + QByteArray("x") << false;
    QTest::newRow("too large to be a thumbnail") << hugeWithCrc << false;
    QTest::newRow("a header with a wrong checksum") << hugeHeader << false;
    QTest::newRow("not a PNG") << QByteArray("GIF89a\x01\x00\x01\x00") << false;
}

void TestThumbnails::wholePng()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(ThumbnailCache::isWholePng(bytes), whole);
}

void TestThumbnails::madeFromAConversionAndFoundAgain()
{
    const QString converted = convert(QStringLiteral("beach"));
    QVERIFY(!converted.isEmpty());
    const QString size = ThumbnailCache::sizeTextOf(converted);
    QVERIFY(size.endsWith('K') || size.endsWith('M'));
    {
        ThumbnailCache cache;
        QSignalSpy changed(&cache, &ThumbnailCache::thumbnailsChanged);
        QVERIFY(cache.folder().startsWith(m_cache.path()));
        QVERIFY(cache.make(kDisplay, QStringLiteral("beach.mp4"), converted));
        // The next file's conversion removes the work file right away.
        QVERIFY(QFile::remove(converted));
        QVERIFY(changed.isEmpty()); // from the main queue, never inside make()
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
        QCOMPARE(changed.first().first().toString(), kDisplay);
        const QByteArray png = cache.lookup(kDisplay, QStringLiteral("beach.mp4"), size);
        QVERIFY(ThumbnailCache::isWholePng(png));
        QCOMPARE(pngSize(png), QSize(ThumbnailCache::kSide, ThumbnailCache::kSide));
        QVERIFY(cache.lookup(kDisplay, QStringLiteral("beach.mp4"), QStringLiteral("9.9M")).isEmpty());
        QVERIFY(cache.lookup(QStringLiteral("display_65z_0002"), QStringLiteral("beach.mp4"), size).isEmpty());
        QCOMPARE(cache.pending(), 0);
    }

    // Only this user may look: the folders and the picture; nothing else is left beside it.
    const QString root =
        m_cache.path() + QStringLiteral("/") + QCoreApplication::applicationName() + QStringLiteral("/thumbnails");
    QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(root) & others, QFileDevice::Permissions());
    const QStringList displays = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(displays.size(), 1);
    const QDir folder(root + QLatin1Char('/') + displays.first());
    QCOMPARE(QFile::permissions(folder.path()) & others, QFileDevice::Permissions());
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files,
             QStringList{ThumbnailCache::keyOf(kDisplay, QStringLiteral("beach.mp4"), size) + QStringLiteral(".png")});
    QCOMPARE(QFile::permissions(folder.filePath(files.first())) & others, QFileDevice::Permissions());

    // After a restart: none until the display's thumbnails have been read in the background, then
    // the same picture.
    ThumbnailCache again;
    QSignalSpy loaded(&again, &ThumbnailCache::thumbnailsChanged);
    QVERIFY(again.lookup(kDisplay, QStringLiteral("beach.mp4"), size).isEmpty());
    QVERIFY(!again.isLoaded(kDisplay));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
    QVERIFY(again.isLoaded(kDisplay));
    QCOMPARE(again.lookup(kDisplay, QStringLiteral("beach.mp4"), size), readAll(folder.filePath(files.first())));
    // A display never seen before is read once and has none.
    QVERIFY(again.lookup(QStringLiteral("shop_100s_9"), QStringLiteral("beach.mp4"), size).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(again.isLoaded(QStringLiteral("shop_100s_9")), 30000);
    QVERIFY(again.lookup(QStringLiteral("shop_100s_9"), QStringLiteral("beach.mp4"), size).isEmpty());
}

void TestThumbnails::missingOrDamagedIsNone()
{
    const QString display = QStringLiteral("display_65s_0042");
    ThumbnailCache cache;
    QSignalSpy changed(&cache, &ThumbnailCache::thumbnailsChanged);
    QVERIFY(cache.lookup(display, QStringLiteral("a.mp4"), QStringLiteral("1.0M")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(cache.isLoaded(display), 30000);
    // Find the display's folder as the cache names it, through a thumbnail made for it.
    const QString converted = convert(QStringLiteral("lobby"));
    QVERIFY(!converted.isEmpty());
    changed.clear();
    QVERIFY(cache.make(display, QStringLiteral("lobby.mp4"), converted));
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
    const QString lobby =
        ThumbnailCache::keyOf(display, QStringLiteral("lobby.mp4"), ThumbnailCache::sizeTextOf(converted));
    QString folderPath;
    for (const QString &d : QDir(cache.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFile::exists(cache.folder() + '/' + d + '/' + lobby + QStringLiteral(".png")))
            folderPath = cache.folder() + '/' + d;
    }
    QVERIFY(!folderPath.isEmpty());
    const QDir folder(folderPath);

    // A thumbnail cut short (a crash while it was written, a full disk) and one of garbage.
    const QString cut = ThumbnailCache::keyOf(display, QStringLiteral("cut.mp4"), QStringLiteral("2.0M"));
    const QString junk = ThumbnailCache::keyOf(display, QStringLiteral("junk.mp4"), QStringLiteral("3.0M"));
    for (const auto &[key, bytes] :
         {std::pair{cut, m_png.left(m_png.size() / 2)}, std::pair{junk, QByteArray(500, 'x')}}) {
        QFile f(folder.filePath(key + QStringLiteral(".png")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ThumbnailCache restarted;
    QVERIFY(restarted.lookup(display, QStringLiteral("cut.mp4"), QStringLiteral("2.0M")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(restarted.isLoaded(display), 30000);
    QVERIFY(restarted.lookup(display, QStringLiteral("cut.mp4"), QStringLiteral("2.0M")).isEmpty());
    QVERIFY(restarted.lookup(display, QStringLiteral("junk.mp4"), QStringLiteral("3.0M")).isEmpty());
    QVERIFY(restarted.lookup(display, QStringLiteral("never.mp4"), QStringLiteral("1.0M")).isEmpty());
    QVERIFY(!restarted.lookup(display, QStringLiteral("lobby.mp4"), ThumbnailCache::sizeTextOf(converted)).isEmpty());
    // The damaged ones are gone, so they are not read again at every start.
    QVERIFY(!QFile::exists(folder.filePath(cut + QStringLiteral(".png"))));
    QVERIFY(!QFile::exists(folder.filePath(junk + QStringLiteral(".png"))));
}

void TestThumbnails::nothingToMakeOneFrom()
{
    ThumbnailCache cache;
    QSignalSpy changed(&cache, &ThumbnailCache::thumbnailsChanged);
    const QString empty = m_tmp.filePath(QStringLiteral("empty.mp4"));
    QFile f(empty);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!cache.make(kDisplay, QStringLiteral("x.mp4"), m_tmp.filePath(QStringLiteral("missing.mp4"))));
    QVERIFY(!cache.make(kDisplay, QStringLiteral("x.mp4"), empty));
    QVERIFY(!cache.make(QString(), QStringLiteral("x.mp4"), m_tmp.filePath(QStringLiteral("still.png"))));
    // Something that is no converted video: nothing is made, and nothing is left of the try.
    QVERIFY(cache.make(kDisplay, QStringLiteral("still.mp4"), m_tmp.filePath(QStringLiteral("still.png"))));
    QTRY_COMPARE_WITH_TIMEOUT(cache.pending(), 0, 30000);
    QTest::qWait(200);
    QVERIFY(changed.isEmpty());
    for (const QString &d : QDir(cache.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString &file : QDir(cache.folder() + '/' + d).entryList(QDir::Files))
            QVERIFY2(file.endsWith(QLatin1String(".png")) && !file.contains(QLatin1String(".part")), qPrintable(file));
    }
}

QTEST_GUILESS_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
