#pragma once

#include <QString>

// One device found by a search: the name it announced and the address it gave.
class SSDPInfo
{
public:
    SSDPInfo() = default;
    SSDPInfo(const QString &name, const QString &ip) : name(name), ip(ip) {}
    static SSDPInfo initWithName(const QString &name, const QString &ip) { return SSDPInfo(name, ip); }

    QString getName() const { return name; }
    QString getIP() const { return ip; }

    QString name;
    QString ip;
};
