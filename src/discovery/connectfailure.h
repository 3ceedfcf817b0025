#pragma once

#include "discovery/displayidentity.h"
#include "platform/asynctcpsocket.h"

#include <QString>

// Why a display could not be reached, or why its connection ended, with what a person can try next:
// one record that ConnectAttempt fills (failure(), describeEnd()) and one text that the window shows
// for it (a dialog for an attempt, the message line for a connection that ended).
//
//   "Could not reach Shop_65z_01 at 192.168.1.23: no answer within 3 s. Check that the display is
//    switched on and on the same network as this computer, then search again."
//   "Could not reach the display at 192.168.2.1: this computer has no route to that address. Join
//    the display's own Wi-Fi network, Display_65z_0001, on this computer, then press Connect
//    again. This computer is on Home now."
struct ConnectFailure
{
    enum class Phase {
        Connecting, // the attempt did not get a connection
        Connected,  // a connection the display had given ended
    };

    Phase phase = Phase::Connecting;
    DisplayIdentity display; // which display, at which address, which way
    SocketEnd kind = SocketEnd::None;
    QString detail;           // the socket's own words: in the log, and the reason when no kind says more
    int timeLimitSeconds = 3; // the control channel's time-out, for "no answer within 3 s"
    bool pinned = false;      // the address was given (--device), not found or taken from the model
    // Reached through the display's own access point: the Wi-Fi network this computer is on, and
    // the display's own network as last seen (empty when not known).
    QString currentNetwork;
    QString displayNetwork;

    // "no answer within 3 s"
    QString reasonText() const;
    // "Join the display's own Wi-Fi network ..., then press Connect again."
    QString nextStepText() const;
    // The whole message: what failed, where, why, and the next step.
    QString text() const;
};
