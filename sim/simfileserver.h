#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>

class QTcpSocket;
class QTemporaryDir;
class SimState;
struct SimConfig;

// The device's side of the file channel. Every connection starts with a file header, a play-list
// frame or a written-length query:
// - a file streams into the store folder (never whole in memory); once all its bytes are there
//   the device answers with one byte, the header's count byte, adds the entry to the play-list and
//   closes the connection;
// - a "playlist.txt" frame replaces the play-list with its text; nothing is answered;
// - a query is answered with 4 bytes, little-endian, of what the device holds of the named file,
//   and the bytes that follow continue that file.
// Names come from the network: one that is not a plain file name closes the connection.
//
// Faults: dropAfterBytes / dropTimes close a connection once it has carried that many bytes of a
// file (counted per connection; a drop at the file's very end comes before the acknowledgement);
// noAck never answers a file, wrongAck answers with the count plus one; pushUnaskedFile pushes that
// many bytes nobody asked for once a file's bytes start to come in. With refuseConnections
// above 0 the channel does not listen at all: the port is reserved by a bound socket that does not
// listen, so every attempt fails with "connection refused". A refused attempt never reaches us, so
// it cannot be counted; listenAgain() starts listening on the same port.
class SimFileServer : public QObject
{
public:
    SimFileServer(SimState *state, const SimConfig *config, QObject *parent = nullptr);
    ~SimFileServer() override;

    // 0 picks a free port.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    // Ends a refusal (refuseConnections): from now on the port accepts connections.
    bool listenAgain(QString *error = nullptr);
    bool isRefusing() const { return m_reserved >= 0; }

    // Where the file of that name is (or was being) stored; empty for a name never received.
    QString pathOfReceivedFile(const QString &name) const;
    QString storeFolder() const { return m_store; }

    struct Upload
    {
        QString path;
        qint64 total = 0; // L of the header
        qint64 held = 0;  // bytes on disk
        quint8 count = 0; // the header's count byte: the acknowledgement
    };

private:
    class Connection;
    friend class Connection;

    void onNewConnection();
    void acknowledge(Connection *c, const Upload &upload, const QString &name);
    void dropped(Connection *c);
    bool shouldDrop(qint64 bytesOnConnection) const;

    SimState *m_state;
    const SimConfig *m_config;
    QTcpServer m_server;
    int m_reserved = -1; // the bound, non-listening socket while refusing
    quint16 m_port = 0;
    QString m_store;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QHash<QString, Upload> m_uploads; // by name
    int m_dropsLeft = 0;
};
