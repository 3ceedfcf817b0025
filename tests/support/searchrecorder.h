/*
 * Turns what a device search reports into plain strings a test can compare, one per delegate call
 * in the order the calls arrive, and does the same for a list of devices.
 */
#pragma once

#include "discovery/ssdpdiscovery.h"

#include <QStringList>

// Records what the search engine tells its owner: "end:window", "end:send-failed", "end:closed" and
// "select:INDEX:NAME".
class SearchRecorder : public SSDPDiscoveryDelegate
{
public:
    // Nothing in the class empties this, so a second search adds its entries after those of the
    // first.
    QStringList events;
    void ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd how) override
    {
        switch (how) {
        case SearchEnd::WindowEnded:
            events << QStringLiteral("end:window");
            break;
        case SearchEnd::SendFailed:
            events << QStringLiteral("end:send-failed");
            break;
        case SearchEnd::SocketClosed:
            events << QStringLiteral("end:closed");
            break;
        }
    }
    void ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64 index, const QString &name) override
    {
        // The number is filled in first, so a percent sign in the name is not taken for a place
        // marker.
        events << QStringLiteral("select:%1:%2").arg(index).arg(name);
    }
};

// "NAME|IP" of each device in the list.
inline QStringList entries(const QList<SSDPInfo> &list)
{
    QStringList out;
    for (const SSDPInfo &info : list)
        out << info.getName() + QLatin1Char('|') + info.getIP();
    return out;
}
