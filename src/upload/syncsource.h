#pragma once

#include "upload/fileinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of what a display is to hold: a picture or a video, the name the display knows it by
// and its play count.
struct SyncEntry
{
    QString path;     // the source file, absolute
    QString name;     // on the display: its base name + ".mp4"
    qint64 times = 1; // the play count, -1 to 100
    qint64 mediaType = MediaUnsupported;
    QString hash;    // BLAKE2b-256 of its content in hex; empty when it was not read
    QString refusal; // why it cannot go to the display; empty when it can
    int line = 0;    // of the manifest; 0 in a folder

    bool refused() const { return !refusal.isEmpty(); }
};

// What a display is to hold, read from a folder or from a manifest a person writes:
//
//   - a folder: its pictures and videos (files whose last extension, in any case, is one the
//     upload takes), in the order of their names compared character by character, each with play
//     count 1; hidden files and sub-folders are not looked at, other files are `ignored`;
//   - a manifest: a text file, one entry a line: a path, then optionally white space and a play
//     count from -1 to 100. A line whose first character that is not white space is "#" is a
//     comment, blank lines are skipped, a relative path is taken from the manifest's folder. A path
//     may hold spaces (in a folder's name, say): the last word of the line is the count only when
//     it is a whole number. A picture or video always ends in its extension, so no path of one
//     can be mistaken for a count.
//
// Every entry is vetted by the upload's rules (fileTransInfo: an extension it takes, a name that
// the play-list can carry and the device takes, no name twice), read and hashed; an entry that
// fails stays in the list with its `refusal`, so that it can be told with its reason.
//
// read() touches no shared state and may run on a worker thread: hashing a folder of videos takes
// a while.
class SyncSource
{
public:
    static SyncSource read(const QString &location);

    // One line of a manifest: nothing (blank or a comment), an entry, or a line that is wrong
    // (*why says what, in words that fit after "line N: ").
    enum class Line { Nothing, Entry, Wrong };
    static Line parseManifestLine(const QString &text, QString *path, qint64 *times, QString *why);

    // Why the file at `path` cannot be uploaded under its name, by the upload's vetting; empty when
    // it can. *name and *mediaType are set either way (the name it would have).
    static QString vet(const QString &path, QString *name, qint64 *mediaType);
    // BLAKE2b-256 of the file's content in hex; empty with *error set when it cannot be read.
    static QString contentHash(const QString &path, QString *error);

    QString location; // absolute
    bool manifest = false;
    QList<SyncEntry> entries;
    QStringList ignored; // in a folder: the names of the files that are not pictures or videos
    // What makes the source unusable as a whole (no such folder or file, lines of a manifest that
    // are wrong), one message each; nothing else is set then.
    QStringList errors;

    qsizetype refusedCount() const;
};
