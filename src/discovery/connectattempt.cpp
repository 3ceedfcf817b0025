#include "discovery/connectattempt.h"

#include "control/controlsocket.h"
#include "control/devicelimits.h"
#include "core/utils.h"
#include "platform/log.h"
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
            // Reached through the device's own access point.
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
            end(Ending::Dropped);
            return;
        }
        if (m_state == State::AwaitingPassword || m_state == State::SendingPassword)
            end(Ending::ClosedDuringPassword);
        return;
    default:
        return;
    }
}
