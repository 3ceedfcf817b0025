// What the window remembers between runs: every value written by one run of the program and read
// by a later one (each run is a child process of this test with its own, fresh user defaults, in
// this test's settings folder), forgetting, stored values that a later version might write, and
// when the connect screen offers to reconnect at start.
#include "core/rememberedplaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The variable that turns this program into a child: run() sets it for the process it starts, and
// main() looks at it before any test exists.
const char *const kRole = "REMEMBERED_PLACES_ROLE";

// Puts a value on one line with its parts joined by '|', so that the parent can compare a child's
// output line by line. A null display prints "none".
QString describe(const LastDisplay &d)
{
    if (d.isNull())
        return QStringLiteral("none");
    // Whatever is not SharedNetwork prints as "ap".
    return QStringList{d.name, d.address,
                       d.way == LastDisplay::Way::SharedNetwork ? QStringLiteral("shared") : QStringLiteral("ap")}
        .join('|');
}

// Empty parts keep their place: a network that has only a UUID prints as "|only-a-uuid|", which is
// distinct from "none".
QString describe(const WifiNetwork &n)
{
    return n.isNull() ? QStringLiteral("none") : QStringList{n.id, n.uuid, n.ssid}.join('|');
}

// The child's part: one run of the program that stores or reads.
int child(const QString &role)
{
    if (role == QLatin1String("write")) {
        // The length is given because the data holds zero bytes; taken as a plain C string it
        // would end after the first four.
        RememberedPlaces::setWindowGeometry(QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\xff", 9));
        RememberedPlaces::setLastFolder(qEnvironmentVariable("PICKED_FILE"));
        RememberedPlaces::setFillMode(FillMode::Fit);
        RememberedPlaces::setLastDisplay(
            {QStringLiteral("Display_65z_0001"), QStringLiteral("192.168.2.1"), LastDisplay::Way::AccessPoint});
        RememberedPlaces::setNetworkBefore({QStringLiteral("Home Wi-Fi"),
                                            QStringLiteral("5b7d2f3e-8a3c-4a57-9a52-6a1f0c3e9d11"),
                                            QStringLiteral("Home ☕")});
        return 0;
    }
    // The fill mode is left alone here, so a read after this still finds the one that was stored.
    if (role == QLatin1String("forget")) {
        RememberedPlaces::setWindowGeometry({});
        RememberedPlaces::setLastFolder({});
        RememberedPlaces::setLastDisplay({});
        RememberedPlaces::setNetworkBefore({});
        return 0;
    }
    // Any other role, such as "read", ends up here. The order of these five lines is the order of
    // the expected lists in the tests, so both must change together. The geometry goes out as hex
    // because raw bytes could hold a line break or a zero.
    QTextStream out(stdout);
    out << RememberedPlaces::windowGeometry().toHex() << '\n'
        << RememberedPlaces::lastFolder() << '\n'
        << FillModes::name(RememberedPlaces::fillMode()) << '\n'
        << describe(RememberedPlaces::lastDisplay()) << '\n'
        << describe(RememberedPlaces::networkBefore()) << '\n';
    return 0;
}

} // namespace

class TestRememberedPlaces : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void acrossRestarts();
    void storedByAnotherVersion();
    void offersReconnect_data();
    void offersReconnect();

private:
    // Runs this program once more in `role`; its standard output.
    QStringList run(const QString &role, const QString &picked = QString());
    void clearStore();

    // Lives as long as the test object, so the store outlasts every child that run() waits for.
    QTemporaryDir m_config;
};

void TestRememberedPlaces::initTestCase()
{
    QVERIFY(m_config.isValid());
    // The runs share this settings folder, and nobody else's.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

// Starts this same executable with the role in its environment and waits for it to end, so what a
// later run reads must have come through the stored settings and not through memory.
QStringList TestRememberedPlaces::run(const QString &role, const QString &picked)
{
    QProcess p;
    // Taken afresh on each call, so it includes the XDG_CONFIG_HOME that initTestCase() has put
    // into this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), role);
    env.insert(QStringLiteral("PICKED_FILE"), picked);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        // Ends a child that is still running after 30 seconds, then waits briefly so that it is
        // gone before the QProcess is destroyed.
        p.kill();
        p.waitForFinished(3000);
        return {QStringLiteral("the run failed")};
    }
    // The output of a read ends with a line break, so its five lines split into six entries, the
    // last one empty.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n');
}

// The tests share one store, so each test that reads it starts by emptying it. The sync writes the
// change out before the next child opens the settings.
void TestRememberedPlaces::clearStore()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrane"),
                       QStringLiteral("Veltrane"));
    settings.clear();
    settings.sync();
}

void TestRememberedPlaces::acrossRestarts()
{
    clearStore();
    const QStringList defaults{"", "", "stretch", "none", "none", ""};
    QCOMPARE(run(QStringLiteral("read")), defaults);

    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    // A real folder with a space in its name; it has to exist for the first read and is removed
    // later for the second.
    const QString folder = pictures.filePath(QStringLiteral("Holiday 2024"));
    QVERIFY(QDir().mkpath(folder));
    // The file that was picked stores the folder it is in.
    QVERIFY(run(QStringLiteral("write"), folder + QStringLiteral("/beach.jpg")).size() == 1);
    const QStringList stored{"01d9d0cb00030000ff",
                             folder,
                             "fit",
                             "Display_65z_0001|192.168.2.1|ap",
                             "Home Wi-Fi|5b7d2f3e-8a3c-4a57-9a52-6a1f0c3e9d11|Home ☕",
                             ""};
    QCOMPARE(run(QStringLiteral("read")), stored);

    // A folder that is gone is not offered; the fill mode is kept when the rest is forgotten.
    QVERIFY(QDir(folder).removeRecursively());
    // Only the folder's entry changes; the other stored values must still be read as before.
    QStringList gone = stored;
    gone[1] = QString();
    QCOMPARE(run(QStringLiteral("read")), gone);
    QVERIFY(run(QStringLiteral("forget")).size() == 1);
    QCOMPARE(run(QStringLiteral("read")), (QStringList{"", "", "fit", "none", "none", ""}));
}

void TestRememberedPlaces::storedByAnotherVersion()
{
    clearStore();
    {
        // Writes the keys directly, past the setters, since those could not store such values. The
        // block closes the settings before the child reads them.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrane"),
                           QStringLiteral("Veltrane"));
        settings.setValue(QLatin1String(RememberedPlaces::kFillMode), QStringLiteral("zoom"));
        settings.setValue(QLatin1String(RememberedPlaces::kWindowGeometry), 42);
        settings.setValue(QLatin1String(RememberedPlaces::kLastDisplayName), QStringLiteral("shop_100s_9"));
        settings.setValue(QLatin1String(RememberedPlaces::kLastDisplayWay), QStringLiteral("bluetooth"));
        settings.setValue(QLatin1String(RememberedPlaces::kNetworkBeforeUuid), QStringLiteral("only-a-uuid"));
        settings.sync();
    }
    // Unusable values fall back one by one without spoiling the others: "zoom" reads as stretch,
    // the number 42 as no geometry and "bluetooth" as an access point. A display with a name but
    // no address still counts as remembered, and so does a network with only a UUID.
    QCOMPARE(run(QStringLiteral("read")), (QStringList{"", "", "stretch", "shop_100s_9||ap", "|only-a-uuid|", ""}));
}

void TestRememberedPlaces::offersReconnect_data()
{
    using Way = LastDisplay::Way;
    QTest::addColumn<QString>("name");
    // The enum travels as an int, which needs no metatype declaration; offersReconnect() casts it
    // back.
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("currentWifi");
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing remembered") << QString() << int(Way::SharedNetwork) << "Office" << false;
    QTest::newRow("shared network, on another network") << "shop_65z_77" << int(Way::SharedNetwork) << "Office" << true;
    // With a shared network the current Wi-Fi does not decide: the offer stands on another network
    // and on an unknown one.
    QTest::newRow("shared network, Wi-Fi unknown") << "shop_65z_77" << int(Way::SharedNetwork) << QString() << true;
    QTest::newRow("its access point is the Wi-Fi")
        << "Display_65z_0001" << int(Way::AccessPoint) << "Display_65z_0001" << true;
    // The name of the display and that of the Wi-Fi are compared without regard to case.
    QTest::newRow("the same name, other case")
        << "display_65z_0001" << int(Way::AccessPoint) << "Display_65Z_0001" << true;
    QTest::newRow("another display's access point")
        << "Display_65z_0001" << int(Way::AccessPoint) << "Display_65z_0002" << false;
    QTest::newRow("on an ordinary network") << "Display_65z_0001" << int(Way::AccessPoint) << "Office" << false;
    QTest::newRow("on no network") << "Display_65z_0001" << int(Way::AccessPoint) << QString() << false;
    QTest::newRow("an empty network name") << "Display_65z_0001" << int(Way::AccessPoint) << "" << false;
}

void TestRememberedPlaces::offersReconnect()
{
    QFETCH(QString, name);
    QFETCH(int, way);
    QFETCH(QString, currentWifi);
    QFETCH(bool, offered);
    // The address is the same in every row, so only the name, the way and the current Wi-Fi vary.
    const LastDisplay last{name, QStringLiteral("192.168.2.1"), LastDisplay::Way(way)};
    QCOMPARE(RememberedPlaces::offersReconnect(last, currentWifi), offered);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // This must come before the tests are run: a child that went on to them would start children
    // of its own.
    const QString role = qEnvironmentVariable(kRole);
    if (!role.isEmpty())
        return child(role);
    TestRememberedPlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rememberedplaces.moc"
