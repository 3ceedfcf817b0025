#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;

// What the computer's Wi-Fi looked like when the system was last asked.
struct WifiSnapshot
{
    enum class State { Unknown, Available, NoService, NoDevice, WifiOff };
    State state = State::Unknown; // Unknown: never asked yet (or the question timed out)
    QString interfaceName;
    QString ssid;        // null when no network is joined
    QList<QString> scan; // the last scan's network names, in the system's order; hidden ones null
};

// The Wi-Fi facts for the window, which must never wait for the system: a NetworkManager that
// hangs would otherwise freeze it for seconds per question. The command-line tool keeps the
// synchronous Utils::getWifiName and Utils::getWifiList.
//
// Questions go to one worker thread through WifiInterface (so WifiInterface::setFactory serves
// tests here too). The worker goes on with a hung question in the background and takes the next one
// once that has returned; the service's own calls give up after 1.5 s each.
class WifiFacts
{
public:
    // Asks the system on a worker thread and returns at once; `done` runs on the main thread (as a
    // MainQueue reaction with `context`, so it is dropped if context is gone). Callers asking while a
    // question is out share its answer. A question that hangs longer than 3 s (or that the system
    // leaves partly unanswered) answers Unknown with the last answer's interface and network name and
    // an empty scan: a hung service costs the person nothing but an empty list.
    static void refresh(const QObject *context, std::function<void(const WifiSnapshot &)> done);
    static WifiSnapshot last(); // the last answer; state Unknown before the first
};
