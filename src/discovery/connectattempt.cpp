#include "discovery/connectattempt.h"

#include "control/controlsocket.h"
#include "control/devicelimits.h"
#include "core/utils.h"
#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "platform/wififacts.h"

ConnectAttempt::ConnectAttempt(controlSocket *client, QObject *parent)
    : QObject(parent), m_client(client), m_work(std::make_unique<QObject>())
{}

ConnectAttempt::~ConnectAttempt() = default;

void ConnectAttempt::setState(State state)
{
    Utils::shareInstance()->IsTryToConnect = state == State::FindingNetwork || state == State::Connecting;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void ConnectAttempt::end(Ending how)
{
    // The work of this attempt ends with it.
    m_work = std::make_unique<QObject>();
    setState(State::Idle);
    emit ended(how);
}

// ---------------------------------------------------------------------------------------------
// The device a search found

ConnectAttempt::Refusal ConnectAttempt::selectFound(const SSDPInfo &device, bool uploadRunning)
{
    if (uploadRunning)
        return Refusal::UploadRunning;
    m_client->disconnectFromServer();
    m_selected = device;
    Utils *u = Utils::shareInstance();
    u->initIPAndResolutionWithName(device.getName());
    u->deviceInfo.setDeviceIP(device.getIP());
    m_hasSelection = true;
    return Refusal::None;
}

void ConnectAttempt::clearSelection()
{
    m_hasSelection = false;
}

// ---------------------------------------------------------------------------------------------
// The attempt

ConnectAttempt::Refusal ConnectAttempt::start(Way way)
{
    if (isTrying())
        return Refusal::AlreadyTrying;
    if (!m_client->isIdle())
        return Refusal::ClientBusy;
    m_way = way;
    m_work = std::make_unique<QObject>();
    m_networkName = QString();
    m_displayName = QString();
    if (way == Way::AccessPoint) {
        // Connected already: said before anything else, so the selected device (address, frame
        // size) stays the one of the connection.
        if (!m_client->isDisconnected())
            return Refusal::AlreadyConnected;
        setState(State::FindingNetwork);
        // The name of the Wi-Fi network the computer is on picks the model and its address; asking
        // the system may take a while, and nothing waits for it.
        WifiFacts::refresh(m_work.get(), [this](const WifiSnapshot &facts) { networkNameKnown(facts.ssid); });
        return Refusal::None;
    }
    // Closed before the attempt counts as started, so that its own close is not taken for a
    // dropped attempt.
    if (!m_client->isDisconnected())
        m_client->disconnectFromServer();
    if (!m_hasSelection)
        return Refusal::NoDeviceSelected;
    m_displayName = m_selected.getName();
    // Trying before the connect call: a connect that fails at once reports its drop inside it.
    setState(State::Connecting);
    m_client->connectToServer();
    return Refusal::None;
}

void ConnectAttempt::networkNameKnown(const QString &name)
{
    if (m_state != State::FindingNetwork)
        return;
    if (!m_client->isDisconnected()) {
        end(Ending::AlreadyConnected);
        return;
    }
    m_networkName = name.isNull() ? QStringLiteral("") : name;
    m_displayName = m_networkName;
    Utils::shareInstance()->initIPAndResolutionWithName(name);
    setState(State::Connecting);
    m_client->connectToServer();
}

bool ConnectAttempt::submitPassword(const QString &text)
{
    if (m_state != State::AwaitingPassword)
        return false;
    if (!DeviceLimits::isDevicePasswordText(text)) {
        m_client->disconnectFromServer();
        end(Ending::PasswordInvalid);
        return true;
    }
    if (m_client->isDisconnected()) {
        // The connection went while the person was typing: that, not a wrong password, is the news.
        m_failure = describeEnd(ConnectFailure::Phase::Connected);
        end(Ending::Dropped);
        return true;
    }
    setState(State::SendingPassword);
    // Nothing else is sent on a channel whose device waits for its password: the password is the
    // first thing the connection carries.
    m_client->changeToNetWork(DeviceLimits::devicePasswordBytes(text));
    return true;
}

void ConnectAttempt::cancel()
{
    if (m_state != State::AwaitingPassword)
        return;
    m_client->disconnectFromServer();
    end(Ending::Cancelled);
}

void ConnectAttempt::reset()
{
    m_work = std::make_unique<QObject>();
    setState(State::Idle);
}

void ConnectAttempt::handleEvent(qint64 event, bool tryingAtReport)
{
    switch (event) {
    case Connected:
        // A Connected always answers the last start, even one that reset() has forgotten.
        if (m_way == Way::AccessPoint) {
            // Reached through the device's own access point, whose network is then known by name
            // for the message of a later attempt that cannot reach it.
            if (!m_networkName.isEmpty())
                UserDefaults::standard().setObject(m_networkName, QString::fromLatin1(SettingKeys::DisplayNetwork));
            Utils::shareInstance()->ModeType = 0;
            end(Ending::Connected);
            return;
        }
        setState(State::AwaitingPassword);
        emit passwordNeeded();
        return;
    case PasswordAccepted:
        Utils::shareInstance()->ModeType = 1;
        end(Ending::Connected);
        return;
    case PasswordRejected:
        // The device holds the connection for its password; closing it makes the channel and the
        // next attempt agree.
        m_client->disconnectFromServer();
        end(Ending::PasswordRejected);
        return;
    case Disconnected:
        if (tryingAtReport && isTrying()) {
            m_failure = describeEnd(ConnectFailure::Phase::Connecting);
            end(Ending::Dropped);
            return;
        }
        if (m_state == State::AwaitingPassword || m_state == State::SendingPassword) {
            m_failure = describeEnd(ConnectFailure::Phase::Connected);
            end(Ending::ClosedDuringPassword);
        }
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Which display, and what went wrong

DisplayIdentity ConnectAttempt::display() const
{
    const Utils *u = Utils::shareInstance();
    DisplayIdentity d;
    d.accessPoint = m_way == Way::AccessPoint;
    d.name = m_displayName;
    // The address the channel went to; before any connection, the one it would go to.
    d.address = m_client->IP.isEmpty() ? u->controlHost() : m_client->IP;
    d.port = m_client->port ? m_client->port : u->controlPort();
    return d;
}

ConnectFailure ConnectAttempt::describeEnd(ConnectFailure::Phase phase) const
{
    ConnectFailure f;
    f.phase = phase;
    f.display = display();
    // On the access-point way the name is the computer's Wi-Fi network's: the display's only when
    // the computer is on the display's network, which an attempt that failed does not show.
    if (phase == ConnectFailure::Phase::Connecting && f.display.accessPoint)
        f.display.name.clear();
    f.kind = m_client->disconnectKind;
    f.detail = m_client->disconnectError;
    if (m_client->timeout > 0)
        f.timeLimitSeconds = int(m_client->timeout);
    f.pinned = !Utils::shareInstance()->pinnedDeviceIP.isEmpty();
    if (f.display.accessPoint) {
        f.currentNetwork = m_networkName;
        f.displayNetwork = UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::DisplayNetwork));
    }
    Log::line(QStringLiteral("%1 at %2 %3: %4")
                  .arg(f.display.name.isEmpty() ? QStringLiteral("The display") : f.display.name,
                       f.display.addressText(),
                       phase == ConnectFailure::Phase::Connecting ? QStringLiteral("could not be reached")
                                                                  : QStringLiteral("is no longer connected"),
                       f.detail.isEmpty() ? QStringLiteral("no reason given") : f.detail));
    return f;
}
