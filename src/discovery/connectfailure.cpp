/*
 * Turns the record of a failed or ended connection into one localised message. text() chooses the
 * opening sentence by phase, fills in the display, its address and reasonText(), then appends
 * nextStepText(). The texts are built only from the record's fields, so it must be filled first.
 */
#include "discovery/connectfailure.h"

#include "platform/localize.h"
#include "platform/printabletext.h"

QString ConnectFailure::reasonText() const
{
    const QString seconds = QString::number(timeLimitSeconds);
    switch (kind) {
    case SocketEnd::Refused:
        return Localize::text("txt_ReachRefused");
    case SocketEnd::TimedOut:
        return Localize::text("txt_ReachTimedOut").arg(seconds);
    case SocketEnd::NoRoute:
        return Localize::text("txt_ReachNoRoute");
    case SocketEnd::HostNotFound:
        return Localize::text("txt_ReachHostNotFound");
    case SocketEnd::NoAddress:
        return Localize::text("txt_ReachNoAddress");
    case SocketEnd::ClosedByPeer:
        return Localize::text("txt_ReachClosedByPeer");
    case SocketEnd::ReadTimedOut:
        return Localize::text("txt_ReachReadTimedOut").arg(seconds);
    case SocketEnd::WriteTimedOut:
        return Localize::text("txt_ReachWriteTimedOut").arg(seconds);
    case SocketEnd::UnaskedData:
        return Localize::text("txt_DeviceSentUnasked");
    case SocketEnd::Closed:
        return Localize::text("txt_ReachClosedHere");
    // These kinds have no sentence of their own; they leave the switch for the socket's own words
    // below, or a general sentence when detail is empty.
    case SocketEnd::None:
    case SocketEnd::Failed:
        break;
    }
    return detail.isEmpty() ? Localize::text("txt_ReachFailed") : printableText(detail);
}

QString ConnectFailure::nextStepText() const
{
    // Tested first, so a pinned address outranks both the way and the phase.
    if (pinned)
        return Localize::text("txt_NextPinned").arg(display.addressText());
    if (!display.accessPoint)
        return Localize::text(phase == Phase::Connecting ? "txt_NextShared" : "txt_NextSharedAgain");
    if (phase == Phase::Connected)
        return Localize::text("txt_NextAccessPointAgain");
    // On the display's own network already: joining it is not the answer.
    if (!displayNetwork.isEmpty() && currentNetwork == displayNetwork)
        return Localize::text("txt_NextOnDisplayNetwork").arg(printableText(displayNetwork));
    // With displayNetwork "Display_65z_0001" and currentNetwork "Home", the advice names the
    // network to join and then adds that the computer is on Home; an unknown current network adds
    // nothing.
    QString next = displayNetwork.isEmpty()
                       ? Localize::text("txt_NextJoinNetwork")
                       : Localize::text("txt_NextJoinNamedNetwork").arg(printableText(displayNetwork));
    if (!currentNetwork.isEmpty())
        next += QLatin1Char(' ') + Localize::text("txt_NextComputerOnNetwork").arg(printableText(currentNetwork));
    return next;
}

QString ConnectFailure::text() const
{
    const char *key = phase == Phase::Connecting ? "txt_CouldNotReach" : "txt_ConnectionEnded";
    // One arg() call with all three values replaces the markers in a single pass, so a "%2" inside
    // a display's name stays as it is.
    return Localize::text(key).arg(display.nameText(), display.addressText(), reasonText()) + QLatin1Char(' ') +
           nextStepText();
}
