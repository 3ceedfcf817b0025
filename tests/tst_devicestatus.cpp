// The status record's decoding and the timer's Time value.
#include "control/devicestatus.h"
#include "support/logcapture.h"
#include "support/statusrecords.h"

#include <QTest>
#include <QVariantMap>

namespace {

// Flattens a record into a map from field name to value, so that a table row can name just the
// fields it is about. The keys must match those in the expected maps below. Times are stored as
// their text, and the four version numbers are joined into one text such as "1.2/3.4", so one
// comparison covers them all.
QVariantMap fields(const DeviceStatus &s)
{
    return {
        {QStringLiteral("isRunning"), s.isRunning},
        {QStringLiteral("isNewDevice"), s.isNewDevice},
        {QStringLiteral("isAutoStart"), s.isAutoStart},
        {QStringLiteral("isBlueTooth"), s.isBlueTooth},
        {QStringLiteral("isBreathLight"), s.isBreathLight},
        {QStringLiteral("isTimerOpen"), s.isTimerOpen},
        {QStringLiteral("extraFuncLength"), s.extraFuncLength},
        {QStringLiteral("lightNum"), s.lightNum},
        {QStringLiteral("angleNum"), s.angleNum},
        {QStringLiteral("volumeNum"), s.volumeNum},
        {QStringLiteral("playingIndex"), s.playingIndex},
        {QStringLiteral("resolution"), s.resolution},
        {QStringLiteral("SDCapacity"), s.SDCapacity},
        {QStringLiteral("openTime"), s.openTime.getTimeString()},
        {QStringLiteral("closeTime"), s.closeTime.getTimeString()},
        {QStringLiteral("isDeviceRunning"), s.isDeviceRunning},
        {QStringLiteral("isNewDeviceType"), s.isNewDeviceType},
        {QStringLiteral("isHaveVersion"), s.isHaveVersion},
        {QStringLiteral("versions"), QStringLiteral("%1.%2/%3.%4")
                                         .arg(s.baseVersion0)
                                         .arg(s.baseVersion1)
                                         .arg(s.coreVersion0)
                                         .arg(s.coreVersion1)},
    };
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills a table,
// and the slot of the same name without the suffix then runs once per row, so the two names and
// the column names passed to QFETCH have to stay in step.
class TestDeviceStatus : public QObject
{
    Q_OBJECT
private slots:
    void freshRecord();
    void decoding_data();
    void decoding();
    void neverReadsPastTheEnd_data();
    void neverReadsPastTheEnd();
    void storageText();
    void time_data();
    void time();
    void timeFromParts();
};

void TestDeviceStatus::freshRecord()
{
    const DeviceStatus s;
    // The whole map is compared here, not a selection, so a key added to fields() needs its fresh
    // value in this list too. The other tests lean on these values: a field that cannot be decoded
    // is expected to keep them, for example -1 for playingIndex and 512 for resolution.
    QCOMPARE(fields(s), (QVariantMap{
                            {QStringLiteral("isRunning"), false},       {QStringLiteral("isNewDevice"), false},
                            {QStringLiteral("isAutoStart"), false},     {QStringLiteral("isBlueTooth"), false},
                            {QStringLiteral("isBreathLight"), false},   {QStringLiteral("isTimerOpen"), false},
                            {QStringLiteral("extraFuncLength"), 0LL},   {QStringLiteral("lightNum"), 0LL},
                            {QStringLiteral("angleNum"), 0LL},          {QStringLiteral("volumeNum"), 0LL},
                            {QStringLiteral("playingIndex"), -1LL},     {QStringLiteral("resolution"), 512LL},
                            {QStringLiteral("SDCapacity"), "4096M"},    {QStringLiteral("openTime"), "00:00:00"},
                            {QStringLiteral("closeTime"), "00:00:00"},
                            {QStringLiteral("isDeviceRunning"), false}, {QStringLiteral("isNewDeviceType"), false},
                            {QStringLiteral("isHaveVersion"), false},   {QStringLiteral("versions"), "0.0/0.0"},
                        }));
}

void TestDeviceStatus::decoding_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QVariantMap>("expect"); // only the fields the row is about

    // The rows below share this record and patch single bytes of it as {offset, value}, so a row's
    // result differs from the first row's through those bytes alone.
    const QByteArray base = statusRecord46();
    QTest::newRow("newer device, 46 bytes")
        << base << QVariantMap{{"isRunning", true},       {"isNewDevice", true},     {"extraFuncLength", 10LL},
                               {"lightNum", 128LL},       {"playingIndex", 0LL},     {"resolution", 512LL},
                               {"isTimerOpen", false},    {"SDCapacity", "4096M"},   {"openTime", "08:00:00"},
                               {"closeTime", "22:00:00"}, {"angleNum", 0LL},         {"volumeNum", 3LL},
                               {"isBreathLight", true},   {"isBlueTooth", true},     {"isAutoStart", false},
                               {"isDeviceRunning", true}, {"isNewDeviceType", true}, {"isHaveVersion", true},
                               {"versions", "1.2/3.4"}};
    // 42 bytes end with offset 41, the last switch, so everything before the versions at offsets
    // 42 to 45 is still decoded.
    QTest::newRow("42 bytes decode the same, without versions")
        << base.left(42) << QVariantMap{{"isNewDevice", true}, {"isBlueTooth", true}, {"volumeNum", 3LL},
                                        {"isNewDeviceType", true}, {"isHaveVersion", false}, {"versions", "0.0/0.0"}};
    // One version byte is missing. The three that are present must not be used: all four numbers
    // stay 0.
    QTest::newRow("45 bytes: no versions") << base.left(45) << QVariantMap{{"isHaveVersion", false}, {"versions", "0.0/0.0"}};
    // The size is eight bytes at offsets 10 to 17, high byte first: 0x3b9aca00 is 1000000000.
    // Divided by 1048576 that is 953.67, and the fraction is dropped, not rounded, which gives
    // "953M".
    QTest::newRow("storage 1000000000 bytes")
        << patched(base, {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0x3b}, {15, 0x9a}, {16, 0xca}, {17, 0}})
        << QVariantMap{{"SDCapacity", "953M"}};
    // This switch is inverted: 1 in byte 39 means off, while the 7 of the next row means on.
    QTest::newRow("breath lamp byte 1 = off") << patched(base, {{39, 1}}) << QVariantMap{{"isBreathLight", false}};
    QTest::newRow("breath lamp byte 7 = on") << patched(base, {{39, 7}}) << QVariantMap{{"isBreathLight", true}};
    // Byte 4 decides how later bytes are treated. With 6 the switches count, so a 1 in byte 41
    // turns isAutoStart on.
    QTest::newRow("generation 6 is newer") << patched(base, {{4, 6}, {41, 1}}) << QVariantMap{{"isNewDevice", true}, {"isAutoStart", true}};
    // The same 1 in byte 41 has no effect when byte 4 is 2. The two flags part here: isNewDevice
    // is false, isNewDeviceType is true, and the versions follow the second.
    QTest::newRow("generation 2: newer, switches ignored, versions read")
        << patched(base, {{4, 2}, {39, 0}, {40, 1}, {41, 1}})
        << QVariantMap{{"isNewDevice", false}, {"extraFuncLength", 2LL}, {"isBreathLight", false},
                       {"isBlueTooth", false}, {"isAutoStart", false}, {"isNewDeviceType", true},
                       {"isHaveVersion", true}, {"versions", "1.2/3.4"}};
    // The four bytes are present, so it is byte 4 and not the record's length that keeps the
    // versions at 0.
    QTest::newRow("generation 1: bytes 42..45 are no versions")
        << patched(base, {{4, 1}}) << QVariantMap{{"isNewDeviceType", false}, {"isHaveVersion", false}, {"versions", "0.0/0.0"}};
    QTest::newRow("generation 0: switches ignored")
        << patched(base, {{4, 0}}) << QVariantMap{{"isNewDevice", false}, {"isBreathLight", false}, {"isBlueTooth", false},
                                                  {"isNewDeviceType", false}};
    // isRunning does not accept a 2 in byte 3, isDeviceRunning does; the next row shows that 0
    // clears both.
    QTest::newRow("display byte 2: running, but not isRunning")
        << patched(base, {{3, 2}}) << QVariantMap{{"isRunning", false}, {"isDeviceRunning", true}};
    QTest::newRow("display byte 0") << patched(base, {{3, 0}}) << QVariantMap{{"isRunning", false}, {"isDeviceRunning", false}};
    // The two bytes form a signed 16-bit number, so FF FF becomes -1, the same value a fresh
    // record has for playingIndex.
    QTest::newRow("playing row FF FF") << patched(base, {{6, 0xff}, {7, 0xff}}) << QVariantMap{{"playingIndex", -1LL}};
    // High byte first: 1 * 256 + 2 = 258. The reverse order would give 513.
    QTest::newRow("playing row 01 02") << patched(base, {{6, 1}, {7, 2}}) << QVariantMap{{"playingIndex", 258LL}};
    QTest::newRow("angle 01 2C") << patched(base, {{36, 1}, {37, 0x2c}}) << QVariantMap{{"angleNum", 300LL}};
    // Neither 0 nor 2 gives 512, so the flag is not a plain zero or non-zero test.
    QTest::newRow("resolution flag 0") << patched(base, {{8, 0}}) << QVariantMap{{"resolution", 256LL}};
    QTest::newRow("resolution flag 2") << patched(base, {{8, 2}}) << QVariantMap{{"resolution", 256LL}};
    // Both single-byte values lie above 127 and must stay positive: read as signed bytes, 255
    // would be -1 and 200 would be -56.
    QTest::newRow("timer on, brightness 255, volume 200")
        << patched(base, {{9, 1}, {5, 255}, {38, 200}})
        << QVariantMap{{"isTimerOpen", true}, {"lightNum", 255LL}, {"volumeNum", 200LL}};
    // Bytes 18 and 19 hold the lengths of the two time texts. A 4 in either one drops both times,
    // even the one whose own length is fine; 5 is still accepted.
    QTest::newRow("L1 = 4: no times") << patched(base, {{18, 4}}) << QVariantMap{{"openTime", "00:00:00"}, {"closeTime", "00:00:00"}};
    QTest::newRow("L2 = 4: no times") << patched(base, {{19, 4}}) << QVariantMap{{"openTime", "00:00:00"}, {"closeTime", "00:00:00"}};
    // L1 = L2 = 5 cuts "08:00" and ":0022" (an empty hour, a long minute kept as it is).
    QTest::newRow("L1 = L2 = 5") << patched(base, {{18, 5}, {19, 5}}) << QVariantMap{{"openTime", "08:00:00"}, {"closeTime", "00:0022:00"}};
}

void TestDeviceStatus::decoding()
{
    QFETCH(QByteArray, record);
    QFETCH(QVariantMap, expect);
    // Has to exist before the decoding call, because the line checked at the end is logged during
    // that call.
    LogCapture log;
    const QVariantMap got = fields(DeviceStatus::initWithData(record));
    for (auto it = expect.cbegin(); it != expect.cend(); ++it) {
        // A misspelt key in a row fails here with its name, instead of showing up below as an
        // unexplained empty value.
        QVERIFY2(got.contains(it.key()), qPrintable(it.key()));
        // Compared as text, so the integer type a field has in DeviceStatus need not match the LL
        // literals of the table.
        QCOMPARE(got.value(it.key()).toString(), it.value().toString());
    }
    // The record goes to the log as the system shows a byte buffer.
    QVERIFY(!log.lines().isEmpty());
    // These are bytes 0 to 2 in hex. No row patches them, and a new row that did would fail here.
    QVERIFY(log.lines().first().startsWith(QLatin1String("<35a40a")));
}

void TestDeviceStatus::neverReadsPastTheEnd_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QVariantMap>("expect");
    // The sanitizer build catches any read past the end; the fields that are missing stay fresh.
    QTest::newRow("10 bytes") << statusRecord46().left(10) << QVariantMap{{"isRunning", true}, {"SDCapacity", "4096M"}, {"volumeNum", 0LL}};
    // Byte 3 is already missing, so isRunning keeps its fresh false.
    QTest::newRow("3 bytes") << statusRecord46().left(3) << QVariantMap{{"isRunning", false}, {"playingIndex", -1LL}};
    // Lengths of 200 point far beyond the 46 bytes. The times are skipped, yet volumeNum is still
    // read from its fixed offset 38, which does not move with the lengths.
    QTest::newRow("times past the end") << patched(statusRecord46(), {{18, 200}, {19, 200}})
                                        << QVariantMap{{"openTime", "00:00:00"}, {"volumeNum", 3LL}};
}

void TestDeviceStatus::neverReadsPastTheEnd()
{
    QFETCH(QByteArray, record);
    QFETCH(QVariantMap, expect);
    // A copy with exactly its own size, so that a read past the end leaves the buffer.
    const QByteArray exact(record.constData(), record.size());
    const QVariantMap got = fields(DeviceStatus::initWithData(exact));
    for (auto it = expect.cbegin(); it != expect.cend(); ++it)
        QCOMPARE(got.value(it.key()).toString(), it.value().toString());
}

void TestDeviceStatus::storageText()
{
    // Takes the whole record and finds the size bytes itself, unlike byteArrayToLong, which gets
    // just the eight bytes.
    QCOMPARE(DeviceStatus::getStorageInfo(statusRecord46()), QStringLiteral("4096M"));
    // The 1 stands in the fourth of eight bytes, which makes 2^32, too large for 32 bits. The cast
    // comes before the shift because shifting a 32-bit int by 32 is undefined. Divided by 1048576
    // this value is the 4096 of "4096M".
    QCOMPARE(DeviceStatus::byteArrayToLong(QByteArray::fromHex("0000000100000000")), qint64(1) << 32);
    QCOMPARE(DeviceStatus::ByteArrayToShort(0xff, 0xff), qint16(-1));
    QCOMPARE(DeviceStatus::ByteArrayToShort(0x01, 0x2c), qint16(300));
}

// Each row gives the input, the normalised text and its six digits. Short parts are padded on the
// left, and missing or empty ones become "00".
void TestDeviceStatus::time_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QStringList>("digits");
    QTest::newRow("07:30:00") << "07:30:00" << "07:30:00" << QStringList{"0", "7", "3", "0", "0", "0"};
    QTest::newRow("one-character parts") << "7:5:0" << "07:05:00" << QStringList{"0", "7", "0", "5", "0", "0"};
    QTest::newRow("missing second") << "07:30" << "07:30:00" << QStringList{"0", "7", "3", "0", "0", "0"};
    QTest::newRow("empty middle part") << "07::09" << "07:00:09" << QStringList{"0", "7", "0", "0", "0", "9"};
    QTest::newRow("empty text") << "" << "00:00:00" << QStringList{"0", "0", "0", "0", "0", "0"};
    QTest::newRow("a fourth part is ignored") << "12:34:56:78" << "12:34:56" << QStringList{"1", "2", "3", "4", "5", "6"};
}

void TestDeviceStatus::time()
{
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QFETCH(QStringList, digits);
    const Time t = Time::initWithString(text);
    QCOMPARE(t.getTimeString(), normal);
    QCOMPARE(t.getTime(), digits);
    // The hour, minute and second are expected to be consecutive pairs of the same six digits.
    QCOMPARE(t.getHour(), digits.mid(0, 2));
    QCOMPARE(t.getMinute(), digits.mid(2, 2));
    QCOMPARE(t.getSecond(), digits.mid(4, 2));
}

void TestDeviceStatus::timeFromParts()
{
    // Kept as given; the digit lists never index past a short field.
    const Time t = Time::initWithHour(QStringLiteral("7"), QStringLiteral("30"), QString());
    // No padding happens on this path, unlike initWithString: the empty second leaves the text
    // ending in a colon. The digit list is still padded, "7" to "0", "7" and the empty part to
    // "0", "0".
    QCOMPARE(t.getTimeString(), QStringLiteral("7:30:"));
    QCOMPARE(t.getTime(), (QStringList{"0", "7", "3", "0", "0", "0"}));
    QCOMPARE(Time().getTimeString(), QStringLiteral("00:00:00"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceStatus)
#include "tst_devicestatus.moc"
