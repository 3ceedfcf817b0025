// How a picture fills the display's square: each mode's ffmpeg filter run by the real ffmpeg on a
// generated 16:9 picture (red on the left, a green middle exactly as wide as the picture is high,
// blue on the right), judged by the colours at the edges of the square it makes; what a
// conversion's argument list gets for each mode; and the add-files preview, a still of the first
// file's middle frame made that way, for a picture, a video, a name with "%", and what is no
// picture at all.
#include "core/fillmode.h"
#include "upload/fillfilter.h"
#include "upload/fillpreview.h"
#include "upload/transcoder.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kGreenFrom = 70; // the middle square, 180 wide
constexpr int kGreenTo = 250;

// A 24-bit BMP of the three bands, written by hand so that nothing but ffmpeg judges the filters.
QByteArray bandsBmp()
{
    QByteArray row;
    for (int x = 0; x < kWidth; ++x) {
        if (x < kGreenFrom)
            row.append("\x00\x00\xff", 3); // blue, green, red
        else if (x < kGreenTo)
            row.append("\x00\xff\x00", 3);
        else
            row.append("\xff\x00\x00", 3);
    }
    while (row.size() % 4)
        row.append('\0');
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 data = quint32(row.size() * kHeight);
    s.writeRawData("BM", 2);
    s << quint32(54 + data) << quint32(0) << quint32(54);
    s << quint32(40) << qint32(kWidth) << qint32(kHeight) << quint16(1) << quint16(24) << quint32(0) << data
      << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    for (int y = 0; y < kHeight; ++y)
        s.writeRawData(row.constData(), int(row.size()));
    return out;
}

// Runs a program to its end: its standard output, or null when it failed.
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

// A square picture's pixels, RGB, and what colour a person calls one.
struct Square
{
    QByteArray rgb;
    int side = 0;

    // 'r', 'g', 'b', 'k' (black) or '?'.
    char at(int x, int y) const
    {
        const qsizetype i = (qsizetype(y) * side + x) * 3;
        if (side == 0 || i + 2 >= rgb.size())
            return '?';
        const int r = quint8(rgb.at(i)), g = quint8(rgb.at(i + 1)), b = quint8(rgb.at(i + 2));
        if (r < 40 && g < 40 && b < 40)
            return 'k';
        if (r > 180 && g < 80 && b < 80)
            return 'r';
        if (g > 180 && r < 80 && b < 80)
            return 'g';
        if (b > 180 && r < 80 && g < 80)
            return 'b';
        return '?';
    }
    // Left, centre, right (on the middle row), then top and bottom (in the middle column), a few
    // pixels in from the edges where scaling blurs.
    QString edges() const
    {
        const int m = side / 2, in = 3;
        const char seen[] = {at(in, m), at(m, m), at(side - 1 - in, m), at(m, in), at(m, side - 1 - in), '\0'};
        return QString::fromLatin1(seen);
    }
};

} // namespace

class TestFillMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filterOnAWidePicture_data();
    void filterOnAWidePicture();
    void conversionArguments();
    void modeNames();
    void preview_data();
    void preview();
    void previewOfWhatIsNoPicture();
    void onlyTheLatestPreviewIsAnswered();

private:
    // The square `filter` makes of `source`, as ffmpeg decodes it.
    Square square(const QString &source, const QString &filter, int side);
    Square decode(const QString &png, int side);

    QTemporaryDir m_tmp;
    QString m_ffmpeg;
    QString m_picture;
    QString m_video;
};

void TestFillMode::initTestCase()
{
    m_ffmpeg = Transcoder::findFfmpeg();
    if (m_ffmpeg.isEmpty() || Transcoder::findFfprobe(m_ffmpeg).isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    QVERIFY(m_tmp.isValid());
    m_picture = m_tmp.filePath(QStringLiteral("bands.bmp"));
    QFile f(m_picture);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bandsBmp());
    f.close();
    // Three seconds of the bands: black for the first, the bands for the second (the middle), white
    // for the third.
    m_video = m_tmp.filePath(QStringLiteral("clip.mp4"));
    const QString size = QStringLiteral("%1x%2").arg(kWidth).arg(kHeight);
    QVERIFY(!run(m_ffmpeg, {QStringLiteral("-v"),
                            QStringLiteral("error"),
                            QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("color=c=black:s=%1:r=24:d=1").arg(size),
                            QStringLiteral("-loop"),
                            QStringLiteral("1"),
                            QStringLiteral("-t"),
                            QStringLiteral("1"),
                            QStringLiteral("-r"),
                            QStringLiteral("24"),
                            QStringLiteral("-i"),
                            m_picture,
                            QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("color=c=white:s=%1:r=24:d=1").arg(size),
                            QStringLiteral("-filter_complex"),
                            QStringLiteral("[1]format=yuv420p[m];[0][m][2]concat=n=3:v=1:a=0"),
                            QStringLiteral("-c:v"),
                            QStringLiteral("libx264"),
                            QStringLiteral("-pix_fmt"),
                            QStringLiteral("yuv420p"),
                            m_video})
                 .isNull());
}

Square TestFillMode::square(const QString &source, const QString &filter, int side)
{
    Square s;
    s.side = side;
    s.rgb = run(m_ffmpeg,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                 QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), filter, QStringLiteral("-f"),
                 QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    return s;
}

Square TestFillMode::decode(const QString &png, int side)
{
    // Decoded as it is: a picture of another size would not be side × side bytes long.
    Square s = square(png, QStringLiteral("null"), side);
    if (s.rgb.size() != qsizetype(side) * side * 3)
        s.rgb.clear();
    return s;
}

void TestFillMode::filterOnAWidePicture_data()
{
    QTest::addColumn<FillMode>("mode");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("edges"); // left, centre, right, top, bottom
    QTest::newRow("stretch: all of it, pulled to the square") << FillMode::Stretch << 96 << "rgbgg";
    QTest::newRow("fill: the middle square only") << FillMode::Fill << 96 << "ggggg";
    QTest::newRow("fit: all of it, black bars above and below") << FillMode::Fit << 96 << "rgbkk";
    QTest::newRow("fit at the display's side") << FillMode::Fit << 512 << "rgbkk";
}

void TestFillMode::filterOnAWidePicture()
{
    QFETCH(FillMode, mode);
    QFETCH(int, side);
    QFETCH(QString, edges);
    const Square s = square(m_picture, FillFilter::filter(mode, side), side);
    QCOMPARE(s.rgb.size(), qsizetype(side) * side * 3);
    QCOMPARE(s.edges(), edges);
    if (mode == FillMode::Fit) {
        // The picture keeps its shape: 16:9 of the width, centred.
        const int shown = side * kHeight / kWidth;
        const int bar = (side - shown) / 2;
        QCOMPARE(s.at(side / 2, bar - 2), 'k');
        QCOMPARE(s.at(side / 2, bar + 2), 'g');
        QCOMPARE(s.at(side / 2, side - bar + 1), 'k');
    }
}

void TestFillMode::conversionArguments()
{
    // Stretch leaves today's argument list as it is: its "-s" does exactly that.
    QVERIFY(FillFilter::conversionArguments(FillMode::Stretch, 512).isEmpty());
    QCOMPARE(FillFilter::conversionArguments(FillMode::Fill, 512),
             (QStringList{QStringLiteral("-vf"), FillFilter::filter(FillMode::Fill, 512)}));
    QCOMPARE(FillFilter::conversionArguments(FillMode::Fit, 720),
             (QStringList{QStringLiteral("-vf"), FillFilter::filter(FillMode::Fit, 720)}));
    QVERIFY(FillFilter::filter(FillMode::Fit, 720).contains(QLatin1String("pad=720:720")));
}

void TestFillMode::modeNames()
{
    for (FillMode mode : {FillMode::Stretch, FillMode::Fill, FillMode::Fit})
        QCOMPARE(FillModes::fromName(FillModes::name(mode)), mode);
    QCOMPARE(FillModes::name(FillMode::Fill), QStringLiteral("fill"));
    QVERIFY(!FillModes::fromName(QStringLiteral("Fill")));
    QVERIFY(!FillModes::fromName(QString()));
    QCOMPARE(FillModes::kDefault, FillMode::Stretch);
}

void TestFillMode::preview_data()
{
    QTest::addColumn<QString>("source"); // "picture", "video" or "percent"
    QTest::addColumn<FillMode>("mode");
    QTest::addColumn<QString>("edges");
    QTest::newRow("a picture, filled") << "picture" << FillMode::Fill << "ggggg";
    QTest::newRow("a video's middle frame, fitted") << "video" << FillMode::Fit << "rgbkk";
    QTest::newRow("a video's middle frame, stretched") << "video" << FillMode::Stretch << "rgbgg";
    QTest::newRow("a picture whose name has a %") << "percent" << FillMode::Stretch << "rgbgg";
}

void TestFillMode::preview()
{
    QFETCH(QString, source);
    QFETCH(FillMode, mode);
    QFETCH(QString, edges);
    QString path = source == QLatin1String("video") ? m_video : m_picture;
    if (source == QLatin1String("percent")) {
        path = m_tmp.filePath(QStringLiteral("50%d off.bmp"));
        QFile::remove(path);
        QVERIFY(QFile::copy(m_picture, path));
    }
    FillPreview preview;
    QSignalSpy ready(&preview, &FillPreview::ready);
    QSignalSpy failed(&preview, &FillPreview::failed);
    preview.start(path, mode, 128);
    QVERIFY(ready.isEmpty() && failed.isEmpty()); // said from the event loop
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !failed.isEmpty(), 30000);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    const QString png = ready.first().first().toString();
    QVERIFY(png.endsWith(QLatin1String(".png")));
    QCOMPARE(QFile::permissions(png) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QCOMPARE(decode(png, 128).edges(), edges);
}

void TestFillMode::previewOfWhatIsNoPicture()
{
    const QString text = m_tmp.filePath(QStringLiteral("notes.jpg"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\nfile:///etc/passwd\n");
    f.close();
    for (const QString &path : {text, m_tmp.filePath(QStringLiteral("missing.png"))}) {
        FillPreview preview;
        QSignalSpy ready(&preview, &FillPreview::ready);
        QSignalSpy failed(&preview, &FillPreview::failed);
        preview.start(path, FillMode::Fit, 128);
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        QVERIFY(ready.isEmpty());
        QVERIFY(!failed.first().first().toString().isEmpty());
    }
}

void TestFillMode::onlyTheLatestPreviewIsAnswered()
{
    FillPreview preview;
    QSignalSpy ready(&preview, &FillPreview::ready);
    QSignalSpy failed(&preview, &FillPreview::failed);
    // The person changes the mode before the first preview is there.
    preview.start(m_video, FillMode::Stretch, 96);
    preview.start(m_picture, FillMode::Fill, 96);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !failed.isEmpty(), 30000);
    QTest::qWait(300);
    QCOMPARE(ready.size(), 1);
    QVERIFY(failed.isEmpty());
    QCOMPARE(decode(ready.first().first().toString(), 96).edges(), QStringLiteral("ggggg"));

    // A new start takes the place of the last picture.
    const QString first = ready.first().first().toString();
    preview.start(m_picture, FillMode::Fit, 96);
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 30000);
    QVERIFY(!QFile::exists(first));
    QCOMPARE(decode(ready.at(1).first().toString(), 96).edges(), QStringLiteral("rgbkk"));
}

QTEST_GUILESS_MAIN(TestFillMode)
#include "tst_fillmode.moc"
