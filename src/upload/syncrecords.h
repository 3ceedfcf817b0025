#pragma once

#include <QMap>
#include <QString>

// What this computer sent under one name: the content hash of the source and the conversion
// settings it was converted with (SyncPlanner::conversionSettings). A source that no longer has
// both is sent again. An empty `source` stands for a file whose arrival was never confirmed.
struct SyncRecord
{
    QString source;
    QString settings;

    bool operator==(const SyncRecord &other) const = default;
};

// The records of one display, kept in the program's data folder as a small JSON file of its own,
// readable by its owner alone and replaced whole (QSaveFile), so that a run cut short leaves either
// the old records or the new ones:
//
//   {"display": "dev_50z_01@192.168.2.1:8000", "version": 1,
//    "entries": {"clip.mp4": {"source": "<BLAKE2b-256 hex>", "settings": "512x512 1.5M 3f2a09c1d4e6"}}}
//
// A display is told apart by its name and the address the program reaches it at, as the tool and
// the window tell displays apart.
class SyncRecords
{
public:
    // "NAME@HOST:PORT"; the name may be empty (a display reached at a pinned address).
    static QString displayKey(const QString &name, const QString &host, quint16 port);
    // The file of the display's records: "sync/" in the data folder, a name made of the key's
    // plain characters and a short hash of the whole key.
    static QString pathFor(const QString &key);

    // The records of the display; none when it has no file yet. A file that cannot be read, or is
    // not such a file, gives none with *warning saying so (what it held is then replaced).
    static SyncRecords load(const QString &key, QString *warning);
    // Writes the file; false with *error when it could not be written.
    bool save(QString *error) const;

    QString key;
    QMap<QString, SyncRecord> entries;
};
