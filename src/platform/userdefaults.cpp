/*
 * Answers settings lookups from two layers: the user's stored QSettings first, then an in-memory
 * table of registered values. One process-wide instance holds both, and a single mutex keeps reads
 * and writes from different threads apart. Registration has to come before the first lookup that
 * relies on it, since a key found in neither layer gives an invalid QVariant.
 */
#include "platform/userdefaults.h"

#include "platform/localize.h"
#include "platform/settingkeys.h"

#include <QMutexLocker>
#include <QSettings>

UserDefaults::UserDefaults()
    : m_settings(new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrane"),
                               QStringLiteral("Veltrane")))
{
}

UserDefaults::~UserDefaults()
{
    // QSettings writes out changes that are still pending when it is destroyed.
    delete m_settings;
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

void UserDefaults::registerDefaults(const QHash<QString, QVariant> &defaults)
{
    QMutexLocker lock(&m_mutex);
    // A key registered again takes the later value; keys from earlier calls that are not in
    // `defaults` stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QHash<QString, QVariant> UserDefaults::applicationDefaults()
{
    using namespace SettingKeys;
    return {
        {AddressIP, QStringLiteral("192.168.2.1")},
        {Resolution, QStringLiteral("512")},
        {DeviceType, Localize::text("deviceType_50")},
        {AddressPort1, QStringLiteral("8000")},
        {AddressPort2, QStringLiteral("8001")},
        {AddressPort3, QStringLiteral("8002")},
        {ImageQuality, QStringLiteral("40")},
        {FrameRate, QStringLiteral("7")},
        {VolumeNum, QStringLiteral("3")},
        {LightNum, QStringLiteral("5")},
        {AngleNum, QStringLiteral("0")},
        {AutoStart, QStringLiteral("0")},
        {BlueTooth, QStringLiteral("1")},
        {BreathLamp, QStringLiteral("1")},
        {SwitchTimer, QStringLiteral("0")},
        {OpenTime, QStringLiteral("00:00:00")},
        {CloseTime, QStringLiteral("00:00:00")},
        {IsApMode, QStringLiteral("0")},
    };
}

void UserDefaults::registerApplicationDefaults()
{
    registerDefaults(applicationDefaults());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant stored = m_settings->value(key);
    // Validity decides, not content: a stored empty string still hides the registered value.
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    // Takes no lock of its own: objectForKey() locks the mutex, which is not recursive.
    return objectForKey(key).toString();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // From here on the key answers with its registered value again, if it has one.
    m_settings->remove(key);
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}
