#include "platform/networkmanagerwifi.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDefaultSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");

constexpr uint kDeviceTypeWifi = 2;
constexpr uint kDeviceStateActivated = 100;

// The outcome of one call: the reply's first value, or why there is none.
struct Reply
{
    QVariant value;
    bool ok = false;
    bool timedOut = false;
};

Reply call(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &method,
           const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, iface, method);
    message.setArguments(args);
    const QDBusMessage answer = bus.call(message, QDBus::Block, NetworkManagerWifi::kCallTimeoutMs);
    Reply r;
    if (answer.type() != QDBusMessage::ReplyMessage) {
        r.timedOut = answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                     answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
        return r;
    }
    if (!answer.arguments().isEmpty()) {
        r.value = answer.arguments().constFirst();
        r.ok = true;
    }
    return r;
}

Reply property(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name)
{
    Reply r = call(bus, path, kPropertiesIface, QStringLiteral("Get"), {iface, name});
    if (r.ok)
        r.value = r.value.value<QDBusVariant>().variant();
    return r;
}

bool isPath(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

QString pathOf(const QVariant &value)
{
    return value.value<QDBusObjectPath>().path();
}

QList<QString> pathsOf(const QVariant &value)
{
    QList<QDBusObjectPath> paths;
    if (value.canConvert<QDBusArgument>())
        paths = qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    else
        paths = value.value<QList<QDBusObjectPath>>();
    QList<QString> out;
    for (const QDBusObjectPath &p : paths)
        out.append(p.path());
    return out;
}

QByteArray bytesOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QByteArray>(value.value<QDBusArgument>());
    return value.toByteArray();
}

// The network name of an access point: its SSID bytes as UTF-8; null for a hidden network (or an
// access point that cannot be read).
QString ssidOf(const QDBusConnection &bus, const QString &accessPoint, bool *timedOut = nullptr)
{
    const Reply r = property(bus, accessPoint, kAccessPointIface, QStringLiteral("Ssid"));
    if (timedOut)
        *timedOut = r.timedOut;
    if (!r.ok)
        return QString();
    const QByteArray bytes = bytesOf(r.value);
    return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
}

QString busAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? kDefaultSystemBus : address;
}

} // namespace

NetworkManagerWifi::NetworkManagerWifi(const QDBusConnection &bus, const QString &connectionName, const QString &device,
                                       const QString &interface)
    : m_bus(bus), m_connectionName(connectionName), m_device(device), m_interface(interface)
{}

NetworkManagerWifi::~NetworkManagerWifi()
{
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

std::unique_ptr<WifiInterface> NetworkManagerWifi::open()
{
    const QString address = busAddress();
    // No system bus at all (a container, a minimal system): no Wi-Fi, and no time spent finding out.
    if (address.startsWith(QLatin1String("unix:path=")) &&
        !QFileInfo::exists(address.mid(10).section(QLatin1Char(','), 0, 0)))
        return nullptr;

    static QAtomicInteger<int> counter;
    const QString name = QStringLiteral("veltrane-wifi-%1").arg(counter.fetchAndAddRelaxed(1));
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    auto giveUp = [&name, &bus]() -> std::unique_ptr<WifiInterface> {
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    };
    if (!bus.isConnected())
        return giveUp();

    // Wireless switched off, in software or by the hardware switch: the computer has no Wi-Fi now.
    for (const QString &flag : {QStringLiteral("WirelessEnabled"), QStringLiteral("WirelessHardwareEnabled")}) {
        const Reply r = property(bus, kManagerPath, kManagerIface, flag);
        if (!r.ok || !r.value.toBool())
            return giveUp();
    }
    const Reply devices = call(bus, kManagerPath, kManagerIface, QStringLiteral("GetDevices"));
    if (!devices.ok)
        return giveUp();

    QString chosen;
    for (const QString &device : pathsOf(devices.value)) {
        const Reply type = property(bus, device, kDeviceIface, QStringLiteral("DeviceType"));
        if (type.timedOut)
            return giveUp();
        if (!type.ok || type.value.toUInt() != kDeviceTypeWifi)
            continue;
        const Reply state = property(bus, device, kDeviceIface, QStringLiteral("State"));
        if (state.timedOut)
            return giveUp();
        if (state.ok && state.value.toUInt() == kDeviceStateActivated) {
            chosen = device;
            break;
        }
        if (chosen.isEmpty())
            chosen = device;
    }
    if (chosen.isEmpty())
        return giveUp();
    const Reply iface = property(bus, chosen, kDeviceIface, QStringLiteral("Interface"));
    return std::unique_ptr<WifiInterface>(
        new NetworkManagerWifi(bus, name, chosen, iface.ok ? iface.value.toString() : QString()));
}

QString NetworkManagerWifi::ssid() const
{
    QString accessPoint;
    const Reply active = property(m_bus, m_device, kWirelessIface, QStringLiteral("ActiveAccessPoint"));
    if (active.timedOut)
        return QString();
    if (active.ok)
        accessPoint = pathOf(active.value);
    if (!isPath(accessPoint)) {
        // Some services leave ActiveAccessPoint out; the device's active connection names the same
        // access point as its specific object.
        const Reply connection = property(m_bus, m_device, kDeviceIface, QStringLiteral("ActiveConnection"));
        if (!connection.ok || !isPath(pathOf(connection.value)))
            return QString();
        const Reply specific =
            property(m_bus, pathOf(connection.value), kActiveIface, QStringLiteral("SpecificObject"));
        if (!specific.ok)
            return QString();
        accessPoint = pathOf(specific.value);
    }
    if (!isPath(accessPoint))
        return QString();
    return ssidOf(m_bus, accessPoint);
}

QList<QString> NetworkManagerWifi::cachedScanResults() const
{
    // GetAllAccessPoints lists hidden networks too; older services only have the property.
    Reply points = call(m_bus, m_device, kWirelessIface, QStringLiteral("GetAllAccessPoints"));
    if (!points.ok && !points.timedOut)
        points = property(m_bus, m_device, kWirelessIface, QStringLiteral("AccessPoints"));
    if (!points.ok)
        return {};
    QList<QString> names;
    for (const QString &accessPoint : pathsOf(points.value)) {
        bool timedOut = false;
        const QString name = ssidOf(m_bus, accessPoint, &timedOut);
        if (timedOut)
            break; // the service hangs: keep what it gave so far rather than wait for each one
        names.append(name);
    }
    return names;
}
