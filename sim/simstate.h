#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of the simulated device's play-list.
struct SimEntry
{
    QString name;
    QString size;
    QString times;
};

// What the simulated device holds: display, playback, adjustments, timer, switches, storage,
// firmware, network mode, play-list and the files it has received. The control channel, the file
// channel and the search responder share one instance.
class SimState
{
public:
    bool running = true;
    bool paused = false;
    int light = 128;
    int volume = 3;
    int angle = 0;
    int playingIndex = 0;
    bool resolution512 = true;
    bool timerOpen = false;
    QString openTime = QStringLiteral("08:00:00");
    QString closeTime = QStringLiteral("22:00:00");
    QString clock; // the date-time text of the last timer frame
    bool bluetooth = true;
    bool autoStart = false;
    bool breathLampOn = true;
    quint64 storageBytes = quint64(4096) * 1024 * 1024;
    int baseMajor = 1;
    int baseMinor = 2;
    int coreMajor = 3;
    int coreMinor = 4;
    bool apMode = true;
    QString joinedSsid;
    QString joinedPassword;
    QList<SimEntry> playlist;

    // The play-list as the device sends it: "name,size,times,\r\n" per entry.
    QByteArray playlistText() const;
    // Replaces the play-list with the records of a play-list text (whole records only).
    void setPlaylistText(const QByteArray &text);
};
