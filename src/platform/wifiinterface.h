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

    // Whether a question to the system went unanswered (it timed out) since the interface was
    // opened, so that what it said may be incomplete.
    virtual bool gaveUp() const { return false; }

    // Why there is no default interface.
    enum class Absence {
        None,      // there is one
        NoService, // the system service that knows about Wi-Fi is not there
        NoDevice,  // the computer has no Wi-Fi device
        WifiOff,   // Wi-Fi is switched off
        NoAnswer,  // the service did not answer in time
    };

    // The default Wi-Fi interface, or null when the computer has none, it is switched off, or the
    // system service that knows about Wi-Fi is not there (or does not answer); `why` says which.
    static std::unique_ptr<WifiInterface> defaultInterface(Absence *why = nullptr);

    using Factory = std::function<std::unique_ptr<WifiInterface>()>;
    // Replaces the system backend (an empty factory restores it); a null interface from a factory
    // counts as NoDevice. Safe to call while another thread asks: each question takes a copy of the
    // factory that is current when it starts, so whatever the factory uses must outlive the
    // questions already under way.
    static void setFactory(Factory factory);
};
