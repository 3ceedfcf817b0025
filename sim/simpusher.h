#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

// Writes bytes that nobody asked for to a connection (the unasked-data fault): `total` bytes of a
// filler in chunks, topped up as the socket drains, so the simulator holds at most two chunks
// however much it pushes. It stops when the connection closes and lives as a child of the socket.
class SimPusher : public QObject
{
public:
    static void start(QTcpSocket *socket, qint64 total, const QString &channel);

private:
    SimPusher(QTcpSocket *socket, qint64 total, const QString &channel);
    void topUp();
    void finish();

    QTcpSocket *m_socket;
    QByteArray m_chunk;
    QString m_channel;
    qint64 m_total;
    qint64 m_left;
    bool m_finished = false;
};
