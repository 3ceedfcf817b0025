#include "cli/clisearch.h"

#include "cli/clicontext.h"
#include "cli/clisession.h"
#include "core/utils.h"
#include "discovery/ssdpdiscovery.h"
#include "discovery/ssdpreply.h"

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
    // What the list cannot say by itself goes to standard error, so the list stays as scripts read it.
    if (discovery.publishedListCut())
        cliError(ExitOk, QStringLiteral("more devices answered than one search takes; only the first %1 are listed")
                             .arg(SSDPDiscovery::kMaxDevicesPerSearch));
    for (const QString &name : SSDPDiscovery::sharedNames(*devices)) {
        QStringList addresses;
        for (const SSDPInfo &d : std::as_const(*devices)) {
            if (d.getName() == name)
                addresses << SSDPReply::normalAddress(d.getIP());
        }
        cliError(ExitOk, QStringLiteral("more than one device answers with the name %1 (at %2): tell them apart by "
                                        "the address")
                             .arg(cliPrintable(name), addresses.join(QStringLiteral(", "))));
    }
    return ExitOk;
}
