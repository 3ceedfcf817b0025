#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// How the simulated device is set up and which faults it shows. Filled from the command line by
// parse(), or directly by tests.
struct SimConfig
{
    // --- where it listens ---
    QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
    quint16 controlPort = 8000; // 0 picks a free port
    quint16 filePort = 8002;    // 0 picks a free port

    // --- what it is ---
    QString name = QStringLiteral("Display_65z_0001"); // announced by the search responder
    // Non-empty: it starts on a shared network; there the first bytes of a connection are the password.
    QString password;
    // The password it asks for on a shared network that a join took it to, when password is empty.
    QString devicePassword = QStringLiteral("12345678");
    bool oldDevice = false; // a 42-byte status record without firmware versions
    bool samplePlaylist = false;
    QString storeDir;       // where received files are kept; empty: a temporary folder

    // --- control channel faults; commands by ControlType name (PlayIndex) or number (18) ---
    QStringList neverAnswer;
    QStringList wrongOrder;
    // "CMD:MS": command CMD is done at once and answered MS milliseconds later (repeatable).
    QStringList delayReply;
    bool shortStatus = false;
    bool hugeListHead = false;
    bool badUtf8List = false;
    bool overLongList = false;

    // --- file channel faults ---
    qint64 dropAfterBytes = -1; // close the connection after this many bytes of a file
    int dropTimes = 1;          // ... this many times
    // Above 0: the file channel does not listen, so every attempt fails with "connection refused"
    // (the port stays reserved). A refused attempt never reaches the simulator, so attempts cannot
    // be counted: any N above 0 refuses them all, until SimFileServer::listenAgain() (tests).
    int refuseConnections = 0;
    bool noAck = false;
    bool wrongAck = false;

    // --- unasked data: bytes pushed at the client that no command asked for ---
    qint64 pushUnaskedControl = 0; // on a control connection once it has been idle a moment
    qint64 pushUnaskedFile = 0;    // on a file connection once a file's bytes are coming in

    // --- search responder ---
    bool ssdp = false;
    quint16 ssdpPort = 1900; // 0 picks a free port
    QString advertise; // the address put in LOCATION; empty: the bind address
    bool ssdpTwice = false;
    QString ssdpMalformed; // lowercase-ok, leading-blank, st-blank, st-first, no-st, not-utf8
    int ssdpDelayMs = 0;
    int ssdpBurst = 0; // answers of as many devices more, each with a name of its own

    bool quiet = false;

    // The password a connection must give while the device stands on a shared network.
    QString sharedNetworkPassword() const { return password.isEmpty() ? devicePassword : password; }

    // Reads the options; on a usage error returns false with a message.
    static bool parse(const QStringList &arguments, SimConfig *config, QString *error);
    static QString usage();
};
