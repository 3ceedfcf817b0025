#pragma once

#include <QString>

// The selected device: its name (lowercased), its address, the side of its square frame and the
// video bit rate that uploads are encoded with. Replaced as a whole by every selection.
class DeviceInfo
{
public:
    DeviceInfo() = default;
    DeviceInfo(const QString &name, const QString &ip, const QString &resolution,
               const QString &rate = QString());

    static DeviceInfo initWithName(const QString &name, const QString &ip, const QString &resolution,
                                   const QString &rate = QString());

    // The model's settings for a device name (lowercased, model code = second "_" component).
    static DeviceInfo fromDeviceName(const QString &name);

    QString deviceName; // null when no name was available
    QString deviceIP;
    QString deviceResolution;
    QString deviceRate;

    void setDeviceIP(const QString &ip) { deviceIP = ip; }
};
