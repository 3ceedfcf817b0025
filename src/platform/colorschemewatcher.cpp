#include "platform/colorschemewatcher.h"

#include "platform/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsIface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
const QString kReadOne = QStringLiteral("ReadOne");
const QString kRead = QStringLiteral("Read");

// Deep enough for Read's variant in a variant, with room to spare; a value nested deeper is no
// preference.
constexpr int kMaxNesting = 4;

} // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QObject *parent) : ColorSchemeWatcher(QDBusConnection::sessionBus(), parent) {}

ColorSchemeWatcher::ColorSchemeWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        // From the event loop, as an answer would come: whoever made us has connected by then.
        QMetaObject::invokeMethod(
            this, [this] { settle(Scheme::NoPreference); }, Qt::QueuedConnection);
        return;
    }
    // The slot's argument type must be known by name before QtDBus matches the slot to the
    // signal, which it otherwise is only once the first variant has come over a bus.
    qRegisterMetaType<QDBusVariant>();
    // Before the question, so that a change meanwhile is not missed.
    if (!m_bus.connect(kService, kPath, kSettingsIface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString, QString, QDBusVariant))))
        Log::line(QStringLiteral("Changes of the desktop's colour preference cannot be followed: %1")
                      .arg(m_bus.lastError().message()));
    ask(kReadOne);
}

ColorSchemeWatcher::Scheme ColorSchemeWatcher::schemeOf(const QVariant &value)
{
    QVariant v = value;
    for (int i = 0; i < kMaxNesting && v.typeId() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        return Scheme::NoPreference;
    if (n == 1)
        return Scheme::PreferDark;
    if (n == 2)
        return Scheme::PreferLight;
    return Scheme::NoPreference;
}

void ColorSchemeWatcher::ask(const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kSettingsIface, method);
    message.setArguments({kNamespace, kKey});
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kAnswerWithinMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *done) { answered(done, method); });
}

void ColorSchemeWatcher::answered(QDBusPendingCallWatcher *call, const QString &method)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A portal from before ReadOne: the same question in the old form.
        if (method == kReadOne && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            ask(kRead);
            return;
        }
        if (!m_settled)
            Log::line(QStringLiteral("The desktop's colour preference is unknown (%1)").arg(reply.errorName()));
        settle(Scheme::NoPreference);
        return;
    }
    const QVariant value = reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
    // A change that was signalled meanwhile is newer than this answer.
    settle(m_heardSignal ? m_scheme : schemeOf(value));
}

void ColorSchemeWatcher::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kNamespace || key != kKey)
        return;
    m_heardSignal = true;
    apply(schemeOf(value.variant()));
}

void ColorSchemeWatcher::settle(Scheme scheme)
{
    if (m_settled)
        return;
    apply(scheme);
    m_settled = true;
    emit settled(m_scheme);
}

void ColorSchemeWatcher::apply(Scheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit schemeChanged(m_scheme);
}
