#include "ui/uiwifi.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/mainqueue.h"
#include "platform/wifiinterface.h"

namespace UiWifi {

void currentNetworkName(const QObject *context, std::function<void(const QString &)> done)
{
    const QString name = Utils::shareInstance()->getWifiName();
    MainQueue::post([done = std::move(done), name] { done(name); }, context);
}

void visibleNetworks(const QObject *context, std::function<void(const QStringList &, const QString &)> done)
{
    Utils *utils = Utils::shareInstance();
    utils->getWifiList();
    QStringList names;
    for (const WifiInfo &info : std::as_const(utils->wifiList))
        names.append(info.wifiName);
    // An empty list has two readings: nothing in range, or no Wi-Fi at all. Only the second needs
    // saying, and only then is the system asked once more.
    QString why;
    if (names.isEmpty() && !WifiInterface::defaultInterface())
        why = reasonText(NoWifi::Unknown);
    MainQueue::post([done = std::move(done), names, why] { done(names, why); }, context);
}

QString reasonText(NoWifi why)
{
    switch (why) {
    case NoWifi::NoService:
        return Localize::text("tip_WifiNoService");
    case NoWifi::NoDevice:
        return Localize::text("tip_WifiNoDevice");
    case NoWifi::WifiOff:
        return Localize::text("tip_WifiOff");
    case NoWifi::Unknown:
        break;
    }
    return Localize::text("tip_WifiUnavailable");
}

} // namespace UiWifi
