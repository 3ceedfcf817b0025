// The contrast measure that the palettes are checked with: luminance and ratio against values
// worked out by hand from the accessibility guidelines' formula, a translucent colour over its
// background, and the order of the two colours not mattering.
#include "core/contrast.h"

#include <QTest>

class TestContrast : public QObject
{
    Q_OBJECT
private slots:
    void ratio_data();
    void ratio();
    void luminance();
    void translucentOver();
};

void TestContrast::ratio_data()
{
    QTest::addColumn<uint>("text");
    QTest::addColumn<uint>("background");
    QTest::addColumn<double>("expected");
    QTest::newRow("black on white") << 0x000000u << 0xffffffu << 21.0;
    QTest::newRow("white on white") << 0xffffffu << 0xffffffu << 1.0;
    QTest::newRow("#777 on white, just under AA") << 0x777777u << 0xffffffu << 4.478;
    QTest::newRow("#767676 on white, just over AA") << 0x767676u << 0xffffffu << 4.542;
    QTest::newRow("pure red on white") << 0xff0000u << 0xffffffu << 3.998;
    QTest::newRow("pure blue on black") << 0x0000ffu << 0x000000u << 2.444;
    // Today's dimmed captions on the content background.
    QTest::newRow("dim text on the dark content") << 0x9699a8u << 0x2b2d3cu << 4.807;
}

void TestContrast::ratio()
{
    QFETCH(uint, text);
    QFETCH(uint, background);
    QFETCH(double, expected);
    const auto a = Contrast::Rgb::fromHex(text);
    const auto b = Contrast::Rgb::fromHex(background);
    QVERIFY2(qAbs(Contrast::ratio(a, b) - expected) < 0.01, qPrintable(QString::number(Contrast::ratio(a, b))));
    QCOMPARE(Contrast::ratio(b, a), Contrast::ratio(a, b));
}

void TestContrast::luminance()
{
    QCOMPARE(Contrast::relativeLuminance({0, 0, 0}), 0.0);
    QCOMPARE(Contrast::relativeLuminance({255, 255, 255}), 1.0);
    // The linear part below the threshold, and the curve above it.
    QVERIFY(qAbs(Contrast::linearChannel(10) - 10 / 255.0 / 12.92) < 1e-12);
    QVERIFY(qAbs(Contrast::relativeLuminance(Contrast::Rgb::fromHex(0x777777)) - 0.18447) < 1e-4);
    // Green weighs most, blue least.
    QVERIFY(Contrast::relativeLuminance({0, 255, 0}) > Contrast::relativeLuminance({255, 0, 0}));
    QVERIFY(Contrast::relativeLuminance({255, 0, 0}) > Contrast::relativeLuminance({0, 0, 255}));
}

void TestContrast::translucentOver()
{
    const Contrast::Rgb white{255, 255, 255};
    const Contrast::Rgb dark{43, 45, 60};
    QCOMPARE(Contrast::over(white, 1.0, dark), white);
    QCOMPARE(Contrast::over(white, 0.0, dark), dark);
    QCOMPARE(Contrast::over(white, 90 / 255.0, dark), (Contrast::Rgb{118, 119, 129}));
    // A translucent text stands out less than the same text opaque.
    QVERIFY(Contrast::ratio(Contrast::over(white, 0.5, dark), dark) < Contrast::ratio(white, dark));
}

QTEST_APPLESS_MAIN(TestContrast)
#include "tst_contrast.moc"
