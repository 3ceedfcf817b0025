#include "platform/wifiinterface.h"

#include <QMutex>
#include <QMutexLocker>

std::unique_ptr<WifiInterface> systemWifiInterface();

namespace {
QMutex factoryMutex;
WifiInterface::Factory &factory()
{
    static WifiInterface::Factory f;
    return f;
}
} // namespace

std::unique_ptr<WifiInterface> WifiInterface::defaultInterface()
{
    Factory f;
    {
        QMutexLocker lock(&factoryMutex);
        f = factory();
    }
    return f ? f() : systemWifiInterface();
}

void WifiInterface::setFactory(Factory f)
{
    QMutexLocker lock(&factoryMutex);
    factory() = std::move(f);
}
