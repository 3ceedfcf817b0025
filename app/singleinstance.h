#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One window per user: a second start of the program finds the first one through a local socket,
// asks it to come to the front, and ends. The socket lives in a folder that only the user can
// change (the session's runtime folder), each side checks that the other is the same user, and
// the choice between handing over and answering is made under a lock file beside the socket, so
// starts at the same moment still give one window. A crash leaves nothing behind that blocks the
// next start (a socket nobody listens on, a lock of a process that has gone, are taken over).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        First,      // no instance was running: this one answers later starts
        HandedOver, // the running instance was asked to show its window: this start ends
        Alone,      // no safe place for the socket, or it cannot be made: this start goes on by
                    // itself without looking for others (why() says what stood in the way)
    };

    // `key` separates settings folders (a test's own HOME from the person's); the socket and its
    // lock go to `folder` (runtimeFolder()), and an empty one means there is none to be had.
    SingleInstance(const QString &key, const QString &folder, QObject *parent = nullptr);

    // Hands over to the running instance or becomes the first one. `timeoutMs` bounds each wait
    // for the other side; the wait for the lock is longer.
    Outcome start(int timeoutMs = 5000);

    QString serverName() const { return m_name; } // the socket's path; empty without a folder
    QString why() const { return m_why; }

    // The key for the current settings folder.
    static QString defaultKey();
    // $XDG_RUNTIME_DIR when it is a private folder of the user's; else the user's own folder in
    // the temporary folder, made for the purpose. Empty, with the reasons in `why`, when neither
    // can be trusted (another user made the second one first, say).
    static QString runtimeFolder(QString *why = nullptr);
    // A folder (not a link to one) that the current user owns and nobody else may write in.
    static bool isPrivateFolder(const QString &path, QString *why = nullptr);

signals:
    void reopenRequested();

private:
    bool listenHere();
    void acceptPending();
    void answer(QLocalSocket *peer);

    QString m_name;
    QString m_why;
    QLocalServer m_server;
};
