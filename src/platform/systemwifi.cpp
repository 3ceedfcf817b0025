#include "platform/wifiinterface.h"

// The system's Wi-Fi backend. Until a backend for this system exists, the computer counts as having
// no Wi-Fi: no name and an empty list.
std::unique_ptr<WifiInterface> systemWifiInterface()
{
    return nullptr;
}
