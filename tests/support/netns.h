#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

// True inside the private network namespace that tests/netns/run-in-netns makes; tests that need
// the fixed ports, multicast or the device's access-point address skip outside it.
inline bool insidePrivateNetworkNamespace()
{
    return qEnvironmentVariable("VELTRANE_IN_NETNS") == QLatin1String("1");
}

// Puts the address (CIDR, "192.168.2.10/24") on lo; one that is there already counts. When ip
// fails, `error` gets what it said.
inline bool addLoopbackAddress(const QString &cidr, QString *error = nullptr)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"), QStringLiteral("lo")});
    const bool ended = ip.waitForFinished(5000);
    const QString said = QString::fromUtf8(ip.readAll()).trimmed();
    const bool added = ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (ended && (added || said.contains(QLatin1String("exists"))))
        return true;
    if (error)
        *error = QStringLiteral("ip addr add %1 dev lo: %2").arg(cidr, ended ? said : ip.errorString());
    return false;
}
