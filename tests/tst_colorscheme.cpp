// The desktop's light or dark preference: read from a stand-in desktop portal on a private session
// bus that this test starts (the portal is an object of this process on a connection of its own),
// in the portal's new form (ReadOne) and its old one (only Read, a variant in a variant), followed
// live, and given up on without waiting when there is no portal or it never answers. A change
// signalled by anyone but the portal is not taken.
#include "platform/colorschemewatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kIface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// A portal from before ReadOne: Read answers a variant holding the value's variant.
class OldPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint value = 0;
    bool answers = true;
    QList<QDBusMessage> held; // questions never answered

public slots:
    QDBusVariant Read(const QString &group, const QString &key, const QDBusMessage &message)
    {
        if (!answers) {
            message.setDelayedReply(true);
            held.append(message);
            return {};
        }
        Q_UNUSED(group);
        Q_UNUSED(key);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

class NewPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint value = 0;
    bool answers = true;
    QList<QDBusMessage> held;
    int readOnes = 0;

public slots:
    QDBusVariant ReadOne(const QString &group, const QString &key, const QDBusMessage &message)
    {
        ++readOnes;
        if (!answers) {
            message.setDelayedReply(true);
            held.append(message);
            return {};
        }
        Q_UNUSED(group);
        Q_UNUSED(key);
        return QDBusVariant(value);
    }
    QDBusVariant Read(const QString &, const QString &, const QDBusMessage &)
    {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

using Scheme = ColorSchemeWatcher::Scheme;

// What a watcher said, in order.
struct Heard
{
    QList<Scheme> settled;
    QList<Scheme> changes;
    void listen(ColorSchemeWatcher *w)
    {
        QObject::connect(w, &ColorSchemeWatcher::settled, [this](Scheme s) { settled << s; });
        QObject::connect(w, &ColorSchemeWatcher::schemeChanged, [this](Scheme s) { changes << s; });
    }
};

} // namespace

class TestColorScheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void readAndFollow_data();
    void readAndFollow();
    void noPortal();
    void portalThatNeverAnswers();
    void changeFromAnotherSenderIsIgnored();
    void valueDecoding_data();
    void valueDecoding();

private:
    // A connection of its own for each side, as two processes would have.
    QDBusConnection connection(const QString &name);
    template <typename Portal> Portal *publish(uint value);
    void emitChange(QObject *portal, uint value, const QString &key = kKey);

    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    std::unique_ptr<QObject> m_portal;
    int m_count = 0;
};

void TestColorScheme::initTestCase()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        QSKIP("dbus-daemon cannot be started here");
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.state() != QProcess::Running, 5000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY2(!m_address.isEmpty(), "dbus-daemon printed no address");
    // The watcher's default bus is this one too, should anything ask for the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

void TestColorScheme::cleanup()
{
    m_portal.reset();
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_connections.clear();
}

void TestColorScheme::cleanupTestCase()
{
    cleanup();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

QDBusConnection TestColorScheme::connection(const QString &name)
{
    const QString unique = QStringLiteral("%1-%2").arg(name).arg(++m_count);
    m_connections << unique;
    return QDBusConnection::connectToBus(m_address, unique);
}

template <typename Portal> Portal *TestColorScheme::publish(uint value)
{
    QDBusConnection bus = connection(QStringLiteral("portal"));
    auto *portal = new Portal;
    portal->value = value;
    m_portal.reset(portal);
    if (!bus.registerObject(kPath, portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(kService))
        return nullptr;
    return portal;
}

void TestColorScheme::emitChange(QObject *portal, uint value, const QString &key)
{
    QMetaObject::invokeMethod(portal, "SettingChanged", Q_ARG(QString, kNamespace), Q_ARG(QString, key),
                              Q_ARG(QDBusVariant, QDBusVariant(value)));
}

void TestColorScheme::readAndFollow_data()
{
    QTest::addColumn<bool>("oldPortal");
    QTest::addColumn<uint>("value");
    QTest::addColumn<Scheme>("expected");
    QTest::newRow("ReadOne: dark") << false << 1u << Scheme::PreferDark;
    QTest::newRow("ReadOne: light") << false << 2u << Scheme::PreferLight;
    QTest::newRow("ReadOne: no preference") << false << 0u << Scheme::NoPreference;
    QTest::newRow("ReadOne: a value of a later version") << false << 7u << Scheme::NoPreference;
    QTest::newRow("only Read: dark") << true << 1u << Scheme::PreferDark;
    QTest::newRow("only Read: light") << true << 2u << Scheme::PreferLight;
}

void TestColorScheme::readAndFollow()
{
    QFETCH(bool, oldPortal);
    QFETCH(uint, value);
    QFETCH(Scheme, expected);
    QObject *portal = oldPortal ? static_cast<QObject *>(publish<OldPortal>(value)) : publish<NewPortal>(value);
    QVERIFY(portal);
    ColorSchemeWatcher watcher(connection(QStringLiteral("window")));
    Heard heard;
    heard.listen(&watcher);
    QTRY_COMPARE_WITH_TIMEOUT(heard.settled, QList<Scheme>{expected}, 10000);
    QCOMPARE(watcher.scheme(), expected);
    QVERIFY(watcher.isSettled());
    QCOMPARE(heard.changes, expected == Scheme::NoPreference ? QList<Scheme>{} : QList<Scheme>{expected});
    if (!oldPortal)
        QCOMPARE(static_cast<NewPortal *>(portal)->readOnes, 1);

    // Followed live: a change of the preference, not one of another key, and no repeat of the same.
    heard.changes.clear();
    const Scheme other = expected == Scheme::PreferDark ? Scheme::PreferLight : Scheme::PreferDark;
    emitChange(portal, uint(other), QStringLiteral("accent-color"));
    emitChange(portal, uint(other));
    QTRY_COMPARE_WITH_TIMEOUT(heard.changes, QList<Scheme>{other}, 10000);
    emitChange(portal, uint(other));
    emitChange(portal, 0);
    QTRY_COMPARE_WITH_TIMEOUT(heard.changes, (QList<Scheme>{other, Scheme::NoPreference}), 10000);
    QCOMPARE(watcher.scheme(), Scheme::NoPreference);
    QCOMPARE(heard.settled.size(), 1);
}

void TestColorScheme::noPortal()
{
    QElapsedTimer clock;
    clock.start();
    ColorSchemeWatcher watcher(connection(QStringLiteral("window")));
    Heard heard;
    heard.listen(&watcher);
    QTRY_COMPARE_WITH_TIMEOUT(heard.settled, QList<Scheme>{Scheme::NoPreference}, 10000);
    // The bus says at once that nobody has the name: no waiting for the bound.
    QVERIFY2(clock.elapsed() < ColorSchemeWatcher::kAnswerWithinMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(heard.changes.isEmpty());

    // No bus at all.
    ColorSchemeWatcher unconnected(QDBusConnection(QStringLiteral("no such connection")));
    Heard none;
    none.listen(&unconnected);
    QVERIFY(!unconnected.isSettled()); // said from the event loop, once the caller listens
    QTRY_COMPARE_WITH_TIMEOUT(none.settled, QList<Scheme>{Scheme::NoPreference}, 10000);
}

void TestColorScheme::portalThatNeverAnswers()
{
    NewPortal *portal = publish<NewPortal>(1);
    QVERIFY(portal);
    portal->answers = false;
    QElapsedTimer clock;
    clock.start();
    ColorSchemeWatcher watcher(connection(QStringLiteral("window")));
    // The question is asked, not waited for.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    Heard heard;
    heard.listen(&watcher);
    QTRY_VERIFY_WITH_TIMEOUT(portal->readOnes == 1, 10000);
    QVERIFY(!watcher.isSettled());
    QTRY_COMPARE_WITH_TIMEOUT(heard.settled, QList<Scheme>{Scheme::NoPreference}, 10000);
    QVERIFY2(clock.elapsed() >= ColorSchemeWatcher::kAnswerWithinMs - 100,
             qPrintable(QString::number(clock.elapsed())));
    // A change said later is still followed.
    emitChange(portal, 2);
    QTRY_COMPARE_WITH_TIMEOUT(heard.changes, QList<Scheme>{Scheme::PreferLight}, 10000);
}

void TestColorScheme::changeFromAnotherSenderIsIgnored()
{
    NewPortal *portal = publish<NewPortal>(2);
    QVERIFY(portal);
    ColorSchemeWatcher watcher(connection(QStringLiteral("window")));
    Heard heard;
    heard.listen(&watcher);
    QTRY_COMPARE_WITH_TIMEOUT(heard.settled, QList<Scheme>{Scheme::PreferLight}, 10000);
    heard.changes.clear();

    QDBusConnection stranger = connection(QStringLiteral("stranger"));
    QDBusMessage forged = QDBusMessage::createSignal(kPath, kIface, QStringLiteral("SettingChanged"));
    forged.setArguments({kNamespace, kKey, QVariant::fromValue(QDBusVariant(1u))});
    QVERIFY(stranger.send(forged));
    // The portal's own change after it: once that has come, the forged one would have too.
    emitChange(portal, 0);
    QTRY_COMPARE_WITH_TIMEOUT(heard.changes, QList<Scheme>{Scheme::NoPreference}, 10000);
}

void TestColorScheme::valueDecoding_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<Scheme>("expected");
    QTest::newRow("uint 1") << QVariant(1u) << Scheme::PreferDark;
    QTest::newRow("int 2") << QVariant(2) << Scheme::PreferLight;
    QTest::newRow("in a variant") << QVariant::fromValue(QDBusVariant(1u)) << Scheme::PreferDark;
    QTest::newRow("in a variant in a variant")
        << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u)))) << Scheme::PreferLight;
    QTest::newRow("a text") << QVariant(QStringLiteral("1")) << Scheme::NoPreference;
    QTest::newRow("a boolean") << QVariant(true) << Scheme::NoPreference;
    QTest::newRow("nothing") << QVariant() << Scheme::NoPreference;
    QTest::newRow("negative") << QVariant(-1) << Scheme::NoPreference;
}

void TestColorScheme::valueDecoding()
{
    QFETCH(QVariant, value);
    QFETCH(Scheme, expected);
    QCOMPARE(ColorSchemeWatcher::schemeOf(value), expected);
}

QTEST_GUILESS_MAIN(TestColorScheme)
#include "tst_colorscheme.moc"
