#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

class QDBusPendingCallWatcher;

// The desktop's light or dark preference, as the desktop portal tells it on the session bus
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 prefer dark, 2 prefer light), followed live through its SettingChanged signal.
//
// Nothing here waits: the question is asked asynchronously (ReadOne, and the older Read when the
// portal has no ReadOne) and answered within kAnswerWithinMs. No portal, no bus, an error or no
// answer in time all mean NoPreference, after which the window uses the palette's window colour to
// decide; a change signalled later is still followed. A signal is only taken from the portal's
// own service, and once one was heard, a late answer to the first question (older than the signal)
// is ignored.
//
// Signals are emitted from the bus's replies on the main thread (nothing here reports to a client;
// a change of look is not held back while a dialog is open).
class ColorSchemeWatcher : public QObject
{
    Q_OBJECT
public:
    enum class Scheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
    Q_ENUM(Scheme)

    static constexpr int kAnswerWithinMs = 1500;

    // Asks on the session bus.
    explicit ColorSchemeWatcher(QObject *parent = nullptr);
    // Asks on `bus` (tests pass a private one).
    explicit ColorSchemeWatcher(const QDBusConnection &bus, QObject *parent = nullptr);

    Scheme scheme() const { return m_scheme; }
    // The first question has been answered, or given up on.
    bool isSettled() const { return m_settled; }

    // The preference a portal's value says: the number, inside any number of variants; anything
    // else is no preference.
    static Scheme schemeOf(const QVariant &value);

signals:
    // Once, when the first question has been answered or given up on (scheme() is then what the
    // window starts with).
    void settled(ColorSchemeWatcher::Scheme scheme);
    // Whenever the preference changes from what scheme() said.
    void schemeChanged(ColorSchemeWatcher::Scheme scheme);

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void ask(const QString &method);
    void answered(QDBusPendingCallWatcher *call, const QString &method);
    void settle(Scheme scheme);
    void apply(Scheme scheme);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::NoPreference;
    bool m_settled = false;
    bool m_heardSignal = false;
};
