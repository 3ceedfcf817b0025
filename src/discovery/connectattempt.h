#pragma once

#include "core/ssdpinfo.h"
#include "discovery/connectfailure.h"
#include "discovery/displayidentity.h"

#include <QObject>

#include <memory>

class controlSocket;

// One attempt to connect to the device, through its own access point or on a shared network, and
// the device password that a shared network asks for. The connect screen starts and cancels it and
// picks the device a search found; the window hands it the control client's reports and the
// password the person typed, and shows what it says. The dialogs stay in the window.
//
// The course of an attempt:
//   AccessPoint:   start → FindingNetwork (the computer's Wi-Fi name picks the device's model and
//                  address; asked through WifiFacts, so nothing waits) → Connecting → Connected:
//                  ended(Connected), ModeType 0.
//   SharedNetwork: selectFound, start (an open channel is closed first) → Connecting → Connected:
//                  AwaitingPassword, passwordNeeded → submitPassword → SendingPassword →
//                  PasswordAccepted: ended(Connected), ModeType 1; or PasswordRejected, a password
//                  that is not 8 characters, cancel: the channel is closed and the attempt ends.
// Whatever the stage, a drop of the channel ends it.
//
// Utils::IsTryToConnect is written here and nowhere else: true while FindingNetwork or Connecting
// (isTrying), false from the channel's connection on (the password step included) and when idle.
//
// Ordering rules:
// - The window reads isTrying() during the client's Disconnected report (the client forgets nothing
//   it needs, but the attempt may have moved on by the reaction) and passes it to handleEvent in
//   its reaction. A drop ends an attempt with the dialog only when an attempt was trying both at
//   the report and at the reaction: the close of an old connection that start() makes on a shared
//   network is reported before the attempt counts as started, so it never ends its own attempt.
// - The reaction to Disconnected hands it over before it shows the connect screen: showing that
//   screen afresh calls reset(), after which the drop no longer ends an attempt.
// - Every call below runs on the main thread; handleEvent from a MainQueue reaction, never inside
//   the client's report. Signals are emitted at once, inside the call that causes them (a slot that
//   wants its dialog after the rest of the reaction posts it).
class ConnectAttempt : public QObject
{
    Q_OBJECT
public:
    enum class Way { AccessPoint, SharedNetwork };
    Q_ENUM(Way)
    enum class State { Idle, FindingNetwork, Connecting, AwaitingPassword, SendingPassword };
    Q_ENUM(State)
    // Why a press of Connect, or a pick of a found device, did nothing. AlreadyTrying and ClientBusy
    // are silent; the others have their dialog: "tip_DeviceIsConnected", "tip_UnselectDevice",
    // "tip_IsUploading".
    enum class Refusal { None, AlreadyTrying, ClientBusy, AlreadyConnected, NoDeviceSelected, UploadRunning };
    Q_ENUM(Refusal)
    // How an attempt ended, and what the window shows for it:
    //   Connected             the play-list screen; way() says which mode
    //   Dropped               the channel dropped (or could not be made) while connecting, or had
    //                         dropped when the password was typed: failure() says where and why,
    //                         and its text() what to try
    //   ClosedDuringPassword  the channel closed while the password was on its way: nothing more
    //                         than the window's own line for a closed channel (failure() has why)
    //   PasswordRejected      the device refused the password: "tip_PwdError"
    //   PasswordInvalid       the typed password is not 8 characters: "tip_PwdError", nothing sent
    //   Cancelled             the password dialog was cancelled
    //   AlreadyConnected      connected meanwhile while the Wi-Fi name was asked: "tip_DeviceIsConnected"
    enum class Ending {
        Connected,
        Dropped,
        ClosedDuringPassword,
        PasswordRejected,
        PasswordInvalid,
        Cancelled,
        AlreadyConnected
    };
    Q_ENUM(Ending)

    explicit ConnectAttempt(controlSocket *client, QObject *parent = nullptr);
    ~ConnectAttempt() override;

    // --- the device a search found ---
    // Selects it for a shared-network attempt: closes an open channel, makes it the device of
    // Utils (model from its name, its address). Refused while an upload runs, whose rest would go
    // to the new device.
    Refusal selectFound(const SSDPInfo &device, bool uploadRunning);
    // Nothing selected (a new search, the access-point view).
    void clearSelection();
    bool hasSelection() const { return m_hasSelection; }
    const SSDPInfo &selected() const { return m_selected; }

    // --- the attempt ---
    // The Connect button. None: the attempt runs (its end comes as ended()); otherwise it did
    // nothing that needs undoing.
    Refusal start(Way way);
    // The OK of the password dialog with the text typed; false when no password was awaited.
    bool submitPassword(const QString &text);
    // The Cancel of the password dialog: closes the channel.
    void cancel();
    // The connect screen is shown afresh: forgets the attempt without a report (a Wi-Fi answer
    // still due is dropped). A channel already asked for keeps its course: its Connected still
    // takes the way of the last start.
    void reset();
    // A report of the control client, in the reaction to it. `tryingAtReport`: isTrying() as read
    // during the report (only Disconnected uses it). Connected, Disconnected, PasswordAccepted and
    // PasswordRejected matter; the rest is ignored.
    void handleEvent(qint64 event, bool tryingAtReport = false);

    State state() const { return m_state; }
    Way way() const { return m_way; }
    bool isTrying() const { return m_state == State::FindingNetwork || m_state == State::Connecting; }

    // --- which display, and what went wrong ---
    // The display of the last start: its name (the Wi-Fi network's name on the access-point way, the
    // name it announced on a shared network), the address and port the channel goes to, and the
    // way. While connected it is the connected display (the header, "Connected to ..."). Read it
    // on the main thread, at any time.
    DisplayIdentity display() const;
    // Why the last attempt ended Dropped or ClosedDuringPassword; read in the slot of ended().
    const ConnectFailure &failure() const { return m_failure; }
    // What the control client says of its last close, with this attempt's display: for the
    // window's message when a connection ends outside an attempt (phase Connected). Read it in the
    // reaction to Disconnected (the client keeps it until its next connection). Logs one line.
    ConnectFailure describeEnd(ConnectFailure::Phase phase) const;

signals:
    void stateChanged(ConnectAttempt::State state);
    // The channel is connected on a shared network: ask the person for the device password.
    void passwordNeeded();
    void ended(ConnectAttempt::Ending how);

private:
    void setState(State state);
    void end(Ending how);
    void networkNameKnown(const QString &name);
    bool refusedWhileConnected();

    controlSocket *m_client;
    State m_state = State::Idle;
    Way m_way = Way::AccessPoint;
    // The Wi-Fi network this computer was on when the access-point way looked (the display's
    // name there); null until asked.
    QString m_networkName;
    QString m_displayName; // the name of the display of the last start, empty when unknown
    ConnectFailure m_failure;
    SSDPInfo m_selected;
    bool m_hasSelection = false;
    // The context of the work of one attempt (the Wi-Fi question); replaced when the attempt ends
    // or is forgotten, which drops that work.
    std::unique_ptr<QObject> m_work;
};
