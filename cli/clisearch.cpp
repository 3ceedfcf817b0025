#include "cli/clisearch.h"

#include "cli/clicontext.h"
#include "cli/clisession.h"
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"

namespace {

class SearchWaiter : public SSDPDiscoveryDelegate
{
public:
    bool ended = false;
    SearchEnd how = SearchEnd::WindowEnded;
    qint64 selected = -1;

    void ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd end) override
    {
        // The selection, if any, follows within the same reaction, before the wait looks again.
        ended = true;
        how = end;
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
    if (!CliSession::waitUntil([&waiter] { return waiter.ended; }, limitMs))
        return cliError(ExitUnreachable, QStringLiteral("the search did not finish within %1 s").arg(limitMs / 1000));
    switch (waiter.how) {
    case SSDPDiscoveryDelegate::SearchEnd::SendFailed:
        return cliError(ExitUnreachable, QStringLiteral("the search could not be sent to %1:%2 (--verbose shows why)")
                                             .arg(discovery.searchHost())
                                             .arg(discovery.searchPort()));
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
