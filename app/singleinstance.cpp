#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
}

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_name = QStringLiteral("veltrane-%1").arg(QString::fromLatin1(hash));
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kReopen))
                    emit reopenRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::defaultKey()
{
    // The settings folder tells the user apart (and a test's own HOME from the person's).
    return qEnvironmentVariable("USER") + QLatin1Char('|') +
           QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

bool SingleInstance::forwardToRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes once it has read the request.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // Only the user may reach the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(m_name))
        return true;
    // Left behind by an instance that crashed, unless another start got there first in the
    // meantime: only a socket that nobody answers is taken over.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}
