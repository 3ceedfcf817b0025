/*
 * Hands a command's outcome to the owner that claims its type. route() sorts a client report into
 * failure or confirmation, and both ways look the owner up through ownerOf(), in the order of
 * adding.
 */
#include "control/commandrouter.h"

#include "control/controltype.h"

void CommandRouter::add(CommandOwner *owner)
{
    if (owner && !m_owners.contains(owner))
        m_owners.append(owner);
}

void CommandRouter::remove(CommandOwner *owner)
{
    m_owners.removeAll(owner);
}

CommandOwner *CommandRouter::ownerOf(qint64 type) const
{
    for (CommandOwner *owner : m_owners) {
        if (owner->ownsCommand(type))
            return owner;
    }
    return nullptr;
}

bool CommandRouter::confirm(qint64 type, qint64 event)
{
    CommandOwner *owner = ownerOf(type);
    if (!owner)
        return false;
    owner->commandConfirmed(type, event);
    return true;
}

bool CommandRouter::fail(qint64 type, CommandFailure why)
{
    CommandOwner *owner = ownerOf(type);
    if (!owner)
        return false;
    owner->commandFailed(type, why);
    return true;
}

bool CommandRouter::route(qint64 event, qint64 command)
{
    // These three events don't tell which command they end, so `command` supplies the type; a
    // confirmation takes it from the event instead.
    switch (event) {
    case Disconnected:
        return fail(command, CommandFailure::Disconnected);
    case SendFailed:
        return fail(command, CommandFailure::NotSent);
    case ReplyError:
        return fail(command, CommandFailure::Refused);
    default:
        break;
    }
    const qint64 type = controlTypeOfEvent(event);
    // A negative type answers no command, so no owner is asked.
    return type >= 0 && confirm(type, event);
}
