/*
 * Picks the source of the Wi-Fi interface, an installed factory or else the system backend, and
 * turns a null result into a reason. It also holds the join() that backends inherit when they
 * cannot join networks.
 */
#include "platform/wifiinterface.h"

#include <QMutex>
#include <QMutexLocker>

std::unique_ptr<WifiInterface> systemWifiInterface(WifiInterface::Absence *why);

namespace {
QMutex factoryMutex;
WifiInterface::Factory &factory()
{
    static WifiInterface::Factory f;
    return f;
}
} // namespace

std::unique_ptr<WifiInterface> WifiInterface::defaultInterface(Absence *why)
{
    Factory f;
    {
        QMutexLocker lock(&factoryMutex);
        f = factory();
    }
    Absence absence = Absence::None;
    std::unique_ptr<WifiInterface> wifi;
    if (f) {
        // Called after the lock is released, so a slow factory does not hold up setFactory().
        wifi = f();
        if (!wifi)
            absence = Absence::NoDevice;
    } else {
        wifi = systemWifiInterface(&absence);
    }
    if (why)
        *why = wifi ? Absence::None : absence;
    return wifi;
}

void WifiInterface::setFactory(Factory f)
{
    QMutexLocker lock(&factoryMutex);
    factory() = std::move(f);
}

WifiJoinOutcome WifiInterface::join(const WifiJoinRequest &request)
{
    WifiJoinOutcome outcome;
    outcome.result = WifiJoinResult::Unsupported;
    outcome.before = currentNetwork();
    Q_UNUSED(request);
    return outcome;
}
