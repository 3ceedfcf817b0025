// The control channel's bytes: frames against literal bytes, the two lookup tables, the reply
// check, the readers of the status record, the list head and the list body, and the password reply.
#include "control/controlframes.h"
#include "control/controltype.h"
#include "control/devicelimits.h"
#include "support/statusrecords.h"

#include <QTest>

// Checks the bytes the control channel sends and the readers of what comes back, without a socket:
// each test hands literal input to a ControlFrames function and compares the result with literal
// bytes or fields. Qt runs a function ending in _data first, then the test of the same name once
// for every row it added, so the column names and types of the two must agree. Frames sent start
// with a length byte and then 35 a4; replies start with 35 a4 directly. The three parser tests
// read one Parse result: its outcome, the bytes consumed and the bytes missing.
class TestControlFrames : public QObject
{
    Q_OBJECT
private slots:
    void lookupTables_data();
    void lookupTables();
    void commandFrame_data();
    void commandFrame();
    void networkSwitchFrame_data();
    void networkSwitchFrame();
    void timerFrame_data();
    void timerFrame();
    void passwordFrame();
    void replyCheck_data();
    void replyCheck();
    void statusRecordReader_data();
    void statusRecordReader();
    void listHead_data();
    void listHead();
    void listBody_data();
    void listBody();
    void passwordReply_data();
    void passwordReply();
};

// Rows pair a control type with its order byte and the event reported on success. An order of 0 is
// what a type outside the table gives, but ListData and Password have it too, so it doesn't tell a
// known type from an unknown one; an event of -1 means none.
void TestControlFrames::lookupTables_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<int>("order");
    QTest::addColumn<qint64>("event");
    const struct
    {
        qint64 type;
        int order;
        qint64 event;
    } rows[] = {
        {OpenDevice, 0x01, DeviceOpened},    {CloseDevice, 0x02, DeviceClosed},   {ContinuePlay, 0x07, PlayContinued},
        {GetList, 0x0B, ListUpdated},        {GetStatus, 0x0A, StatusReceived},   {DeleteItem, 0x04, ItemDeleted},
        {PausePlay, 0x06, PlayPaused},       {PlayIndex, 0x08, PlayStarted},      {ClearList, 0x05, ListCleared},
        {ListData, 0x00, ListUpdated},       {Password, 0x00, -1},                {Ap2Sta, 0x12, Ap2StaDone},
        {Sta2Ap, 0x18, Sta2ApDone},          {SetAutoStart, 0x17, AutoStartSet},  {SetBlueTooth, 0x16, BlueToothSet},
        {SetBreathLamp, 0x15, BreathLampSet}, {SetVolume, 0x14, VolumeSet},       {SetLight, 0x03, LightSet},
        {SetAngle, 0x11, AngleSet},          {OpenTimer, 0x0D, TimerOpened},      {CloseTimer, 0x0E, TimerClosed},
        // Outside 11..31.
        {10, 0, -1}, {32, 0, -1}, {-1, 0, -1}, {0, 0, -1}, {56, 0, -1},
    };
    for (const auto &r : rows) {
        // The name becomes the row's tag. Its first character is read without a null test, so
        // controlTypeName must return a string even for 10 or -1; where it is empty, the tag is
        // built from the number, such as "type 10".
        const char *name = controlTypeName(r.type);
        QTest::newRow(*name ? name : qPrintable(QStringLiteral("type %1").arg(r.type))) << r.type << r.order << r.event;
    }
}

void TestControlFrames::lookupTables()
{
    QFETCH(qint64, type);
    QFETCH(int, order);
    QFETCH(qint64, event);
    // Cast to int because the column is declared as int and QCOMPARE wants the same type on both
    // sides.
    QCOMPARE(int(ControlFrames::getOrderFromType(type)), order);
    QCOMPARE(ControlFrames::getStatusFromControltype(type), event);
}

// A plain command is 6 bytes: a length of 05 that counts the bytes after itself, the header 35 a4,
// the order, and 16 bits of data with the high byte first. The spaces in the hex texts are skipped
// by fromHex.
void TestControlFrames::commandFrame_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<int>("data");
    QTest::addColumn<QByteArray>("bytes");
    //                                                                      len hdr   order data
    QTest::newRow("PlayIndex row 3") << qint64(PlayIndex) << 3 << QByteArray::fromHex("05 35a4 08 0003");
    // 300 is 1 * 256 + 44, so the data bytes are 01 2c; a swapped byte order would give 2c 01.
    QTest::newRow("SetAngle 300") << qint64(SetAngle) << 300 << QByteArray::fromHex("05 35a4 11 012c");
    QTest::newRow("CloseTimer") << qint64(CloseTimer) << 0 << QByteArray::fromHex("05 35a4 0e 0000");
    // Turning the lamp on is data 0, the reverse of SetBlueTooth below, where on is 1.
    QTest::newRow("SetBreathLamp lamp on") << qint64(SetBreathLamp) << 0 << QByteArray::fromHex("05 35a4 15 0000");
    QTest::newRow("SetBlueTooth on") << qint64(SetBlueTooth) << 1 << QByteArray::fromHex("05 35a4 16 0001");
    // 255 fits the low byte, but the high byte is still sent as 00: the data is 2 bytes wide for
    // every order.
    QTest::newRow("SetLight 255") << qint64(SetLight) << 255 << QByteArray::fromHex("05 35a4 03 00ff");
    // Negative data goes out in two's complement: -1 as a qint16 is ff ff.
    QTest::newRow("PlayIndex -1") << qint64(PlayIndex) << -1 << QByteArray::fromHex("05 35a4 08 ffff");
    QTest::newRow("Sta2Ap") << qint64(Sta2Ap) << 0 << QByteArray::fromHex("05 35a4 18 0000");
    // An unknown type isn't refused here. It still gives a full frame, with order 00 and the data
    // kept.
    QTest::newRow("type outside the table") << qint64(99) << 7 << QByteArray::fromHex("05 35a4 00 0007");
}

void TestControlFrames::commandFrame()
{
    QFETCH(qint64, type);
    QFETCH(int, data);
    QFETCH(QByteArray, bytes);
    // The column holds an int and the function gets a qint16, so a row's data must lie in
    // -32768..32767 or it would be narrowed before the frame is built.
    QCOMPARE(ControlFrames::commandFrame(type, qint16(data)), bytes);
}

// This frame carries a 6-byte front (whole length, 35 a4, order 12, name length, password length)
// and then both texts without a separator, so the two length bytes are what splits them. Unlike in
// a plain command, byte 0 counts itself.
void TestControlFrames::networkSwitchFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("bytes"); // null: refused

    // Byte 0 is the whole length: 6 + 3 + 8 = 17, not 16.
    QTest::newRow("3-byte name, 8-byte password")
        << "abc" << "12345678" << (QByteArray::fromHex("11 35a4 12 03 08") + "abc" + "12345678");
    // An empty password is allowed: its length byte is 00, nothing follows the name, and the whole
    // length is 6 + 3 + 0 = 9.
    QTest::newRow("empty password") << "abc" << "" << (QByteArray::fromHex("09 35a4 12 03 00") + "abc");
    // Counted in UTF-8 bytes: "café" is 5 bytes, "密码" 6.
    QTest::newRow("non-ASCII") << QStringLiteral("café") << QStringLiteral("密码")
                               << QByteArray::fromHex("11 35a4 12 05 06 636166c3a9 e5af86e7a081");
    // The largest frame that fits: 6 + 200 + 49 = 255, which is ff, the highest value byte 0 can
    // hold. c8 is 200 and 31 is 49.
    const QString n200(200, QLatin1Char('n'));
    QTest::newRow("249 bytes together") << n200 << QString(49, QLatin1Char('p'))
                                        << (QByteArray::fromHex("ff 35a4 12 c8 31") + n200.toLatin1()
                                            + QByteArray(49, 'p'));
    // One byte more makes 256, which would wrap to 0 in byte 0, so the frame is refused.
    QTest::newRow("250 bytes together") << n200 << QString(50, QLatin1Char('p')) << QByteArray();
    // 125 letters of 2 bytes each are 250 bytes: the limit applies to the encoded name, not to its
    // characters.
    QTest::newRow("250 bytes, non-ASCII") << QString(125, QChar(0xe9)) << "" << QByteArray();
}

void TestControlFrames::networkSwitchFrame()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QByteArray, bytes);
    const QByteArray frame = ControlFrames::networkSwitchFrame(name.toUtf8(), password.toUtf8());
    QCOMPARE(frame, bytes);
    // A null and an empty QByteArray compare equal, so the line above alone would let an empty
    // frame pass for a refused one.
    QCOMPARE(frame.isNull(), bytes.isNull());
}

// A timer frame has 7 bytes in front and then the three texts, 7 + 19 + 8 + 8 = 42 in all. Its
// first byte is 29, or 41, as it doesn't count itself.
void TestControlFrames::timerFrame_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QByteArray>("bytes"); // null: refused
    //                                                    41 hdr  order  19 8  8
    QTest::newRow("19, 8, 8") << "2024-05-06 07:08:09" << "08:00:00" << "22:30:00"
                              << (QByteArray::fromHex("29 35a4 0d 13 08 08") + "2024-05-06 07:08:09" + "08:00:00" + "22:30:00");
    // The length bytes are constants: texts of other lengths would make them lie.
    QTest::newRow("clock of 18") << "2024-05-06 7:08:09" << "08:00:00" << "22:30:00" << QByteArray();
    QTest::newRow("clock of 20") << "2024-05-06 07:08:09Z" << "08:00:00" << "22:30:00" << QByteArray();
    QTest::newRow("on time of 7") << "2024-05-06 07:08:09" << "8:00:00" << "22:30:00" << QByteArray();
    QTest::newRow("off time of 9") << "2024-05-06 07:08:09" << "08:00:00" << "22:30:000" << QByteArray();
    // Empty texts are refused like any other wrong length; they don't stand for a time left unset.
    QTest::newRow("empty texts") << "" << "" << "" << QByteArray();
    // Counted in UTF-8 bytes: 8 characters, 9 bytes.
    QTest::newRow("non-ASCII on time") << "2024-05-06 07:08:09" << QStringLiteral("08:00:0é") << "22:30:00"
                                       << QByteArray();
}

void TestControlFrames::timerFrame()
{
    QFETCH(QString, clock);
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(QByteArray, bytes);
    const QByteArray frame = ControlFrames::timerFrame(clock, on, off);
    QCOMPARE(frame, bytes);
    // Tells the refusal, a null array, from an empty frame, which QCOMPARE on the arrays can't do.
    QCOMPARE(frame.isNull(), bytes.isNull());
}

void TestControlFrames::passwordFrame()
{
    // Only the bytes typed: no length, no header. Non-ASCII gives more than 8 bytes.
    QCOMPARE(ControlFrames::passwordFrame(QStringLiteral("abcd1234")), QByteArray("abcd1234"));
    // Eight characters, two of them taking 2 bytes in UTF-8: 6 + 2 * 2 = 10. The frame isn't cut
    // or padded to 8.
    QCOMPARE(ControlFrames::passwordFrame(QStringLiteral("pässwörd")).size(), 10);
}

// A reply passes when it has at least 3 bytes, begins with 35 a4 and has the order of the type
// asked for as its third byte. What follows the third byte doesn't count.
void TestControlFrames::replyCheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("passes");
    QTest::newRow("PlayIndex, 35 A4 08") << QByteArray::fromHex("35a408") << qint64(PlayIndex) << true;
    QTest::newRow("PlayIndex, trailing bytes ignored") << QByteArray::fromHex("35a40800ff") << qint64(PlayIndex) << true;
    QTest::newRow("PlayIndex, 35 A4 09") << QByteArray::fromHex("35a409") << qint64(PlayIndex) << false;
    QTest::newRow("OpenDevice, 35 A4 01") << QByteArray::fromHex("35a401") << qint64(OpenDevice) << true;
    // 02 is the order of CloseDevice: a well-formed reply to another command must not pass as the
    // answer to this one.
    QTest::newRow("OpenDevice, 35 A4 02") << QByteArray::fromHex("35a402") << qint64(OpenDevice) << false;
    QTest::newRow("two bytes") << QByteArray::fromHex("35a4") << qint64(PlayIndex) << false;
    QTest::newRow("empty") << QByteArray() << qint64(PlayIndex) << false;
    QTest::newRow("first header byte wrong") << QByteArray::fromHex("36a408") << qint64(PlayIndex) << false;
    QTest::newRow("second header byte wrong") << QByteArray::fromHex("35a508") << qint64(PlayIndex) << false;
    // The answer to a password is plain text without a header, so the command check rejects it;
    // isPasswordAccepted reads that kind.
    QTest::newRow("password reply as a command reply") << QByteArray("1") << qint64(OpenDevice) << false;
}

void TestControlFrames::replyCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, type);
    QFETCH(bool, passes);
    QCOMPARE(ControlFrames::checkRecvData(reply, type), passes);
}

using Parse = ControlFrames::Parse;
// Makes the enum a type that QVariant can hold, which lets it be a column of the data tables and
// be fetched back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ControlFrames::Parse::Outcome)

void TestControlFrames::statusRecordReader_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Parse::Outcome>("outcome");
    QTest::addColumn<int>("consumed");
    // Counted up to the shortest record, 42 bytes: with 41 received 1 is missing, with none 42. It
    // stays 0 for a complete or an invalid record.
    QTest::addColumn<int>("missing");
    const QByteArray r = statusRecord46();
    QTest::newRow("46 bytes") << r << Parse::Complete << 46 << 0;
    QTest::newRow("42 bytes") << r.left(42) << Parse::Complete << 42 << 0;
    // The record has no length field of its own, so everything received is taken as part of it and
    // consumed is 48, not 46.
    QTest::newRow("trailing bytes belong to the record") << r + "xy" << Parse::Complete << 48 << 0;
    QTest::newRow("41 bytes") << r.left(41) << Parse::Incomplete << 0 << 1;
    QTest::newRow("first byte") << r.left(1) << Parse::Incomplete << 0 << 41;
    QTest::newRow("nothing") << QByteArray() << Parse::Incomplete << 0 << 42;
    // Time texts that end past the bytes received run into the fixed fields: no record.
    QTest::newRow("times run past the end") << patched(r, {{18, 20}, {19, 20}}) << Parse::Invalid << 0 << 0;
    // Bytes 18 and 19 hold the lengths of the two time texts, which start at byte 20: 20 + 13 + 13
    // = 46 just fits, while the row above gives 20 + 20 + 20 = 60 and is refused.
    QTest::newRow("times end at the last byte") << patched(r, {{18, 13}, {19, 13}}) << Parse::Complete << 46 << 0;
    // A second length of 200 would reach far past byte 46, yet with a first length of 4 the record
    // is still complete. A check on the sum of both lengths alone would wrongly refuse it.
    QTest::newRow("long L2 that is not read") << patched(r, {{18, 4}, {19, 200}}) << Parse::Complete << 46 << 0;
    // Bytes 0..2 are never examined.
    QTest::newRow("any first bytes") << patched(r, {{0, 0}, {1, 0}, {2, 0}}) << Parse::Complete << 46 << 0;
}

void TestControlFrames::statusRecordReader()
{
    QFETCH(QByteArray, received);
    QFETCH(Parse::Outcome, outcome);
    QFETCH(int, consumed);
    QFETCH(int, missing);
    // A copy of exactly its own size, so that a read past the end leaves the buffer.
    const QByteArray exact(received.constData(), received.size());
    const Parse p = ControlFrames::parseStatusRecord(exact);
    QCOMPARE(p.outcome, outcome);
    // The column is int, the field qsizetype; the cast gives QCOMPARE equal types.
    QCOMPARE(p.consumed, qsizetype(consumed));
    QCOMPARE(p.missing, qsizetype(missing));
}

// A list head is 7 bytes: 35 a4 0b and the length of the body in 4 bytes, high byte first, so 00
// 00 01 2c announces 300.
void TestControlFrames::listHead_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Parse::Outcome>("outcome");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("missing");
    QTest::newRow("empty list") << QByteArray::fromHex("35a40b 00000000") << Parse::Complete << qint64(0) << 0;
    QTest::newRow("300 bytes") << QByteArray::fromHex("35a40b 0000012c") << Parse::Complete << qint64(300) << 0;
    // The bound itself is still allowed: 0x00100000 is 1 << 20, or 1048576 bytes.
    QTest::newRow("the bound, 1 MiB") << QByteArray::fromHex("35a40b 00100000") << Parse::Complete << qint64(1 << 20) << 0;
    // Past the bound: no play-list is that long. The announced length is kept for the log.
    QTest::newRow("1 MiB + 1") << QByteArray::fromHex("35a40b 00100001") << Parse::Invalid << qint64((1 << 20) + 1) << 0;
    // The length has to be read as unsigned. As a signed 32-bit number this one would be negative
    // and slip under a test for too long.
    QTest::newRow("top bit set") << QByteArray::fromHex("35a40b 80000000") << Parse::Invalid << qint64(0x80000000) << 0;
    QTest::newRow("all bits set") << QByteArray::fromHex("35a40b ffffffff") << Parse::Invalid << qint64(0xffffffff) << 0;
    QTest::newRow("order byte of GetStatus") << QByteArray::fromHex("35a40a 00000005") << Parse::Invalid << qint64(0) << 0;
    QTest::newRow("header wrong") << QByteArray::fromHex("35a50b 00000005") << Parse::Invalid << qint64(0) << 0;
    // One wrong byte settles it: the answer is Invalid at once, not Incomplete with 6 missing, so
    // a caller doesn't wait for bytes that can't help.
    QTest::newRow("wrong from the first byte") << QByteArray::fromHex("00") << Parse::Invalid << qint64(0) << 0;
    QTest::newRow("six bytes") << QByteArray::fromHex("35a40b 000001") << Parse::Incomplete << qint64(0) << 1;
    QTest::newRow("nothing") << QByteArray() << Parse::Incomplete << qint64(0) << 7;
}

void TestControlFrames::listHead()
{
    QFETCH(QByteArray, received);
    QFETCH(Parse::Outcome, outcome);
    QFETCH(qint64, length);
    QFETCH(int, missing);
    const QByteArray exact(received.constData(), received.size());
    const Parse p = ControlFrames::parseListHead(exact);
    QCOMPARE(p.outcome, outcome);
    QCOMPARE(p.bodyLength, length);
    QCOMPARE(p.missing, qsizetype(missing));
    // The head is consumed only when complete. In the other cases nothing is taken, so the caller
    // still holds the bytes it had.
    QCOMPARE(p.consumed, qsizetype(outcome == Parse::Complete ? 7 : 0));
}

void TestControlFrames::listBody_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<Parse::Outcome>("outcome");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("missing");
    QTest::newRow("exactly") << QByteArray("a,1M,1,\r\n") << qint64(9) << Parse::Complete << 9 << 0;
    // Bytes past the announced 300 aren't the list's: 300 are consumed and 10 stay for the next
    // read.
    QTest::newRow("more than announced") << QByteArray(310, 'x') << qint64(300) << Parse::Complete << 300 << 0;
    // A part of a body isn't handed over: consumed stays 0 and 300 - 100 = 200 are missing.
    QTest::newRow("short") << QByteArray(100, 'x') << qint64(300) << Parse::Incomplete << 0 << 200;
    // The announced length is judged before any byte of the body has come, so an impossible one
    // isn't waited for.
    QTest::newRow("over the bound") << QByteArray() << DeviceLimits::kMaxListBodyBytes + 1 << Parse::Invalid << 0 << 0;
    QTest::newRow("negative") << QByteArray() << qint64(-1) << Parse::Invalid << 0 << 0;
}

void TestControlFrames::listBody()
{
    QFETCH(QByteArray, received);
    QFETCH(qint64, announced);
    QFETCH(Parse::Outcome, outcome);
    QFETCH(int, consumed);
    QFETCH(int, missing);
    const Parse p = ControlFrames::parseListBody(received, announced);
    QCOMPARE(p.outcome, outcome);
    QCOMPARE(p.consumed, qsizetype(consumed));
    QCOMPARE(p.missing, qsizetype(missing));
}

// The device accepts with the character 1, which is byte 31 in hex. The first byte decides and
// later ones are ignored; a byte of value 01 or no reply at all isn't an acceptance.
void TestControlFrames::passwordReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("1 and more") << QByteArray("1\r\nok") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("binary 1") << QByteArray::fromHex("01") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestControlFrames::passwordReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QCOMPARE(ControlFrames::isPasswordAccepted(reply), accepted);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestControlFrames)
#include "tst_controlframes.moc"
