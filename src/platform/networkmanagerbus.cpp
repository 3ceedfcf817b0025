/*
 * Wraps blocking D-Bus calls to NetworkManager so that callers get a plain Reply. property()
 * builds on call() and takes the value out of its variant.
 */
#include "platform/networkmanagerbus.h"

#include "platform/networkmanagerwifi.h"

#include <QDBusMessage>

namespace NetworkManagerBus {

Reply call(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &method,
           const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, iface, method);
    message.setArguments(args);
    const QDBusMessage answer = bus.call(message, QDBus::Block, NetworkManagerWifi::kCallTimeoutMs);
    Reply r;
    // Both error names mean that no answer came in time; callers then stop asking instead of
    // waiting again.
    if (answer.type() != QDBusMessage::ReplyMessage) {
        r.timedOut = answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                     answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
        r.errorName = answer.errorName();
        r.errorMessage = answer.errorMessage();
        return r;
    }
    // An answer without values sets replied but leaves ok false.
    r.replied = true;
    r.values = answer.arguments();
    if (!r.values.isEmpty()) {
        r.value = r.values.constFirst();
        r.ok = true;
    }
    return r;
}

Reply property(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name)
{
    // ok stays true even if the unwrapped value turns out invalid, and values still holds the
    // wrapped one.
    Reply r = call(bus, path, kPropertiesIface, QStringLiteral("Get"), {iface, name});
    if (r.ok)
        r.value = NetworkManagerWifi::propertyValueOf(r.value);
    return r;
}

bool isPath(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

} // namespace NetworkManagerBus
