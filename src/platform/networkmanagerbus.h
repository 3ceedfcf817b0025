#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The calls that the NetworkManager backend makes on the system bus: each one blocks for at most
// NetworkManagerWifi::kCallTimeoutMs, so a service that hangs costs a bounded wait (the window makes them on a worker
// thread). Only the backend's own files use this.
namespace NetworkManagerBus {

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString kProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
inline const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
inline const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

// The outcome of one call.
struct Reply
{
    QVariant value;       // the reply's first value
    QVariantList values;  // all of them
    bool replied = false; // a reply came, with values or without
    bool ok = false;      // a reply came with at least one value
    bool timedOut = false;
    QString errorName; // when the service answered with an error
    QString errorMessage;
};

Reply call(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &method,
           const QVariantList &args = {});
// A property's value, out of its variant.
Reply property(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name);

// An object path that names an object ("/" names none).
bool isPath(const QString &path);

} // namespace NetworkManagerBus
