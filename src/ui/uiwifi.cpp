#include "ui/uiwifi.h"

#include "core/utils.h"
#include "platform/mainqueue.h"

namespace UiWifi {

void currentNetworkName(const QObject *context, std::function<void(const QString &)> done)
{
    const QString name = Utils::shareInstance()->getWifiName();
    MainQueue::post([done = std::move(done), name] { done(name); }, context);
}

} // namespace UiWifi
