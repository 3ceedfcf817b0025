// NetworkManagerWifi, joining a network and telling which one it is on (see networkmanagerwifi.h).
#include "platform/log.h"
#include "platform/networkmanageractivation.h"
#include "platform/networkmanagerbus.h"
#include "platform/networkmanagerwifi.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace {

using namespace NetworkManagerBus;
using Settings = NetworkManagerWifi::Settings;

// NetworkManager's device state reasons that mean a wrong or missing password.
constexpr uint kReasonNoSecrets = 7;
constexpr uint kReasonSupplicantDisconnect = 8;

const QString kWireless = QStringLiteral("802-11-wireless");
const QString kSecurity = QStringLiteral("802-11-wireless-security");
const QString kConnection = QStringLiteral("connection");

// More saved profiles than anyone has: the rest are not looked at.
constexpr int kMaxProfiles = 1000;

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Settings>();
        return true;
    }();
    Q_UNUSED(registered);
}

QVariant pathArgument(const QString &path)
{
    return QVariant::fromValue(QDBusObjectPath(path.isEmpty() ? QStringLiteral("/") : path));
}

// A saved profile and what the join needs of it.
struct Profile
{
    QString path;
    WifiNetwork network;
    Settings settings;
    bool isNull() const { return path.isEmpty(); }
};

// The profile at `path`; null when it cannot be read or is not a Wi-Fi profile.
Profile profileAt(const QDBusConnection &bus, const QString &path)
{
    const Reply r = call(bus, path, kProfileIface, QStringLiteral("GetSettings"));
    if (!r.ok)
        return {};
    Profile p;
    p.settings = NetworkManagerWifi::settingsOf(r.value);
    const QVariantMap connection = p.settings.value(kConnection);
    if (connection.value(QStringLiteral("type")).toString() != kWireless)
        return {};
    p.path = path;
    p.network.id = connection.value(QStringLiteral("id")).toString();
    p.network.uuid = connection.value(QStringLiteral("uuid")).toString();
    p.network.ssid = NetworkManagerWifi::networkNameOf(
        NetworkManagerWifi::bytesOf(p.settings.value(kWireless).value(QStringLiteral("ssid"))));
    return p;
}

QList<QString> profilePaths(const QDBusConnection &bus)
{
    const Reply r = call(bus, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"));
    QList<QString> paths = r.ok ? NetworkManagerWifi::objectPathsOf(r.value) : QList<QString>();
    if (paths.size() > kMaxProfiles)
        paths.resize(kMaxProfiles);
    return paths;
}

// The first saved Wi-Fi profile for the network `ssid`.
Profile profileForSsid(const QDBusConnection &bus, const QString &ssid)
{
    for (const QString &path : profilePaths(bus)) {
        Profile p = profileAt(bus, path);
        if (!p.isNull() && p.network.ssid == ssid)
            return p;
    }
    return {};
}

// A saved network again: by its lasting identity, else (a profile made anew under the same name)
// by its name and network.
Profile savedProfile(const QDBusConnection &bus, const WifiNetwork &network)
{
    if (!network.uuid.isEmpty()) {
        const Reply r = call(bus, kSettingsPath, kSettingsIface, QStringLiteral("GetConnectionByUuid"), {network.uuid});
        if (r.ok) {
            Profile p = profileAt(bus, NetworkManagerWifi::objectPathOf(r.value));
            if (!p.isNull())
                return p;
        }
    }
    for (const QString &path : profilePaths(bus)) {
        Profile p = profileAt(bus, path);
        if (!p.isNull() && p.network.id == network.id && (network.ssid.isNull() || p.network.ssid == network.ssid))
            return p;
    }
    return {};
}

// The strongest access point of the device's last scan that carries `ssid`; empty when none does.
QString accessPointFor(const QDBusConnection &bus, const QString &device, const QString &ssid)
{
    Reply points = call(bus, device, kWirelessIface, QStringLiteral("GetAllAccessPoints"));
    if (!points.ok && !points.timedOut)
        points = property(bus, device, kWirelessIface, QStringLiteral("AccessPoints"));
    if (!points.ok)
        return QString();
    QString best;
    int bestStrength = -1;
    for (const QString &ap : NetworkManagerWifi::objectPathsOf(points.value)) {
        const Reply name = property(bus, ap, kAccessPointIface, QStringLiteral("Ssid"));
        if (name.timedOut)
            break;
        if (!name.ok || NetworkManagerWifi::networkNameOf(NetworkManagerWifi::bytesOf(name.value)) != ssid)
            continue;
        const Reply strength = property(bus, ap, kAccessPointIface, QStringLiteral("Strength"));
        const int s = strength.ok ? int(strength.value.toUInt()) : 0;
        if (s > bestStrength) {
            best = ap;
            bestStrength = s;
        }
    }
    return best;
}

bool sameProfile(const WifiNetwork &a, const WifiNetwork &b)
{
    return a.uuid.isEmpty() || b.uuid.isEmpty() ? a.id == b.id : a.uuid == b.uuid;
}

// The reply of a request the service refused, as the join's result: an invalid password is a wrong
// one (the person types it again), anything else is the service's refusal.
WifiJoinOutcome refusal(WifiJoinOutcome outcome, const Reply &reply)
{
    if (reply.timedOut) {
        outcome.result = WifiJoinResult::NoAnswer;
        return outcome;
    }
    const bool badPassword =
        reply.errorName.endsWith(QLatin1String("InvalidProperty")) && reply.errorMessage.contains(QLatin1String("psk"));
    outcome.result = badPassword ? WifiJoinResult::WrongPassword : WifiJoinResult::Refused;
    outcome.detail = reply.errorMessage.isEmpty() ? reply.errorName : reply.errorMessage;
    return outcome;
}

} // namespace

NetworkManagerWifi::Settings NetworkManagerWifi::settingsOf(const QVariant &value)
{
    registerTypes();
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a{sa{sv}}"))
            return {};
        return qdbus_cast<Settings>(argument);
    }
    return value.value<Settings>();
}

NetworkManagerWifi::Settings NetworkManagerWifi::newProfileSettings(const QString &ssid, const QString &password)
{
    Settings s;
    s[kConnection] = QVariantMap{
        {QStringLiteral("type"), kWireless}, {QStringLiteral("id"), ssid}, {QStringLiteral("autoconnect"), false}};
    QVariantMap wireless{{QStringLiteral("ssid"), ssid.toUtf8()},
                         {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
    if (!password.isEmpty()) {
        wireless[QStringLiteral("security")] = kSecurity;
        s[kSecurity] =
            QVariantMap{{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")}, {QStringLiteral("psk"), password}};
    }
    s[kWireless] = wireless;
    return s;
}

WifiJoinResult NetworkManagerWifi::resultOfDeviceReason(uint reason)
{
    return reason == kReasonNoSecrets || reason == kReasonSupplicantDisconnect ? WifiJoinResult::WrongPassword
                                                                               : WifiJoinResult::Failed;
}

WifiNetwork NetworkManagerWifi::currentNetwork() const
{
    const Reply deviceActive =
        NetworkManagerBus::property(m_bus, m_device, kDeviceIface, QStringLiteral("ActiveConnection"));
    m_gaveUp = m_gaveUp || deviceActive.timedOut;
    const QString active = deviceActive.ok ? objectPathOf(deviceActive.value) : QString();
    if (!isPath(active))
        return {};
    const Reply profile = NetworkManagerBus::property(m_bus, active, kActiveIface, QStringLiteral("Connection"));
    m_gaveUp = m_gaveUp || profile.timedOut;
    if (!profile.ok)
        return {};
    const Profile p = profileAt(m_bus, objectPathOf(profile.value));
    if (!p.isNull())
        return p.network;
    // A profile that cannot be read still has the active connection's name for it.
    WifiNetwork n;
    const Reply id = NetworkManagerBus::property(m_bus, active, kActiveIface, QStringLiteral("Id"));
    const Reply uuid = NetworkManagerBus::property(m_bus, active, kActiveIface, QStringLiteral("Uuid"));
    n.id = id.ok ? id.value.toString() : QString();
    n.uuid = uuid.ok ? uuid.value.toString() : QString();
    n.ssid = ssid();
    return n;
}

WifiJoinOutcome NetworkManagerWifi::join(const WifiJoinRequest &request)
{
    registerTypes();
    WifiJoinOutcome outcome;
    auto abandoned = [&request] { return request.abandoned && request.abandoned(); };
    outcome.before = currentNetwork();
    if (m_gaveUp) {
        outcome.result = WifiJoinResult::NoAnswer;
        return outcome;
    }
    const bool again = !request.saved.isNull();
    const QString name = again ? request.saved.id : request.ssid;
    const bool there = !outcome.before.isNull() &&
                       (again ? sameProfile(outcome.before, request.saved) : (outcome.before.ssid == request.ssid));
    if (there) {
        outcome.result = WifiJoinResult::Connected;
        outcome.joined = outcome.before;
        return outcome;
    }
    Log::line(QStringLiteral("Joining the Wi-Fi network %1").arg(name));

    Profile profile;
    QString accessPoint;
    if (again) {
        profile = savedProfile(m_bus, request.saved);
        if (profile.isNull()) {
            outcome.result = WifiJoinResult::NotSaved;
            outcome.joined = request.saved;
            return outcome;
        }
    } else {
        accessPoint = accessPointFor(m_bus, m_device, request.ssid);
        if (accessPoint.isEmpty()) {
            outcome.result = WifiJoinResult::NotInRange;
            return outcome;
        }
        profile = profileForSsid(m_bus, request.ssid);
    }
    if (abandoned()) {
        outcome.result = WifiJoinResult::Abandoned;
        return outcome;
    }

    NetworkManagerActivation watch(m_bus, m_device);
    QString active;
    bool added = false;
    if (!profile.isNull()) {
        outcome.joined = profile.network;
        if (!again && !request.password.isEmpty()) {
            // The saved password may be the wrong one that an earlier try left: the one typed now
            // replaces it, and the rest of the profile stays as it is.
            Settings settings = profile.settings;
            QVariantMap security = settings.value(kSecurity);
            const QString keys = security.value(QStringLiteral("key-mgmt")).toString();
            if (keys.isEmpty() || keys == QLatin1String("wpa-psk") || keys == QLatin1String("sae")) {
                if (keys.isEmpty())
                    security[QStringLiteral("key-mgmt")] = QStringLiteral("wpa-psk");
                security[QStringLiteral("psk")] = request.password;
                settings[kSecurity] = security;
                settings[kWireless][QStringLiteral("security")] = kSecurity;
                const Reply updated =
                    call(m_bus, profile.path, kProfileIface, QStringLiteral("Update"), {QVariant::fromValue(settings)});
                if (!updated.replied)
                    return refusal(outcome, updated);
            }
        }
        const Reply r = call(m_bus, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                             {pathArgument(profile.path), pathArgument(m_device), pathArgument(accessPoint)});
        if (!r.ok)
            return refusal(outcome, r);
        active = objectPathOf(r.value);
    } else {
        const Reply r = call(m_bus, kManagerPath, kManagerIface, QStringLiteral("AddAndActivateConnection"),
                             {QVariant::fromValue(newProfileSettings(request.ssid, request.password)),
                              pathArgument(m_device), pathArgument(accessPoint)});
        if (!r.ok || r.values.size() < 2)
            return refusal(outcome, r);
        added = true;
        profile = profileAt(m_bus, objectPathOf(r.values.at(0)));
        profile.path = objectPathOf(r.values.at(0));
        outcome.joined = profile.network;
        if (outcome.joined.ssid.isNull())
            outcome.joined.ssid = request.ssid;
        active = objectPathOf(r.values.at(1));
    }
    watch.follow(active);
    outcome.result = watch.wait(request, &outcome.detail);
    if (outcome.result == WifiJoinResult::Connected) {
        Log::line(QStringLiteral("Joined the Wi-Fi network %1").arg(name));
        return outcome;
    }
    Log::line(QStringLiteral("Joining the Wi-Fi network %1 ended without joining it (%2)")
                  .arg(name, outcome.detail.isEmpty() ? QString::number(int(outcome.result)) : outcome.detail));
    // Nobody waits any more (the program is ending): the service goes on with what it was asked.
    if (outcome.result == WifiJoinResult::Abandoned)
        return outcome;
    // Not joined when we say so: the attempt is stopped rather than left to succeed behind the
    // person's back later.
    if (outcome.result == WifiJoinResult::TimedOut)
        call(m_bus, kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"), {pathArgument(active)});
    // A profile with a wrong password would only be tried again and again.
    if (added)
        call(m_bus, profile.path, kProfileIface, QStringLiteral("Delete"));
    return outcome;
}
