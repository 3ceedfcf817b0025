#include "platform/wifiinterface.h"

#ifdef Q_OS_LINUX
#include "platform/networkmanagerwifi.h"
#endif

// The system's Wi-Fi backend: NetworkManager on Linux. Elsewhere, until a backend for that system
// exists, the computer counts as having no Wi-Fi: no name and an empty list.
std::unique_ptr<WifiInterface> systemWifiInterface(WifiInterface::Absence *why)
{
#ifdef Q_OS_LINUX
    return NetworkManagerWifi::open(why);
#else
    if (why)
        *why = WifiInterface::Absence::NoService;
    return nullptr;
#endif
}
