#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

class QSettings;

// The standard user defaults: values the user's settings hold, and behind them a table of registered
// defaults that lives in memory only and is never written. Registering answers a key that holds no
// value; it never overwrites one.
class UserDefaults
{
public:
    static UserDefaults &standard();

    void registerDefaults(const QHash<QString, QVariant> &defaults);
    // The eighteen keys and values the application registers at launch.
    void registerApplicationDefaults();
    static QHash<QString, QVariant> applicationDefaults();

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    void synchronize();

private:
    UserDefaults();
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_registered;
    QSettings *m_settings;
};
