#pragma once

#include "control/commandowner.h"

#include <QList>
#include <QtGlobal>

// Which owner a command's outcome belongs to: one lookup over the owners' ControlTypes instead of
// a switch per kind of outcome. Owners are not owned; each removes itself before it goes away. No
// two owners should claim the same type (the first added wins).
//
// The client's delegate reads, during the report, what the client forgets right after it (the
// failed command in failedIns for SendFailed and ReplyError, the command in flight for
// Disconnected), posts a reaction, and in it calls route() (or confirm() / fail()):
//
//   void delegateOfControlSocket(qint64 event) override {
//       const qint64 command = event == Disconnected ? client->commandInFlight() : client->failedIns.load();
//       MainQueue::post([=] { router.route(event, command); }, context);
//   }
class CommandRouter
{
public:
    void add(CommandOwner *owner);
    void remove(CommandOwner *owner);
    CommandOwner *ownerOf(qint64 type) const;

    // Each returns false when nobody owns the type (nothing is called then).
    bool confirm(qint64 type, qint64 event);
    bool fail(qint64 type, CommandFailure why);
    // One report of the control client: a confirmation goes to the owner of the command that the
    // event answers (controlTypeOfEvent); Disconnected, SendFailed and ReplyError go as failures of
    // `command`, the command read during the report. Every other event (Connected, the time-outs,
    // which close the channel and so end in Disconnected) routes nowhere.
    bool route(qint64 event, qint64 command);

private:
    QList<CommandOwner *> m_owners;
};
