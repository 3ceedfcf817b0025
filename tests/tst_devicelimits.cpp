// The device's rules that both clients apply, each row checked on both sides: the Wi-Fi name and
// password of a network switch (the window's settings against the simulated device in-process, the
// tool against the simulator as a process) and the device password (its one rule and encoding, and
// the tool from each of its three sources). What one client refuses the other refuses too, before
// anything is sent; what it takes goes out byte for byte the same.
#include "control/controlframes.h"
#include "control/devicelimits.h"
#include "control/devicesettings.h"
#include "support/controlharness.h"
#include "support/simprocess.h"

#include <QTest>

using DeviceLimits::WifiProblem;

Q_DECLARE_METATYPE(DeviceLimits::WifiProblem)

namespace {

// The simulator's trace of the network-switch frame for a name and a password.
QString switchTrace(const QString &name, const QString &password)
{
    const QByteArray s = name.toUtf8();
    const QByteArray p = password.toUtf8();
    const QByteArray head = QByteArray::fromHex("35a412") + char(s.size()) + char(p.size()) + s;
    return QStringLiteral("control <- %1 +%2 password bytes (Ap2Sta)")
        .arg(SimLog::hex(char(6 + s.size() + p.size()) + head))
        .arg(p.size());
}

} // namespace

class TestDeviceLimits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wifiCredentials_data();
    void wifiCredentials();
    void devicePassword_data();
    void devicePassword();
};

void TestDeviceLimits::initTestCase()
{
    // Every name and password within the Wi-Fi limits fits the network-switch frame.
    QVERIFY(!ControlFrames::networkSwitchFrame(QByteArray(DeviceLimits::kMaxSsidBytes, 'n'),
                                               QByteArray(DeviceLimits::kMaxPassphraseBytes, 'p'))
                 .isNull());
}

void TestDeviceLimits::wifiCredentials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<WifiProblem>("problem");
    QTest::addColumn<QString>("dialog"); // the window's, empty when it sends
    QTest::addColumn<QString>("toolError");

    const QString usage = QStringLiteral(" (usage: veltrane-cli join-network SSID PASSWORD)");
    auto sent = [](const char *row, const QString &name, const QString &password) {
        QTest::newRow(row) << name << password << WifiProblem::None << QString() << QString();
    };
    auto refused = [](const char *row, const QString &name, const QString &password, WifiProblem problem,
                      const char *dialog, const QString &toolError) {
        QTest::newRow(row) << name << password << problem << QString::fromLatin1(dialog) << toolError;
    };
    sent("ordinary", QStringLiteral("Home"), QStringLiteral("pass1234"));
    sent("a name of 32 bytes", QString(32, QLatin1Char('n')), QStringLiteral("pass1234"));
    sent("a password of 63 bytes", QStringLiteral("Home"), QString(63, QLatin1Char('p')));
    // Bytes count, not characters: 16 two-byte characters are 32 bytes.
    sent("a name of 16 two-byte characters", QString(16, QChar(0xe4)), QStringLiteral("pass1234"));
    sent("a one-character password", QStringLiteral("Home"), QStringLiteral("p"));
    refused("a name of 33 bytes", QString(33, QLatin1Char('n')), QStringLiteral("pass1234"), WifiProblem::NameTooLong,
            "tip_WifiNameTooLong",
            QStringLiteral("the network name has 33 bytes in UTF-8; a Wi-Fi network name has at most 32"));
    refused("a name of 17 two-byte characters", QString(17, QChar(0xe4)), QStringLiteral("pass1234"),
            WifiProblem::NameTooLong, "tip_WifiNameTooLong",
            QStringLiteral("the network name has 34 bytes in UTF-8; a Wi-Fi network name has at most 32"));
    refused("a password of 64 bytes", QStringLiteral("Home"), QString(64, QLatin1Char('p')),
            WifiProblem::PasswordTooLong, "tip_WifiPwdTooLong",
            QStringLiteral("the network password has 64 bytes in UTF-8; a Wi-Fi password has at most 63"));
    refused("a password of 22 three-byte characters", QStringLiteral("Home"), QString(22, QChar(0x5bc6)),
            WifiProblem::PasswordTooLong, "tip_WifiPwdTooLong",
            QStringLiteral("the network password has 66 bytes in UTF-8; a Wi-Fi password has at most 63"));
    refused("an empty password", QStringLiteral("Home"), QString(), WifiProblem::EmptyPassword, "tip_NameAndPwdEmpty",
            QStringLiteral("the network password is empty") + usage);
    refused("an empty name", QString(), QStringLiteral("pass1234"), WifiProblem::EmptyName, "tip_NameAndPwdEmpty",
            QStringLiteral("the network name is empty") + usage);
    // The first rule broken is the one told.
    refused("empty name, long password", QString(), QString(64, QLatin1Char('p')), WifiProblem::EmptyName,
            "tip_NameAndPwdEmpty", QStringLiteral("the network name is empty") + usage);
    refused("long name, long password", QString(40, QLatin1Char('n')), QString(64, QLatin1Char('p')),
            WifiProblem::NameTooLong, "tip_WifiNameTooLong",
            QStringLiteral("the network name has 40 bytes in UTF-8; a Wi-Fi network name has at most 32"));
}

void TestDeviceLimits::wifiCredentials()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(WifiProblem, problem);
    QFETCH(QString, dialog);
    QFETCH(QString, toolError);
    QCOMPARE(DeviceLimits::wifiCredentialsProblem(name, password), problem);
    const char *key = DeviceSettings::wifiProblemKey(problem);
    QCOMPARE(key ? QString::fromLatin1(key) : QString(), dialog);

    // The window: its settings refuse before anything is sent, or send the frame.
    {
        ControlHarness h;
        QVERIFY(h.start());
        QVERIFY(h.connectClient());
        DeviceSettings settings(h.client);
        h.router.add(&settings);
        WifiProblem told = WifiProblem::None;
        const DeviceSettings::Answer answer = settings.joinNetwork(name, password, &told);
        QCOMPARE(told, problem);
        if (problem != WifiProblem::None) {
            QCOMPARE(answer, DeviceSettings::Answer::Invalid);
            h.settle();
            QVERIFY(h.frames(QStringLiteral("Ap2Sta")).isEmpty());
        } else {
            QCOMPARE(answer, DeviceSettings::Answer::Sent);
            QVERIFY(h.waitReacted(Ap2StaDone));
            QCOMPARE(h.frames(QStringLiteral("Ap2Sta")), QStringList{switchTrace(name, password)});
            QCOMPARE(h.state.joinedSsid, name);
            QCOMPARE(h.state.joinedPassword, password);
        }
    }

    // The tool: a usage error before any connection, or the same frame.
    SimProcess sim;
    QVERIFY(sim.start({}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, {QStringLiteral("join-network"), name, password}, {}, 15000);
    if (problem != WifiProblem::None) {
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, QStringLiteral("veltrane-cli: %1\n").arg(toolError));
        QVERIFY(!sim.takeTrace(QString(), 200).contains(QLatin1String("connection from")));
    } else {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("the device is joining the network %1\n").arg(name));
        QVERIFY(sim.takeTrace(QStringLiteral("(Ap2Sta)")).contains(switchTrace(name, password)));
    }
}

void TestDeviceLimits::devicePassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("source"); // --password, VELTRANE_PASSWORD, stdin
    QTest::addColumn<bool>("accepted");  // by the rule of both clients
    QTest::addColumn<int>("exitCode");   // the tool's, against a device whose password is abcd1234

    QTest::newRow("its password") << QStringLiteral("abcd1234") << "--password" << true << 0;
    QTest::newRow("its password, from the environment")
        << QStringLiteral("abcd1234") << "VELTRANE_PASSWORD" << true << 0;
    QTest::newRow("its password, from standard input") << QStringLiteral("abcd1234") << "stdin" << true << 0;
    QTest::newRow("another of 8") << QStringLiteral("abcd1235") << "--password" << true << 1;
    // Counted as the text holds it: 8 characters of 10 bytes, 4 characters of 8 code units each go.
    QTest::newRow("8 characters, 10 bytes") << QStringLiteral("p\u00e4ssw\u00f6rd") << "--password" << true << 1;
    QTest::newRow("4 characters beyond 16 bits")
        << QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603") << "--password" << true << 1;
    QTest::newRow("7") << QStringLiteral("abcd123") << "--password" << false << 2;
    QTest::newRow("9") << QStringLiteral("abcd12345") << "--password" << false << 2;
    QTest::newRow("7, from the environment") << QStringLiteral("abcd123") << "VELTRANE_PASSWORD" << false << 2;
    QTest::newRow("9, from standard input") << QStringLiteral("abcd12345") << "stdin" << false << 2;
}

void TestDeviceLimits::devicePassword()
{
    QFETCH(QString, text);
    QFETCH(QString, source);
    QFETCH(bool, accepted);
    QFETCH(int, exitCode);
    QCOMPARE(DeviceLimits::isDevicePasswordText(text), accepted);
    // One encoding for both: what the window's attempt and the tool's frame write.
    QCOMPARE(DeviceLimits::devicePasswordBytes(text), text.toUtf8());
    QCOMPARE(ControlFrames::passwordFrame(text), DeviceLimits::devicePasswordBytes(text));

    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--password"), QStringLiteral("abcd1234")}));
    QStringList args{QStringLiteral("status")};
    QMap<QString, QString> env;
    QByteArray input;
    if (source == QLatin1String("--password"))
        args.prepend(text), args.prepend(source);
    else if (source == QLatin1String("stdin"))
        args.prepend(QStringLiteral("-")), args.prepend(QStringLiteral("--password")), input = text.toUtf8() + '\n';
    else
        env.insert(source, text);
    const CliRun r = runCli(sim.controlPort, sim.filePort, args, env, 15000, input);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    const QString trace =
        sim.takeTrace(accepted ? QStringLiteral("control <- password") : QString(), accepted ? 2000 : 200);
    if (!accepted) {
        QCOMPARE(r.err, QStringLiteral("veltrane-cli: the device password has 8 characters, this one has %1; nothing "
                                       "was sent\n")
                            .arg(text.size()));
        QVERIFY(!trace.contains(QLatin1String("connection from")));
        return;
    }
    QVERIFY2(trace.contains(QStringLiteral("control <- password (%1 bytes) %2")
                                .arg(text.toUtf8().size())
                                .arg(exitCode == 0 ? QStringLiteral("accepted") : QStringLiteral("refused"))),
             qPrintable(trace));
}

QTEST_GUILESS_MAIN(TestDeviceLimits)
#include "tst_devicelimits.moc"
