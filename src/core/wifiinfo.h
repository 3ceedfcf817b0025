#pragma once

#include <QString>

// One Wi-Fi network the computer can see. A scan leaves the password empty.
class WifiInfo
{
public:
    WifiInfo() = default;
    WifiInfo(const QString &name, const QString &password) : wifiName(name), wifiPwd(password) {}
    static WifiInfo initWithName(const QString &name, const QString &password) { return WifiInfo(name, password); }

    void setPassword(const QString &password) { wifiPwd = password; }

    QString wifiName;
    QString wifiPwd;
};
