#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One window per user: a second start of the program finds the first one through a local socket,
// asks it to come to the front, and ends. A crash leaves nothing behind that blocks the next start
// (a socket nobody listens on is taken over).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `key` separates users and settings folders; tests and the real program never meet.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);

    // Asks a running instance to show its window; true when one answered.
    bool forwardToRunning(int timeoutMs = 1000);
    // Starts answering later starts; false when the socket cannot be made or another instance
    // took it first.
    bool listen();

    QString serverName() const { return m_name; }
    // The key for the current user and settings folder.
    static QString defaultKey();

signals:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
