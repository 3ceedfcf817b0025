#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A network the computer has a saved profile for, named as the system names it: enough to find the
// profile again later (after a restart too) and to name it to the person.
struct WifiNetwork
{
    QString id;   // the profile's name, as the system's network settings show it
    QString uuid; // the profile's lasting identity
    QString ssid; // the network's name; null when it cannot be read
    bool isNull() const { return uuid.isEmpty() && id.isEmpty(); }
    bool operator==(const WifiNetwork &other) const = default;
};

// Where a join under way is.
enum class WifiJoinPhase {
    Asking,         // the system is being asked to join
    Preparing,      // it is getting the Wi-Fi device ready and associating
    Authenticating, // it is checking the password
    GettingAddress, // it is getting an address on the network
};

// How a join ended.
enum class WifiJoinResult {
    Connected,     // joined (or it was joined already)
    WrongPassword, // the network refused the password, or none was given and it wants one
    TimedOut,      // not joined within the bound; the attempt was stopped
    NotInRange,    // the network is not in the last scan
    NotSaved,      // the saved network to go back to is no longer known to the system
    Refused,       // the system refused the request (detail: its reason)
    Failed,        // the system tried and failed for another reason (detail: which)
    Abandoned,     // the asker stopped waiting
    Unsupported,   // this system's backend cannot join networks
    NoService,     // the system service that knows about Wi-Fi is not there
    NoWifiDevice,  // the computer has no Wi-Fi device
    WifiOff,       // Wi-Fi is switched off
    NoAnswer,      // the service did not answer in time
};

// What to join: a network of the scan by its name, or a saved network again.
struct WifiJoinRequest
{
    QString ssid;
    QString password;  // empty: an open network, or the password the system has saved for it
    WifiNetwork saved; // when not null: this saved network is joined again (ssid and password unused)
    int timeoutMs = 30000;
    // Called on the joining thread whenever the phase moves on.
    std::function<void(WifiJoinPhase)> progress;
    // Asked on the joining thread between steps: true ends the join as Abandoned, at once.
    std::function<bool()> abandoned;
};

struct WifiJoinOutcome
{
    WifiJoinResult result = WifiJoinResult::Failed;
    QString detail;     // for Refused and Failed: the system's reason, for the log and the message
    WifiNetwork joined; // the network that was (to be) joined; null when it never got that far
    WifiNetwork before; // what the computer was connected with when the join began; null if none
};

// The computer's default Wi-Fi interface: its name, the network it has joined and the networks of
// its last scan (no new scan is ever started), and joining a network.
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

    // The saved network the interface is connected with now; null when none (or when the system
    // does not answer).
    virtual WifiNetwork currentNetwork() const { return {}; }

    // Joins a network and waits until it is joined, has failed, or the request's bound has
    // passed. Blocks: the window calls it through WifiJoin, on a thread of its own. Backends that
    // cannot join answer Unsupported.
    virtual WifiJoinOutcome join(const WifiJoinRequest &request);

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
