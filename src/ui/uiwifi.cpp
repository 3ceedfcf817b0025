/*
 * Both queries start WifiFacts::refresh() and pass the outcome to `done` from its callback. A list
 * of networks comes with an empty reason, while a state without one comes as an empty list with a
 * text from reasonText().
 */
#include "ui/uiwifi.h"

#include "platform/localize.h"
#include "platform/wififacts.h"

namespace UiWifi {

void currentNetworkName(const QObject *context, std::function<void(const QString &)> done)
{
    // Asked afresh each time: the computer may have joined another network since.
    WifiFacts::refresh(context, [done = std::move(done)](const WifiSnapshot &facts) { done(facts.ssid); });
}

void visibleNetworks(const QObject *context, std::function<void(const QStringList &, const QString &)> done)
{
    // `done` is moved into the callback because the answer arrives after this function has
    // returned. Each path through the switch calls it once.
    WifiFacts::refresh(context, [done = std::move(done)](const WifiSnapshot &facts) {
        switch (facts.state) {
        case WifiSnapshot::State::Available: {
            QStringList names;
            // Entries without a name are dropped and repeated names stay: "A", "", "A" gives two
            // entries.
            for (const QString &name : facts.scan) {
                if (!name.isEmpty())
                    names.append(name);
            }
            // An empty list here means the scan saw nothing: nothing to explain.
            done(names, QString());
            return;
        }
        case WifiSnapshot::State::NoService:
            done({}, reasonText(NoWifi::NoService));
            return;
        case WifiSnapshot::State::NoDevice:
            done({}, reasonText(NoWifi::NoDevice));
            return;
        case WifiSnapshot::State::WifiOff:
            done({}, reasonText(NoWifi::WifiOff));
            return;
        case WifiSnapshot::State::Unknown:
            break;
        }
        // Unknown leaves the switch and ends here, so the caller still gets an answer.
        done({}, reasonText(NoWifi::Unknown));
    });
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
