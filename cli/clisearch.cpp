#include "cli/clisearch.h"

#include "cli/clicontext.h"
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"

#include <QEventLoop>
#include <QTimer>

namespace {

class SearchWaiter : public SSDPDiscoveryDelegate
{
public:
    QEventLoop loop;
    bool ended = false;
    SearchEnd how = SearchEnd::WindowEnded;
    qint64 selected = -1;

    void ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd end) override
    {
        ended = true;
        how = end;
        // The selection, if any, follows within the same reaction, before the loop returns.
        loop.quit();
    }
    void ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64 index, const QString &) override { selected = index; }
};

} // namespace

int cliSearch(QList<SSDPInfo> *devices, qint64 *selected)
{
    devices->clear();
    if (selected)
        *selected = -1;
    SearchWaiter waiter;
    SSDPDiscovery discovery(&waiter);
    discovery.InitSSDP();
    discovery.nameStr.clear();
    discovery.UPnPDiscovery();
    // The send may take its whole time-out before the window even starts; past that the search has
    // gone wrong in a way nobody reported.
    const int limitMs = int(SSDPDiscovery::kSendTimeout * 1000) + discovery.searchWindowMs + 3000;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &waiter.loop, &QEventLoop::quit);
    limit.start(limitMs);
    waiter.loop.exec();
    if (!waiter.ended)
        return cliError(ExitUnreachable, QStringLiteral("the search did not finish within %1 s").arg(limitMs / 1000));
    switch (waiter.how) {
    case SSDPDiscoveryDelegate::SearchEnd::SendFailed:
        return cliError(ExitUnreachable, QStringLiteral("the search could not be sent to %1:%2 (--verbose shows why)")
                                             .arg(discovery.ssdpAddress)
                                             .arg(SSDPDiscovery::kDevicePort));
    case SSDPDiscoveryDelegate::SearchEnd::SocketClosed:
        return cliError(ExitUnreachable, QStringLiteral("the search socket closed before the search ended"));
    case SSDPDiscoveryDelegate::SearchEnd::WindowEnded:
        break;
    }
    *devices = Utils::shareInstance()->deviceSearchList;
    if (selected)
        *selected = waiter.selected;
    return ExitOk;
}
