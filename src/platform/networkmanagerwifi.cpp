/*
 * Finds a Wi-Fi device through NetworkManager and reads network names from it. open() makes a
 * private bus connection, checks the wireless switches, picks a device and hands the connection to
 * the new object, whose destructor closes it. ssid() and cachedScanResults() go from the device to
 * its access points and their Ssid bytes, with the static helpers turning D-Bus values into Qt
 * ones. Calls that time out cut the work short and are remembered in m_gaveUp.
 */
#include "platform/networkmanagerwifi.h"

#include "platform/networkmanagerbus.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariant>

namespace {

using namespace NetworkManagerBus;

const QString kDefaultSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");

constexpr uint kDeviceTypeWifi = 2;
constexpr uint kDeviceStateActivated = 100;

// The network name of an access point; null for a hidden network (or an access point that cannot
// be read).
QString ssidOf(const QDBusConnection &bus, const QString &accessPoint, bool *timedOut)
{
    const Reply r = property(bus, accessPoint, kAccessPointIface, QStringLiteral("Ssid"));
    *timedOut = r.timedOut;
    if (!r.ok)
        return QString();
    return NetworkManagerWifi::networkNameOf(NetworkManagerWifi::bytesOf(r.value));
}

QString busAddress()
{
    // A variable that is set but empty counts as unset.
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? kDefaultSystemBus : address;
}

} // namespace

NetworkManagerWifi::NetworkManagerWifi(const QDBusConnection &bus, const QString &connectionName, const QString &device,
                                       const QString &interface, bool gaveUp)
    : m_bus(bus), m_connectionName(connectionName), m_device(device), m_interface(interface), m_gaveUp(gaveUp)
{}

QVariant NetworkManagerWifi::propertyValueOf(const QVariant &reply)
{
    // Callers read the invalid value as 0, false or an empty path, so a malformed property fails
    // their checks.
    if (!reply.canConvert<QDBusVariant>())
        return QVariant();
    return reply.value<QDBusVariant>().variant();
}

QString NetworkManagerWifi::objectPathOf(const QVariant &value)
{
    // A value that holds no object path gives an empty one, which isPath() rejects just as it does
    // "/".
    return value.value<QDBusObjectPath>().path();
}

QList<QString> NetworkManagerWifi::objectPathsOf(const QVariant &value)
{
    QList<QDBusObjectPath> paths;
    // The list may come still marshalled or already as paths. A marshalled value of another
    // signature gives an empty list.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // Demarshalling a value of another signature would read it as garbage.
        if (argument.currentSignature() == QLatin1String("ao"))
            paths = qdbus_cast<QList<QDBusObjectPath>>(argument);
    } else {
        paths = value.value<QList<QDBusObjectPath>>();
    }
    QList<QString> out;
    out.reserve(paths.size());
    for (const QDBusObjectPath &p : paths)
        out.append(p.path());
    return out;
}

// QVariant would turn the number 42 into the bytes "42", so the type is checked before converting.
// An empty result becomes a null name in networkNameOf().
QByteArray NetworkManagerWifi::bytesOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("ay"))
            return QByteArray();
        return qdbus_cast<QByteArray>(argument);
    }
    // Only bytes are bytes: a service that sends a number or a text here sends no SSID.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QString NetworkManagerWifi::networkNameOf(const QByteArray &ssid)
{
    // An SSID is raw bytes. Those that are not valid UTF-8 become replacement characters, so such
    // a name cannot be turned back into the same bytes.
    return ssid.isEmpty() ? QString() : QString::fromUtf8(ssid);
}

NetworkManagerWifi::~NetworkManagerWifi()
{
    // Qt closes a connection once no handle refers to it, so this object's handle is let go before
    // the name is removed.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

std::unique_ptr<WifiInterface> NetworkManagerWifi::open(Absence *why)
{
    // The lambdas hold this by reference: a step sets it, then returns through none(), which
    // copies it to the caller. Early exits that set nothing report NoService.
    Absence absence = Absence::NoService;
    auto none = [&why, &absence]() -> std::unique_ptr<WifiInterface> {
        if (why)
            *why = absence;
        return nullptr;
    };
    // For unix:path=/run/bus,guid=1 the check below skips the 10 characters of the prefix, stops
    // at the comma and looks for /run/bus. Other kinds of address go straight to the connection
    // attempt.
    const QString address = busAddress();
    // No system bus at all (a container, a minimal system): no Wi-Fi, and no time spent finding out.
    if (address.startsWith(QLatin1String("unix:path=")) &&
        !QFileInfo::exists(address.mid(10).section(QLatin1Char(','), 0, 0)))
        return none();

    // connectToBus() returns the existing connection for a name already in use, so two objects
    // would share one and the first destructor would take it from the other. The names run
    // veltrane-wifi-0, veltrane-wifi-1 and so on.
    static QAtomicInteger<int> counter;
    const QString name = QStringLiteral("veltrane-wifi-%1").arg(counter.fetchAndAddRelaxed(1));
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    // Once the connection has been requested, failures must leave through here so that its name
    // does not stay registered.
    auto giveUp = [&name, &bus, &none]() -> std::unique_ptr<WifiInterface> {
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
        return none();
    };
    // A call that failed: no service to speak of, unless it only did not answer in time.
    auto failed = [&absence](const Reply &r) { absence = r.timedOut ? Absence::NoAnswer : Absence::NoService; };
    if (!bus.isConnected())
        return giveUp();

    // Wireless switched off, in software or by the hardware switch: the computer has no Wi-Fi now.
    for (const QString &flag : {QStringLiteral("WirelessEnabled"), QStringLiteral("WirelessHardwareEnabled")}) {
        const Reply r = property(bus, kManagerPath, kManagerIface, flag);
        if (!r.ok) {
            failed(r);
            return giveUp();
        }
        if (!r.value.toBool()) {
            absence = Absence::WifiOff;
            return giveUp();
        }
    }
    const Reply devices = call(bus, kManagerPath, kManagerIface, QStringLiteral("GetDevices"));
    if (!devices.ok) {
        failed(devices);
        return giveUp();
    }

    // An activated Wi-Fi device wins, else the first one listed. With a wired device, a Wi-Fi
    // device in state 30 and another in state 100, the first Wi-Fi device is noted and then
    // replaced by the second.
    QString chosen;
    for (const QString &device : NetworkManagerWifi::objectPathsOf(devices.value)) {
        const Reply type = property(bus, device, kDeviceIface, QStringLiteral("DeviceType"));
        // A timeout ends the search, because further calls could block as long again. Another
        // error just skips this device.
        if (type.timedOut) {
            failed(type);
            return giveUp();
        }
        if (!type.ok || type.value.toUInt() != kDeviceTypeWifi)
            continue;
        const Reply state = property(bus, device, kDeviceIface, QStringLiteral("State"));
        if (state.timedOut) {
            failed(state);
            return giveUp();
        }
        if (state.ok && state.value.toUInt() == kDeviceStateActivated) {
            chosen = device;
            break;
        }
        if (chosen.isEmpty())
            chosen = device;
    }
    if (chosen.isEmpty()) {
        absence = Absence::NoDevice;
        return giveUp();
    }
    // The device is usable without its interface name, so a failure here leaves the name empty,
    // and a timeout is passed on as m_gaveUp.
    const Reply iface = property(bus, chosen, kDeviceIface, QStringLiteral("Interface"));
    if (why)
        *why = Absence::None;
    return std::unique_ptr<WifiInterface>(
        new NetworkManagerWifi(bus, name, chosen, iface.ok ? iface.value.toString() : QString(), iface.timedOut));
}

// A null name can mean no connection, a hidden network or a failed call; m_gaveUp records whether
// a timeout was involved.
QString NetworkManagerWifi::ssid() const
{
    QString accessPoint;
    const Reply active = property(m_bus, m_device, kWirelessIface, QStringLiteral("ActiveAccessPoint"));
    // Returns at once, since the fallback below would ask the same silent service again.
    if (active.timedOut) {
        m_gaveUp = true;
        return QString();
    }
    if (active.ok)
        accessPoint = NetworkManagerWifi::objectPathOf(active.value);
    if (!isPath(accessPoint)) {
        // Some services leave ActiveAccessPoint out; the device's active connection names the same
        // access point as its specific object.
        const Reply connection = property(m_bus, m_device, kDeviceIface, QStringLiteral("ActiveConnection"));
        // The or keeps a timeout noted earlier from being cleared by a call that succeeds.
        m_gaveUp = m_gaveUp || connection.timedOut;
        if (!connection.ok || !isPath(NetworkManagerWifi::objectPathOf(connection.value)))
            return QString();
        const Reply specific = property(m_bus, NetworkManagerWifi::objectPathOf(connection.value), kActiveIface,
                                        QStringLiteral("SpecificObject"));
        m_gaveUp = m_gaveUp || specific.timedOut;
        if (!specific.ok)
            return QString();
        accessPoint = NetworkManagerWifi::objectPathOf(specific.value);
    }
    // The specific object can be "/" as well, and then there is no access point to ask.
    if (!isPath(accessPoint))
        return QString();
    bool timedOut = false;
    const QString name = ssidOf(m_bus, accessPoint, &timedOut);
    m_gaveUp = m_gaveUp || timedOut;
    return name;
}

QList<QString> NetworkManagerWifi::cachedScanResults() const
{
    // GetAllAccessPoints lists hidden networks too; older services only have the property.
    Reply points = call(m_bus, m_device, kWirelessIface, QStringLiteral("GetAllAccessPoints"));
    // The older property is tried after an error, not after a timeout, which would cost a second
    // wait.
    if (!points.ok && !points.timedOut)
        points = property(m_bus, m_device, kWirelessIface, QStringLiteral("AccessPoints"));
    if (!points.ok) {
        m_gaveUp = m_gaveUp || points.timedOut;
        return {};
    }
    QList<QString> names;
    for (const QString &accessPoint : NetworkManagerWifi::objectPathsOf(points.value)) {
        bool timedOut = false;
        const QString name = ssidOf(m_bus, accessPoint, &timedOut);
        if (timedOut) {
            // The service hangs: keep what it gave so far rather than wait for each one.
            m_gaveUp = true;
            break;
        }
        // Hidden or unreadable access points add a null name, and a network with several access
        // points appears once for each; nothing is filtered here.
        names.append(name);
    }
    return names;
}
