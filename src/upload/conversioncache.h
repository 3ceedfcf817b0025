#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Files that ffmpeg has converted, kept so that a picture or video converted once for a kind of
// display is not converted again. One cache for every program of ours of this user (the window,
// the tool), which may use it at the same time; bounded in size, the least recently used entries
// going first.
//
// In the folder (~/.cache/veltrane, $XDG_CACHE_HOME/veltrane; 0700, every file in it 0600):
//   ID.mp4           an entry, ID the hex SHA-256 of its key (Key::id)
//   index.json       every entry's size, the SHA-256 of its bytes and its last use (a counter that
//                    moves on with every use), written whole and renamed into place
//   index.lock       held (QLockFile) while the index or the entries change, for a moment each
//   ID.part-PID-N    a file on its way in, before it is renamed to ID.mp4
//
// An entry comes in whole: it is written under a name nobody looks up, then renamed into place and
// entered in the index under the lock, so nobody reads one that is half written. An entry whose file
// is missing, or whose size or bytes differ from what the index says, is dropped and never handed
// out. What is handed out is a hard link (a copy where none can be made) in the caller's own
// folder: an entry that another process evicts meanwhile stays readable there for as long as the
// caller needs it.
//
// Every operation blocks on file work (hashing, a copy, the lock): run it off the main thread. The
// cancellation check is asked between pieces of that work, so a cancelled operation ends soon,
// leaving nothing half done behind.
class ConversionCache
{
public:
    // What decides a conversion's bytes. The format of the key (and of id()) changes with
    // kKeyFormat.
    struct Key
    {
        QByteArray sourceSha256;  // of the picked file's bytes (32 bytes)
        bool video = true;        // converted as a video, or as a picture looped into one
        QString frameSize;        // "720x720"
        QString bitRate;          // "2M"
        QString fillMode;         // how a picture fills the frame; empty while there is only one way
        int argumentsVersion = 0; // Transcoder::kArgumentsVersion
        QString id() const;       // 64 hex digits
    };
    static constexpr int kKeyFormat = 1;

    struct Entry
    {
        QString id;
        qint64 size = 0;
        qint64 used = 0; // larger is more recent
        QByteArray sha256;
    };

    using Cancelled = std::function<bool()>;

    static constexpr qint64 kDefaultBound = qint64(2) << 30; // 2 GiB

    // GenericCacheLocation + "/veltrane"; empty when the system names none.
    static QString defaultFolder();
    // The bound in bytes: VELTRANE_CACHE_BYTES in the environment, else the setting of that name,
    // else kDefaultBound. 0 turns the cache off. A value that cannot be read is logged and the
    // default taken. Reads the settings: main thread.
    static qint64 configuredBound();
    // "2147483648", "500M", "2G", "64K" (powers of 1024); nothing else.
    static std::optional<qint64> parseBytes(const QString &text);
    // The SHA-256 of a file's bytes, read a piece at a time; empty when it cannot be read (`error`
    // says why) or when cancelled.
    static QByteArray hashFile(const QString &path, const Cancelled &cancelled = {}, QString *error = nullptr);

    ConversionCache(const QString &folder, qint64 bound);

    // Puts entry `id` at `target` (where nothing is), checked against the index: true on a hit.
    // A missing or damaged entry is dropped, and false returned. `log` gets what is worth a line.
    bool fetch(const QString &id, const QString &target, QStringList *log, const Cancelled &cancelled = {});
    // Takes in `file` (a finished conversion; it stays where it is) as entry `id`, then evicts the
    // least recently used entries until the cache is within its bound (an entry larger than the
    // bound is not kept). False when it could not be taken in.
    bool store(const QString &id, const QString &file, QStringList *log, const Cancelled &cancelled = {});

    // Evicts the least recently used entries until the cache is within its bound, and removes
    // what crashed runs left (entry files the index does not name, parts of ended processes).
    void trim(QStringList *log, const Cancelled &cancelled = {});

    // The entries, least recently used first.
    QList<Entry> entries() const;
    QString folder() const { return m_folder; }
    QString entryPath(const QString &id) const;

private:
    class Locked;

    bool makeFolder(QStringList *log) const;
    void evict(QList<Entry> &entries, QStringList *log) const;
    void removeStrays(const QList<Entry> &entries) const;

    QString m_folder;
    qint64 m_bound;
};
