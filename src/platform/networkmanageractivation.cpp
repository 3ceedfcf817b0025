/*
 * Turns NetworkManager's D-Bus signals and polled properties into one join result. The constructor
 * subscribes to the device and follow() to the attempt; wait() then runs a local event loop in
 * which signals and the poll timer lead to the same look. m_result is the shared state: once it is
 * set, the slots ignore later changes. Call follow() before wait(), because poll() compares the
 * device's active connection with m_active.
 */
#include "platform/networkmanageractivation.h"

#include "platform/networkmanagerbus.h"
#include "platform/networkmanagerwifi.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace {

using namespace NetworkManagerBus;

// NetworkManager's device states, and the states and reasons of an active connection.
constexpr uint kStatePrepare = 40;
constexpr uint kStateConfig = 50;
constexpr uint kStateNeedAuth = 60;
constexpr uint kStateIpConfig = 70;
constexpr uint kStateIpCheck = 80;
constexpr uint kStateSecondaries = 90;
constexpr uint kStateActivated = 100;
constexpr uint kStateFailed = 120;
constexpr uint kActiveActivated = 2;
constexpr uint kActiveDeactivated = 4;
constexpr uint kActiveReasonNoSecrets = 9;
constexpr uint kActiveReasonLoginFailed = 10;

// The reason of a device's last state change, from its StateReason property ("(uu)").
std::optional<uint> stateReason(const QDBusConnection &bus, const QString &device)
{
    const Reply r = property(bus, device, kDeviceIface, QStringLiteral("StateReason"));
    if (!r.ok || !r.value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = r.value.value<QDBusArgument>();
    // Reading a value of another signature would give garbage, so that counts as no reason. From
    // (120, 8) the caller gets 8.
    if (argument.currentSignature() != QLatin1String("(uu)"))
        return std::nullopt;
    uint state = 0;
    uint reason = 0;
    argument.beginStructure();
    argument >> state >> reason;
    argument.endStructure();
    return reason;
}

WifiJoinPhase phaseOf(uint deviceState)
{
    switch (deviceState) {
    case kStatePrepare:
    case kStateConfig:
        return WifiJoinPhase::Preparing;
    case kStateNeedAuth:
        return WifiJoinPhase::Authenticating;
    case kStateIpConfig:
    case kStateIpCheck:
    case kStateSecondaries:
        return WifiJoinPhase::GettingAddress;
    // Covers the failed and activated states too. Asking is where m_phase starts, so moveTo()
    // drops it and nothing is reported.
    default:
        return WifiJoinPhase::Asking;
    }
}

} // namespace

NetworkManagerActivation::NetworkManagerActivation(const QDBusConnection &bus, const QString &device)
    : m_bus(bus), m_device(device)
{
    m_bus.connect(kService, m_device, kDeviceIface, QStringLiteral("StateChanged"), this,
                  SLOT(deviceStateChanged(uint, uint, uint)));
    // Starting a running timer restarts it, so a burst of signals leads to one look once control
    // is back in the event loop.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
}

NetworkManagerActivation::~NetworkManagerActivation()
{
    m_bus.disconnect(kService, m_device, kDeviceIface, QStringLiteral("StateChanged"), this,
                     SLOT(deviceStateChanged(uint, uint, uint)));
    if (!m_active.isEmpty())
        m_bus.disconnect(kService, m_active, kActiveIface, QStringLiteral("StateChanged"), this,
                         SLOT(activeStateChanged(uint, uint)));
}

void NetworkManagerActivation::follow(const QString &active)
{
    m_active = active;
    m_bus.connect(kService, m_active, kActiveIface, QStringLiteral("StateChanged"), this,
                  SLOT(activeStateChanged(uint, uint)));
}

WifiJoinResult NetworkManagerActivation::wait(const WifiJoinRequest &request, QString *detail)
{
    m_progress = request.progress;
    // QDeadlineTimer takes -1 to mean no deadline, hence the lower bound of 0. With 0 the first
    // look still polls once before it reports TimedOut.
    const QDeadlineTimer deadline(qMax(0, request.timeoutMs));
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kPollMs);
    // The order matters: a result that the poll finds wins over an asker who has given up, and
    // that wins over the deadline.
    auto look = [this, &request, &deadline, &loop] {
        if (!m_result)
            poll();
        if (!m_result && request.abandoned && request.abandoned())
            m_result = WifiJoinResult::Abandoned;
        if (!m_result && deadline.hasExpired())
            m_result = WifiJoinResult::TimedOut;
        if (m_result)
            loop.quit();
    };
    // With the loop as context, both connections end when it is destroyed, so a later timeout
    // cannot reach the locals that the lambda holds by reference.
    QObject::connect(&tick, &QTimer::timeout, &loop, look);
    QObject::connect(&m_soon, &QTimer::timeout, &loop, look);
    // A quit() before exec() has no effect, so a result found by this first look must keep the
    // loop from starting.
    look();
    if (!m_result) {
        tick.start();
        loop.exec();
    }
    m_soon.stop();
    *detail = m_detail;
    return *m_result;
}

void NetworkManagerActivation::deviceStateChanged(uint state, uint oldState, uint reason)
{
    Q_UNUSED(oldState);
    if (m_result)
        return;
    if (state == kStateFailed)
        failWithReason(reason);
    // Needed after a failure too: the look then skips the poll and just quits the loop.
    m_soon.start();
}

void NetworkManagerActivation::activeStateChanged(uint state, uint reason)
{
    if (m_result)
        return;
    // Kept rather than decided here, since the device's own failure may give a better reason;
    // endedWithoutReason() reads it later.
    if (state == kActiveDeactivated)
        m_activeReason = reason;
    m_soon.start();
}

void NetworkManagerActivation::failWithReason(uint reason)
{
    m_result = NetworkManagerWifi::resultOfDeviceReason(reason);
    if (*m_result == WifiJoinResult::Failed)
        m_detail = QStringLiteral("device state reason %1").arg(reason);
}

void NetworkManagerActivation::poll()
{
    const Reply state = NetworkManagerBus::property(m_bus, m_device, kDeviceIface, QStringLiteral("State"));
    const Reply deviceActive =
        NetworkManagerBus::property(m_bus, m_device, kDeviceIface, QStringLiteral("ActiveConnection"));
    // The device may still be activated with an earlier connection; without this check that would
    // pass for success.
    const bool ours = deviceActive.ok && NetworkManagerWifi::objectPathOf(deviceActive.value) == m_active;
    const uint deviceState = state.ok ? state.value.toUInt() : 0;
    if (state.ok && deviceState == kStateActivated && ours) {
        m_result = WifiJoinResult::Connected;
        return;
    }
    if (state.ok && deviceState == kStateFailed) {
        failWithReason(stateReason(m_bus, m_device).value_or(0));
        return;
    }
    const Reply active = NetworkManagerBus::property(m_bus, m_active, kActiveIface, QStringLiteral("State"));
    if (active.ok && active.value.toUInt() == kActiveActivated) {
        m_result = WifiJoinResult::Connected;
        return;
    }
    // An error other than a timeout is taken to mean that the attempt's object no longer exists. A
    // timeout decides nothing, and the next look asks again.
    const bool gone = !active.ok && !active.timedOut;
    if (gone || (active.ok && active.value.toUInt() == kActiveDeactivated)) {
        // The signals of the end came before these answers: hear them first.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // If the device's failure was among those signals, its slot has already set the result.
        if (!m_result)
            endedWithoutReason();
        return;
    }
    // While the device still serves another connection, its state says nothing about this
    // attempt's phase.
    if (ours && state.ok)
        moveTo(phaseOf(deviceState));
}

// The attempt ended and the device never said why in a failure of its own: the attempt's own
// reason, else the reason of the device's last change, may still say it.
void NetworkManagerActivation::endedWithoutReason()
{
    if (m_activeReason == kActiveReasonNoSecrets || m_activeReason == kActiveReasonLoginFailed) {
        m_result = WifiJoinResult::WrongPassword;
        return;
    }
    const uint reason = stateReason(m_bus, m_device).value_or(0);
    failWithReason(reason);
    // Replaces the detail that failWithReason() has just set, so that an attempt that simply ended
    // can be told from a device failure.
    if (*m_result == WifiJoinResult::Failed)
        m_detail = QStringLiteral("the attempt ended (device state reason %1)").arg(reason);
}

void NetworkManagerActivation::moveTo(WifiJoinPhase phase)
{
    // Compares the enum's numeric values. Looks that find the same phase again report it once.
    if (int(phase) <= int(m_phase))
        return;
    m_phase = phase;
    if (m_progress)
        m_progress(phase);
}
