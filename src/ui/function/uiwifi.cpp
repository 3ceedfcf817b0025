#include "ui/function/uiwifi.h"

#include "platform/localize.h"
#include "platform/wififacts.h"

namespace UiWifi {

namespace {

// Why a computer has no usable Wi-Fi, as far as the system lets us tell.
QString reasonText(WifiSnapshot::State why)
{
    switch (why) {
    case WifiSnapshot::State::NoService:
        return Localize::text("tip_WifiNoService");
    case WifiSnapshot::State::NoDevice:
        return Localize::text("tip_WifiNoDevice");
    case WifiSnapshot::State::WifiOff:
        return Localize::text("tip_WifiOff");
    default:
        return Localize::text("tip_WifiUnavailable");
    }
}

} // namespace

void visibleNetworks(const QObject *context, std::function<void(const QStringList &, const QString &)> done)
{
    WifiFacts::refresh(context, [done = std::move(done)](const WifiSnapshot &facts) {
        if (facts.state != WifiSnapshot::State::Available) {
            done({}, reasonText(facts.state));
            return;
        }
        QStringList names;
        for (const QString &name : facts.scan) {
            if (!name.isEmpty())
                names.append(name);
        }
        // An empty list here means the scan saw nothing: nothing to explain.
        done(names, QString());
    });
}

} // namespace UiWifi
