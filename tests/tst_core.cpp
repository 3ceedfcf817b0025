// Shared state and its helpers, the registered defaults, the model table and the dialog seam.
#include "core/byteorder.h"
#include "core/deviceinfo.h"
#include "core/utils.h"
#include "platform/documents.h"
#include "platform/mainqueue.h"
#include "platform/userdefaults.h"
#include "support/scripteddialogpresenter.h"

#include <QFile>
#include <QTest>

// Checks the byte-order helpers, the shared Utils object, the stored settings, the lookup of
// display settings by device name, and the queue that dialogs hold while they are open. Qt Test
// runs the slots in the order declared, and a slot with a matching _data slot runs once per row of
// its table. Much of the state is process-wide: the Utils instance, the standard UserDefaults and
// the main queue outlive each slot, so a test sets up the values it relies on. A presenter handed
// to Utils is a local of its test and is detached again at the end. The run needs
// VELTRANE_DOCUMENTS set, since one test fails without it.
class TestCore : public QObject
{
    Q_OBJECT
private slots:
    void byteHelpers();
    void byteOrder_data();
    void byteOrder();
    void sizeText_data();
    void sizeText();
    void initDefault();
    void saveFileList();
    void documentsFollowEnvironment();
    void registeredDefaults();
    void modelTable_data();
    void modelTable();
    void dialogDefaultsAndActions();
    void mainQueueContextAndHold();
};

void TestCore::byteHelpers()
{
    // The high byte comes first: 300 is 1 * 256 + 44, hence 01 2c.
    QCOMPARE(Utils::shortToByteArray(300), QByteArray::fromHex("012c"));
    QCOMPARE(Utils::shortToByteArray(-1), QByteArray::fromHex("ffff"));
    QCOMPARE(Utils::byteArrayToInt(QByteArray::fromHex("00000100")), 256);
    // The top bit is the sign, so these four bytes read as -2147483648 and not as a positive
    // number.
    QCOMPARE(Utils::byteArrayToInt(QByteArray::fromHex("80000000")), qint32(0x80000000));
    QCOMPARE(Utils::byteArrayToLong(QByteArray::fromHex("0000000100000000")), qint64(1) << 32);
    // Results never share a buffer.
    QByteArray a = Utils::shortToByteArray(1);
    const QByteArray b = Utils::shortToByteArray(2);
    // Written only after b exists, so that a buffer common to both would show the change in b.
    a[0] = 'x';
    QCOMPARE(b, QByteArray::fromHex("0002"));
}

// The expected value is 0 wherever fewer bytes remain from the offset than the type is wide. Each
// width is judged on its own, so one row can mix real values with zeros.
void TestCore::byteOrder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("big16");
    QTest::addColumn<qint64>("big32");
    QTest::addColumn<qint64>("big64");
    QTest::addColumn<qint64>("little32");
    const QByteArray eight = QByteArray::fromHex("0102030405060708");
    QTest::newRow("at 0") << eight << 0 << qint64(0x0102) << qint64(0x01020304) << qint64(0x0102030405060708)
                          << qint64(0x04030201);
    // Bytes 05 06 07 08 remain: enough for the 16-bit and 32-bit reads, while the 64-bit read
    // gives 0. Little-endian takes the same four bytes backwards, 0x08070605.
    QTest::newRow("at 4: only 4 bytes left") << eight << 4 << qint64(0x0506) << qint64(0x05060708) << qint64(0)
                                             << qint64(0x08070605);
    QTest::newRow("at 7: one byte left") << eight << 7 << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // Size minus offset is -1 here. A bounds check done in unsigned arithmetic would wrap to a
    // huge count and let the read through.
    QTest::newRow("past the end") << eight << 9 << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("negative offset") << eight << -1 << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // All bits set tells sign extension from zero extension: a 16-bit read must widen to -1, not
    // to 65535.
    QTest::newRow("sign bits") << QByteArray::fromHex("ffffffffffffffff") << 0 << qint64(-1) << qint64(-1) << qint64(-1)
                               << qint64(-1);
    QTest::newRow("empty") << QByteArray() << 0 << qint64(0) << qint64(0) << qint64(0) << qint64(0);
}

void TestCore::byteOrder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(qint64, big16);
    QFETCH(qint64, big32);
    QFETCH(qint64, big64);
    QFETCH(qint64, little32);
    // A copy of exactly its own size, so that a read past the end leaves the buffer.
    const QByteArray exact(bytes.constData(), bytes.size());
    QCOMPARE(qint64(ByteOrder::fromBigEndian<qint16>(exact, offset)), big16);
    QCOMPARE(qint64(ByteOrder::fromBigEndian<qint32>(exact, offset)), big32);
    QCOMPARE(ByteOrder::fromBigEndian<qint64>(exact, offset), big64);
    QCOMPARE(qint64(ByteOrder::fromLittleEndian<qint32>(exact, offset)), little32);
    // Encoding back is compared only where all eight bytes were there to read. At offset 4 the
    // 64-bit value is a 0 that stands for a short read and would not give the source bytes back.
    // The test for a negative offset is needed too: with -1 the difference is 9, which passes the
    // first condition.
    if (bytes.size() - offset >= 8 && offset >= 0) {
        QCOMPARE(ByteOrder::toBigEndian<qint64>(big64), exact.mid(offset, 8));
        QCOMPARE(ByteOrder::toLittleEndian<qint32>(qint32(little32)), exact.mid(offset, 4));
        // Starts with a byte in it, to show that appending keeps what is there: "x" becomes 78 01
        // 02 in the first row.
        QByteArray appended("x");
        ByteOrder::appendBigEndian<qint16>(appended, qint16(big16));
        QCOMPARE(appended, "x" + exact.mid(offset, 2));
    }
}

void TestCore::sizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("500") << qint64(500) << "500.00B";
    QTest::newRow("1023") << qint64(1023) << "1023.00B";
    QTest::newRow("1024") << qint64(1024) << "1.00K";
    QTest::newRow("1536") << qint64(1536) << "1.50K";
    // The unit is chosen from the size before rounding. One byte short of a mebibyte is still
    // shown in K, and 1023.999 rounds up to 1024.00 there.
    QTest::newRow("1048575") << qint64(1048575) << "1024.00K";
    QTest::newRow("1048576") << qint64(1048576) << "1.00M";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00G";
}

void TestCore::sizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(Utils::fileSizeToshow(size), text);
}

void TestCore::initDefault()
{
    Utils *u = Utils::shareInstance();
    QCOMPARE(Utils::shareInstance(), u);
    // Each value set here differs from the one InitDefault must leave, so a field it skipped would
    // show.
    u->playingIndex = 4;
    u->IsPause = false;
    u->IsDeviceRunning = true;
    u->ModeType = 1;
    u->deviceSearchList.append(SSDPInfo(QStringLiteral("a"), QStringLiteral("b")));
    u->InitDefault();
    QVERIFY(u->fileListPath.endsWith(QLatin1String("/playlist.txt")));
    QCOMPARE(u->fileListPath, Documents::path() + QStringLiteral("/playlist.txt"));
    QCOMPARE(u->playingIndex, -1);
    QVERIFY(u->IsPause);
    QVERIFY(!u->IsDeviceRunning);
    QCOMPARE(u->ModeType, 0);
    QVERIFY(u->deviceSearchList.isEmpty());
    QCOMPARE(u->appName, QStringLiteral("Veltrane"));
    QCOMPARE(u->version, QStringLiteral("V1.4"));
}

void TestCore::saveFileList()
{
    Utils *u = Utils::shareInstance();
    // Sets fileListPath, the file that is read back below.
    u->InitDefault();
    QVERIFY(u->saveFileListToStorage("a.mp4,1.0M,1,\r\n"));
    // Saving nothing is a success and must empty the file; the line saved just before would remain
    // if the old content were kept.
    QVERIFY(u->saveFileListToStorage(QByteArray()));
    QFile f(u->fileListPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray());
}

void TestCore::documentsFollowEnvironment()
{
    const QByteArray dir = qgetenv("VELTRANE_DOCUMENTS");
    // Stops the test before the path comparisons, which mean nothing without the variable.
    QVERIFY2(!dir.isEmpty(), "the test runs with a Documents folder of its own");
    QCOMPARE(Documents::path(), QString::fromLocal8Bit(dir));
    QCOMPARE(Utils::shareInstance()->getDocumentPathWithFileName(QStringLiteral("out.mp4")),
             QString::fromLocal8Bit(dir) + QStringLiteral("/out.mp4"));
}

void TestCore::registeredDefaults()
{
    const auto defaults = UserDefaults::applicationDefaults();
    // The 17 pairs listed below and Device_Type, which is checked only for not being empty.
    QCOMPARE(defaults.size(), 18);
    const QList<QPair<QString, QString>> expected = {
        {"Address_IP", "192.168.2.1"}, {"Resolution", "512"},  {"Address_Port1", "8000"}, {"Address_Port2", "8001"},
        {"Address_Port3", "8002"},     {"ImageQuality", "40"}, {"FrameRate", "7"},        {"VolumeNum", "3"},
        {"LightNum", "5"},             {"AngleNum", "0"},      {"AutoStart", "0"},        {"BlueTooth", "1"},
        {"BreathLamp", "1"},           {"SwitchTimer", "0"},   {"OpenTime", "00:00:00"},  {"CloseTime", "00:00:00"},
        {"IsApMode", "0"},
    };
    for (const auto &[key, value] : expected)
        QCOMPARE(defaults.value(key).toString(), value);
    QVERIFY(!defaults.value(QStringLiteral("Device_Type")).toString().isEmpty());

    // Registering supplies values for keys that hold none, and never overwrites a stored one.
    UserDefaults &d = UserDefaults::standard();
    // A stored value from earlier would hide the registered one, so the key is cleared first.
    d.removeObjectForKey(QStringLiteral("LightNum"));
    d.registerApplicationDefaults();
    QCOMPARE(d.stringForKey(QStringLiteral("LightNum")), QStringLiteral("5"));
    d.setObject(QStringLiteral("9"), QStringLiteral("LightNum"));
    d.registerApplicationDefaults();
    QCOMPARE(d.stringForKey(QStringLiteral("LightNum")), QStringLiteral("9"));
    // Removing the stored 9 uncovers the registered 5 again, with no further registration.
    d.removeObjectForKey(QStringLiteral("LightNum"));
    QCOMPARE(d.stringForKey(QStringLiteral("LightNum")), QStringLiteral("5"));
}

void TestCore::modelTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lowered");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("ip");
    QTest::newRow("65h") << "Dev_65H_01" << "dev_65h_01" << "720" << "2M" << "192.168.2.1";
    QTest::newRow("50z") << "x_50z" << "x_50z" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("65z") << "x_65z_9" << "x_65z_9" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("65s") << "x_65s" << "x_65s" << "720" << "1.5M" << "192.168.2.1";
    QTest::newRow("100z") << "x_100z" << "x_100z" << "768" << "1.5M" << "192.168.0.1";
    // This code is found inside a longer second part, unlike 100z, which the "near miss" row shows
    // must match whole.
    QTest::newRow("1m768 contained") << "x_a1m768b" << "x_a1m768b" << "768" << "1.5M" << "192.168.0.1";
    QTest::newRow("100s") << "x_100s" << "x_100s" << "1024" << "1.5M" << "192.168.0.1";
    QTest::newRow("1m1024") << "x_1m1024" << "x_1m1024" << "1024" << "1.5M" << "192.168.0.1";
    QTest::newRow("100h") << "x_100h_2" << "x_100h_2" << "1024" << "1.5M" << "192.168.43.1";
    QTest::newRow("no underscore") << "display" << "display" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("empty second") << "x__65z" << "x__65z" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("code first") << "65z_x" << "65z_x" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("near miss") << "x_100z1" << "x_100z1" << "512" << "1.5M" << "192.168.2.1";
    QTest::newRow("no name") << QString() << QString() << "512" << "1.5M" << "192.168.2.1";
}

void TestCore::modelTable()
{
    QFETCH(QString, name);
    QFETCH(QString, lowered);
    QFETCH(QString, resolution);
    QFETCH(QString, rate);
    QFETCH(QString, ip);
    Utils *u = Utils::shareInstance();
    // The same shared object serves each row, so a fallback row also shows that the previous
    // device's values are overwritten: "no underscore" comes right after a row that left 1024 and
    // 192.168.43.1.
    u->initIPAndResolutionWithName(name);
    QCOMPARE(u->deviceInfo.deviceName, lowered);
    // QString compares a null string equal to an empty one, so the comparison above cannot tell
    // them apart; a null name has to stay null.
    QCOMPARE(u->deviceInfo.deviceName.isNull(), name.isNull());
    QCOMPARE(u->deviceInfo.deviceResolution, resolution);
    QCOMPARE(u->deviceInfo.deviceRate, rate);
    QCOMPARE(u->deviceInfo.deviceIP, ip);
}

void TestCore::dialogDefaultsAndActions()
{
    Utils *u = Utils::shareInstance();
    ScriptedDialogPresenter presenter;
    u->setDialogPresenter(&presenter);

    // No actions: OK closes it and clears the dialog.
    u->showDialogWithType(InfoDialog, QStringLiteral("hello"));
    QCOMPARE(presenter.shown().size(), 1);
    QCOMPARE(presenter.shown().at(0).type, qint64(InfoDialog));
    QVERIFY(!u->dialogWC);

    // The caller's Cancel action runs on Cancel; an input dialog's OK action gets the text typed.
    QString seen;
    bool cancelled = false;
    // One answer per dialog, used in order: OK with the text for the input dialog, then Cancel for
    // the next one.
    presenter.script({{DialogPresenter::Button::OK, QStringLiteral("12345678")},
                      {DialogPresenter::Button::Cancel, QString()}});
    u->showDialogWithType(InputDialog, QStringLiteral("password"), [&](const QString &typed) { seen = typed; }, {});
    QCOMPARE(seen, QStringLiteral("12345678"));
    u->showDialogWithType(EnsureDialog, QStringLiteral("sure?"), [] {}, [&] { cancelled = true; });
    QVERIFY(cancelled);
    // The presenter is a local, so Utils must let go of its address before the function returns.
    u->setDialogPresenter(nullptr);
}

void TestCore::mainQueueContextAndHold()
{
    QStringList ran;
    auto *gone = new QObject;
    QObject kept;
    MainQueue::post([&] { ran << QStringLiteral("plain"); });
    MainQueue::post([&] { ran << QStringLiteral("gone"); }, gone);
    MainQueue::postAfter(20, [&] { ran << QStringLiteral("gone later"); }, gone);
    MainQueue::post([&] { ran << QStringLiteral("kept"); }, &kept);
    // Due after the delayed one of the object that is gone: once it has run, that one would have too.
    MainQueue::postAfter(40, [&] { ran << QStringLiteral("kept later"); }, &kept);
    // No event loop has run since the posts, so both reactions bound to this object are still
    // waiting and must be dropped with it.
    delete gone;
    // Runs the event loop until the lists match or the time is up. The whole list is compared, so
    // a reaction of the deleted object would make it fail.
    QTRY_COMPARE(ran, QStringList({QStringLiteral("plain"), QStringLiteral("kept"), QStringLiteral("kept later")}));

    // A held queue keeps its reactions until the last hold is released, in their order.
    ran.clear();
    MainQueue::hold();
    // Holds are counted: after two of them, the first release below must still let nothing
    // through.
    MainQueue::hold();
    MainQueue::post([&] { ran << QStringLiteral("a"); });
    MainQueue::post([&] { ran << QStringLiteral("b"); });
    // Gives the event loop time to deliver; without it the list would be empty whether or not the
    // queue was held.
    QTest::qWait(20);
    QVERIFY(ran.isEmpty());
    MainQueue::release();
    QTest::qWait(20);
    QVERIFY(ran.isEmpty());
    MainQueue::release();
    QTRY_COMPARE(ran, QStringList({QStringLiteral("a"), QStringLiteral("b")}));

    // A dialog holds the queue while it is answered.
    ran.clear();
    // Answers OK, but first notes whether the queue is held and runs the event loop for a while,
    // so that a reaction already posted could slip in if it were not.
    class Peek : public DialogPresenter
    {
    public:
        bool heldWhileShown = false;
        Button present(ShownDialog &) override
        {
            heldWhileShown = MainQueue::isHeld();
            QTest::qWait(20);
            return Button::OK;
        }
    } peek;
    Utils::shareInstance()->setDialogPresenter(&peek);
    // Posted before the dialog opens, yet expected after its OK action. Without the hold it would
    // run during the wait inside present, and the order would be reversed.
    MainQueue::post([&] { ran << QStringLiteral("after"); });
    Utils::shareInstance()->showDialogWithType(InfoDialog, QStringLiteral("hi"), [&] { ran << QStringLiteral("ok"); });
    Utils::shareInstance()->setDialogPresenter(nullptr);
    QVERIFY(peek.heldWhileShown);
    QTRY_COMPARE(ran, QStringList({QStringLiteral("ok"), QStringLiteral("after")}));
}

// Supplies a QCoreApplication, whose event loop the queue tests need, without requiring a display.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
