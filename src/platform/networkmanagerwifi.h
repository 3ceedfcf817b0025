#pragma once

#include "platform/wifiinterface.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

// The Wi-Fi facts from NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS when it is set):
// the default wireless device, the network of its active access point and the access points of its
// last scan. Nothing here asks for a new scan, and every call on the bus gives up after a short
// time-out, so a service that hangs cannot hang the program.
class NetworkManagerWifi : public WifiInterface
{
public:
    // The default wireless device: the first one that is activated, else the first one. Null when
    // NetworkManager is not on the bus, it has no wireless device, or wireless is switched off.
    static std::unique_ptr<WifiInterface> open();

    ~NetworkManagerWifi() override;

    QString interfaceName() const override { return m_interface; }
    QString ssid() const override;
    QList<QString> cachedScanResults() const override;

    QString devicePath() const { return m_device; }

    // How long one call on the bus may take.
    static constexpr int kCallTimeoutMs = 1500;

private:
    NetworkManagerWifi(const QDBusConnection &bus, const QString &connectionName, const QString &device,
                       const QString &interface);

    QDBusConnection m_bus;
    QString m_connectionName;
    QString m_device;
    QString m_interface;
};
