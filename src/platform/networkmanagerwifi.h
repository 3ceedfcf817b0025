#pragma once

#include "platform/wifiinterface.h"

#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>

// The Wi-Fi facts from NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS when it is set):
// the default wireless device, the network of its active access point and the access points of its
// last scan. Nothing here asks for a new scan, and every call on the bus gives up after a short
// time-out, so a service that hangs cannot hang the program for long. The calls block: the window
// asks through WifiFacts, on a thread of its own.
//
// Joining (through WifiJoin, on a thread of its own): a saved profile for the network is activated
// (its password replaced first when one is given), else a profile is added and activated in one
// step: WPA with the given password, or an open network without one; it does not join by itself
// later, so the computer never wanders onto a display's network on its own. The wait follows the
// device's state changes as they are signalled and looks at the states every 200 ms as well: the
// device's failure with "no secrets" or "the supplicant disconnected" is a wrong password; any
// other failure, or the attempt's end, is Failed with the reason's number. A join that is not done
// within its bound is stopped. A profile added for a join that fails is removed again.
class NetworkManagerWifi : public WifiInterface
{
public:
    // The default wireless device: the first one that is activated, else the first one. Null when
    // NetworkManager is not on the bus (or does not answer), it has no wireless device, or wireless
    // is switched off; `why` says which.
    static std::unique_ptr<WifiInterface> open(Absence *why = nullptr);

    ~NetworkManagerWifi() override;

    QString interfaceName() const override { return m_interface; }
    QString ssid() const override;
    QList<QString> cachedScanResults() const override;
    bool gaveUp() const override { return m_gaveUp; }
    WifiNetwork currentNetwork() const override;
    WifiJoinOutcome join(const WifiJoinRequest &request) override;

    QString devicePath() const { return m_device; }

    // How long one call on the bus may take.
    static constexpr int kCallTimeoutMs = 1500;

    // --- decoding the service's replies: pure functions of the values QtDBus hands over ---

    // The value inside a property's variant ("v"); an invalid one when there is none.
    static QVariant propertyValueOf(const QVariant &reply);
    // An object path ("o"); empty when the value is none.
    static QString objectPathOf(const QVariant &value);
    // A list of object paths ("ao"), demarshalled or still a QDBusArgument.
    static QList<QString> objectPathsOf(const QVariant &value);
    // The bytes of an "ay" value, demarshalled or still a QDBusArgument.
    static QByteArray bytesOf(const QVariant &value);
    // The network name of an access point's SSID bytes, as UTF-8; null for no bytes (a hidden
    // network).
    static QString networkNameOf(const QByteArray &ssid);

    // A profile's settings ("a{sa{sv}}"), demarshalled or still a QDBusArgument; empty when the
    // value is none.
    using Settings = QMap<QString, QVariantMap>;
    static Settings settingsOf(const QVariant &value);
    // The settings of the profile that a join adds for `ssid`.
    static Settings newProfileSettings(const QString &ssid, const QString &password);
    // What the device's failure with NetworkManager's state reason `reason` means for a join.
    static WifiJoinResult resultOfDeviceReason(uint reason);

private:
    NetworkManagerWifi(const QDBusConnection &bus, const QString &connectionName, const QString &device,
                       const QString &interface, bool gaveUp);

    QDBusConnection m_bus;
    QString m_connectionName;
    QString m_device;
    QString m_interface;
    mutable bool m_gaveUp = false;
};
