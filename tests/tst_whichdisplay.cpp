// Which display the window is connected to: the header's text and the connect screen's
// "Connected to NAME at ADDRESS" as a table, and the record the connect attempt fills once it has
// connected, both ways (the name as the display gives it, not lowercased).
#include "discovery/connectattempt.h"
#include "platform/localize.h"
#include "support/controlharness.h"
#include "support/fakewifi.h"

#include <QTest>

// Checks what the program says about the display it is connected to, in two ways. A table feeds
// hand-built DisplayIdentity values to the functions that make the texts, and a live run lets a
// ConnectAttempt connect to the harness's simulated display, then compares the identity it
// recorded with one made by the same helper. The expected texts are English, so the locale
// installed before the first test has to be in force whenever a row is compared.
Q_DECLARE_METATYPE(DisplayIdentity)

namespace {

DisplayIdentity identity(const QString &name, const QString &address, quint16 port, bool accessPoint)
{
    DisplayIdentity d;
    d.name = name;
    d.address = address;
    d.port = port;
    d.accessPoint = accessPoint;
    return d;
}

} // namespace

class TestWhichDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localize::install(QLocale(QLocale::English)); }
    void texts_data();
    void texts();
    void afterConnecting_data();
    void afterConnecting();
};

void TestWhichDisplay::texts_data()
{
    QTest::addColumn<DisplayIdentity>("display");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("connected");
    QTest::newRow("its own access point") << identity("Display_65z_0001", "192.168.2.1", 8000, true)
                                          << "Display_65z_0001 at 192.168.2.1, through its own access point"
                                          << "Connected to Display_65z_0001 at 192.168.2.1";
    QTest::newRow("a shared network") << identity("Shop_100s_7", "192.168.1.23", 8000, false)
                                      << "Shop_100s_7 at 192.168.1.23, on a shared network"
                                      << "Connected to Shop_100s_7 at 192.168.1.23";
    // With an empty name the display itself becomes the subject of both texts. Port 40123 is
    // appended to the address, while the rows on port 8000 show the address alone.
    QTest::newRow("no name, another port")
        << identity("", "127.0.0.1", 40123, true) << "The display at 127.0.0.1:40123, through its own access point"
        << "Connected to the display at 127.0.0.1:40123";
    // Names come from outside: a control character shows as its escape, never as a line break.
    QTest::newRow("a name with a control character")
        << identity("a\tb %1", "192.168.1.5", 8000, false) << "a\\tb %1 at 192.168.1.5, on a shared network"
        << "Connected to a\\tb %1 at 192.168.1.5";
}

void TestWhichDisplay::texts()
{
    QFETCH(DisplayIdentity, display);
    QFETCH(QString, header);
    QFETCH(QString, connected);
    // The name "a\tb %1" also shows that a place marker inside a name comes through literally and
    // is not filled with the address.
    QCOMPARE(display.headerText(), header);
    QCOMPARE(display.connectedText(), connected);
    Localize::install(QLocale(QLocale::Chinese, QLocale::China));
    const QString zh = display.headerText() + display.connectedText();
    // English is put back before the check, because a failing QVERIFY2 returns at once and would
    // leave the later rows in Chinese.
    Localize::install(QLocale(QLocale::English));
    QVERIFY2(!zh.contains(QLatin1String("txt_")), qPrintable(zh));
}

void TestWhichDisplay::afterConnecting_data()
{
    QTest::addColumn<bool>("accessPoint");
    QTest::addColumn<QString>("name");
    QTest::newRow("its own access point") << true << "Display_65Z_0001";
    QTest::newRow("a shared network") << false << "Shop_65z_01";
}

void TestWhichDisplay::afterConnecting()
{
    QFETCH(bool, accessPoint);
    QFETCH(QString, name);
    FakeWifiInstalled wifi(QStringLiteral("Display_65Z_0001"));
    ControlHarness h;
    if (!accessPoint)
        h.config.password = QStringLiteral("12345678");
    QVERIFY(h.start());
    ConnectAttempt attempt(h.client);
    // Both callbacks are in place before start(), so the attempt misses no event that the harness
    // passes on.
    h.atReport = [&] { return attempt.isTrying(); };
    h.onReaction = [&](qint64 event, bool trying) { attempt.handleEvent(event, trying); };
    connect(&attempt, &ConnectAttempt::passwordNeeded, this,
            [&] { attempt.submitPassword(QStringLiteral("12345678")); });
    bool connected = false;
    // Another ending leaves the flag false, so the wait below then runs its full 5 s and fails.
    connect(&attempt, &ConnectAttempt::ended, this,
            [&](ConnectAttempt::Ending e) { connected = e == ConnectAttempt::Ending::Connected; });
    // On the shared network the attempt is told which display to join before it starts; the
    // access-point row selects none and expects the name given to FakeWifiInstalled.
    if (!accessPoint)
        QCOMPARE(attempt.selectFound(SSDPInfo(QStringLiteral("Shop_65z_01"), QStringLiteral("127.0.0.1")), false),
                 ConnectAttempt::Refusal::None);
    QCOMPARE(attempt.start(accessPoint ? ConnectAttempt::Way::AccessPoint : ConnectAttempt::Way::SharedNetwork),
             ConnectAttempt::Refusal::None);
    QVERIFY(QTest::qWaitFor([&] { return connected; }, 5000));
    // The model's table keeps the name lowercased; the header shows it as the display gives it.
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceName, name.toLower());
    // The port is read from the running simulation. In the first row the record must hold
    // Display_65Z_0001 although deviceInfo holds display_65z_0001.
    QCOMPARE(attempt.display(), identity(name, QStringLiteral("127.0.0.1"), h.sim->port(), accessPoint));
}

QTEST_GUILESS_MAIN(TestWhichDisplay)
#include "tst_whichdisplay.moc"
