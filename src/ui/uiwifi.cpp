#include "ui/uiwifi.h"

#include "platform/wififacts.h"

namespace UiWifi {

void currentNetworkName(const QObject *context, std::function<void(const QString &)> done)
{
    // Asked afresh each time: the computer may have joined another network since.
    WifiFacts::refresh(context, [done = std::move(done)](const WifiSnapshot &facts) { done(facts.ssid); });
}

} // namespace UiWifi
