#pragma once

#include <QList>
#include <QString>

// The selected device: its name (lowercased), its address, the side of its square frame and the
// video bit rate that uploads are encoded with. Replaced as a whole by every selection.
class DeviceInfo
{
public:
    DeviceInfo() = default;
    DeviceInfo(const QString &name, const QString &ip, const QString &resolution, const QString &rate = QString());

    static DeviceInfo initWithName(const QString &name, const QString &ip, const QString &resolution,
                                   const QString &rate = QString());

    // The model's settings for a device name (lowercased, model code = second "_" component).
    static DeviceInfo fromDeviceName(const QString &name);
    // Whether the model table knows the model that `name` names (fromDeviceName falls back to the
    // first model's settings for any other name). A display's own Wi-Fi network carries its
    // device name, so this is also how a display's network is told from others.
    static bool isKnownModelName(const QString &name);
    // The networks of a scan that are displays of a known model, each name once, in the scan's
    // order; hidden networks are left out.
    static QList<QString> displayNetworks(const QList<QString> &scan);

    QString deviceName; // null when no name was available
    QString deviceIP;
    QString deviceResolution;
    QString deviceRate;

    void setDeviceIP(const QString &ip) { deviceIP = ip; }
};
