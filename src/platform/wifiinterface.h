#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The computer's default Wi-Fi interface: its name, the network it has joined and the networks of
// its last scan. No new scan is ever started.
class WifiInterface
{
public:
    virtual ~WifiInterface() = default;

    // The system's name of the interface (for instance wlan0).
    virtual QString interfaceName() const = 0;
    // The name of the joined network; null when none (or when the system withholds it).
    virtual QString ssid() const = 0;
    // One entry per access point of the last scan, in the order the system gives them; a hidden
    // network's entry is a null string.
    virtual QList<QString> cachedScanResults() const = 0;

    // The default Wi-Fi interface, or null when the computer has none, it is switched off, or the
    // system service that knows about Wi-Fi is not there.
    static std::unique_ptr<WifiInterface> defaultInterface();

    using Factory = std::function<std::unique_ptr<WifiInterface>()>;
    // Replaces the system backend (an empty factory restores it).
    static void setFactory(Factory factory);
};
