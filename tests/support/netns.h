#pragma once

#include <QString>
#include <QtGlobal>

// True inside the private network namespace that tests/netns/run-in-netns makes; tests that need
// the fixed ports, multicast or the device's access-point address skip outside it.
inline bool insidePrivateNetworkNamespace()
{
    return qEnvironmentVariable("VELTRANE_IN_NETNS") == QLatin1String("1");
}
