#pragma once

#include <QtGlobal>

// Why a command did not take effect.
enum class CommandFailure {
    Disconnected, // the channel closed while it was in flight (a time-out closes it too)
    NotSent,      // the send failed (SendFailed)
    Refused,      // the device answered it wrongly (ReplyError)
};

// Something that sends commands on the shared control client and wants to hear how each ended: a
// screen's settings, the play-list's delete. It names the ControlTypes it sends; the CommandRouter
// hands it the outcome of exactly those.
//
// The router calls these from a MainQueue reaction of whoever hears the client's reports (the
// window, a test), never inside the report itself, so an owner may send the next command, open a
// dialog or close the channel from them.
class CommandOwner
{
public:
    virtual ~CommandOwner() = default;
    virtual bool ownsCommand(qint64 type) const = 0;
    // The device confirmed `type` with its event (the reply's ControlEvent).
    virtual void commandConfirmed(qint64 type, qint64 event) = 0;
    virtual void commandFailed(qint64 type, CommandFailure why) = 0;
};
