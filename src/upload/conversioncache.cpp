/*
 * Keeps converted MP4 files in a folder that several programs can share, up to a bound in bytes,
 * so that a source converted before need not be converted again. A JSON index names the valid
 * entries with their size, hash and last use; a file it does not name counts for nothing. store()
 * prepares a file under a temporary name, then renames it into place and enters it in the index
 * under the lock. fetch() links or copies an entry out under the lock and checks its bytes
 * afterwards. Whoever changes the index reads it, changes it and writes it back while holding
 * Locked.
 */
#include "upload/conversioncache.h"

#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#endif

namespace {

constexpr char kIndex[] = "index.json";
constexpr char kLock[] = "index.lock";
// An index with another number is read as empty, so raising this discards what older indexes name.
constexpr int kIndexFormat = 1;
// Below the allocator's threshold for a mapping of its own, so that the buffer of each piece comes
// from the worker's heap and goes back to it, instead of growing the heap by one each time.
constexpr qint64 kPiece = 64 * 1024;
// How long another program may hold the lock before this one goes without the cache: 5 s, in
// pieces short enough for a cancellation to be seen.
constexpr int kLockTries = 100;
constexpr int kLockTryMs = 50;
// For the index and for copied files; makeFolder adds the execute right, without which a folder
// cannot be entered.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

using Entry = ConversionCache::Entry;
using Cancelled = ConversionCache::Cancelled;

// An empty callback means that the work cannot be cancelled. Long loops ask this between pieces,
// and the lock between tries.
bool isCancelled(const Cancelled &cancelled)
{
    return cancelled && cancelled();
}

// The index in memory. The tick is a counter raised at each use, not a time, so the order of use
// does not depend on the clock.
struct Index
{
    qint64 tick = 0;
    QList<Entry> entries;

    // Gives the position of the entry, or -1 when the id is not there.
    qsizetype find(const QString &id) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).id == id)
                return i;
        }
        return -1;
    }
};

// The form of an id: a SHA-256 in 64 lowercase hex digits. Ids become file names, so entries read
// from the index and ids given to store() are held to it; a slash or a dot cannot get in.
const QRegularExpression &idPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern;
}

// An index that cannot be read is an empty one: its entries become strays, removed at the next
// store.
Index readIndex(const QString &path)
{
    Index index;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return index;
    // Text that is no JSON gives an empty object, whose format reads as 0 and fails the test
    // below, just like a foreign format.
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    if (root.value(QStringLiteral("format")).toInt() != kIndexFormat)
        return index;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53; sizes and ticks have
    // to stay below that.
    index.tick = qint64(root.value(QStringLiteral("tick")).toDouble());
    const QJsonArray entries = root.value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &v : entries) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.id = o.value(QStringLiteral("id")).toString();
        e.size = qint64(o.value(QStringLiteral("size")).toDouble());
        e.used = qint64(o.value(QStringLiteral("used")).toDouble());
        e.sha256 = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
        // An entry that breaks a rule is skipped and the others stay. Of two entries with the same
        // id the first one counts.
        if (idPattern().match(e.id).hasMatch() && e.size > 0 && e.sha256.size() == 32 && index.find(e.id) < 0)
            index.entries.append(e);
    }
    // evict() takes entries from the front and relies on this order. Entries with equal ticks keep
    // the order they have in the file.
    std::stable_sort(index.entries.begin(), index.entries.end(),
                     [](const Entry &a, const Entry &b) { return a.used < b.used; });
    return index;
}

// Writes the whole index anew. QSaveFile puts it in a temporary file that takes the place of the
// old one at commit, so a crash midway leaves the old index whole.
bool writeIndex(const QString &path, const Index &index)
{
    QJsonArray entries;
    for (const Entry &e : index.entries)
        entries.append(QJsonObject{{QStringLiteral("id"), e.id},
                                   {QStringLiteral("size"), double(e.size)},
                                   {QStringLiteral("used"), double(e.used)},
                                   {QStringLiteral("sha256"), QString::fromLatin1(e.sha256.toHex())}});
    const QJsonObject root{{QStringLiteral("format"), kIndexFormat},
                           {QStringLiteral("tick"), double(index.tick)},
                           {QStringLiteral("entries"), entries}};
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(kOwnerOnly);
    // The result is not looked at here, because commit() fails if a write before it has failed.
    f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return f.commit();
}

// A copy, a piece at a time; `to` must not exist. Nothing is left at `to` when it fails.
bool copyFile(const QString &from, const QString &to, const Cancelled &cancelled)
{
    QFile in(from);
    QFile out(to);
    // NewOnly makes the opening fail when `to` exists, and this return leaves that existing file
    // alone.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        return false;
    QByteArray piece(kPiece, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        if (isCancelled(cancelled)) {
            ok = false;
            break;
        }
        const qint64 n = in.read(piece.data(), piece.size());
        // Zero is the end of the file; a negative count is a read error and ends the loop as a
        // failure below.
        if (n == 0)
            break;
        ok = n > 0 && out.write(piece.constData(), n) == n;
    }
    // Bytes may still wait in the buffer: flushing here lets a late write error, such as a full
    // disk, count as a failure.
    ok = ok && out.flush();
    out.close();
    if (!ok)
        QFile::remove(to);
    return ok;
}

// A second name for the same file, or a copy where the system makes none (another file system).
bool linkOrCopy(const QString &from, const QString &to, const Cancelled &cancelled)
{
#ifdef Q_OS_UNIX
    // A hard link shares its bytes with the original, so writing into either name in place would
    // change the other as well; entries are replaced, not edited. The call fails when `to` exists,
    // and the copy then refuses it too.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
#endif
    return copyFile(from, to, cancelled);
}

// Puts `from` in the place of `to` in one step: a reader sees the old file or the new one.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

bool processMayRun(qint64 pid)
{
#ifdef Q_OS_UNIX
    // Signal 0 delivers nothing and only tests for the process. An error other than ESRCH, such as
    // a missing right to signal it, still means that it may exist.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#else
    Q_UNUSED(pid);
    // Without a way to tell, the process counts as running, so its part is kept rather than taken
    // from under it.
    return true;
#endif
}

// One lock in this process too: two threads of ours are serialised here rather than by polling
// the lock file.
QMutex &processLock()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// The cache's lock, held for as long as this lives.
class ConversionCache::Locked
{
public:
    Locked(const QString &folder, const Cancelled &cancelled)
        : m_mutex(&processLock()), m_file(folder + QLatin1Char('/') + QLatin1String(kLock))
    {
        // Never stale by age (a copy may take a while); a holder that has died is seen as such.
        m_file.setStaleLockTime(0);
        // With a cancellation already asked for, no try is made at all and the lock is not held.
        for (int i = 0; i < kLockTries && !m_held && !isCancelled(cancelled); ++i)
            m_held = m_file.tryLock(kLockTryMs);
    }
    ~Locked()
    {
        if (m_held)
            m_file.unlock();
    }
    // To be asked after construction: it is false after a timeout as well as after a cancellation,
    // and callers tell the two apart with isCancelled.
    bool held() const { return m_held; }

private:
    // Declared before the lock file, so it is taken first and released last. It is not recursive:
    // a thread that holds one Locked and makes another would wait for itself for ever.
    QMutexLocker<QMutex> m_mutex;
    QLockFile m_file;
    bool m_held = false;
};

QString ConversionCache::Key::id() const
{
    // The id is the hash of what decides the converted bytes, each value labelled on its own line.
    // A change to any value, or to this wording, gives another id: older entries are then no
    // longer found and leave the cache as the least recently used.
    const QString text =
        QStringLiteral("veltrane conversion %1\nsource %2\nkind %3\nsize %4\nrate %5\nfill %6\n"
                       "arguments %7\n")
            .arg(kKeyFormat)
            .arg(QString::fromLatin1(sourceSha256.toHex()), video ? QStringLiteral("video") : QStringLiteral("picture"),
                 frameSize, bitRate, fillMode)
            .arg(argumentsVersion);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ConversionCache::defaultFolder()
{
    // The generic location does not contain the application's name, so programs of different names
    // share one folder. The result is empty when the system names no such location.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/veltrane");
}

std::optional<qint64> ConversionCache::parseBytes(const QString &text)
{
    // Up to 15 digits and an optional unit in either case, with spaces allowed around them; signs
    // and fractions are refused. Units are powers of two: 500M gives 500 * 2^20 = 524288000 bytes.
    static const QRegularExpression form(QStringLiteral("^\\s*([0-9]{1,15})\\s*([KkMmGg]?)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 number = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).isEmpty() ? QChar() : m.captured(2).at(0).toUpper();
    const int shift = unit == QLatin1Char('K') ? 10 : unit == QLatin1Char('M') ? 20 : unit == QLatin1Char('G') ? 30 : 0;
    // 15 digits and a shift of 30 stay far below 2^63.
    return number << shift;
}

qint64 ConversionCache::configuredBound()
{
    // The environment goes before the stored setting, which is read only when the variable is
    // unset or empty. A variable that cannot be understood leads to the default, not to the stored
    // setting.
    QString text = qEnvironmentVariable(SettingKeys::CacheBytes);
    if (text.isEmpty())
        text = UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::CacheBytes));
    if (text.isEmpty())
        return kDefaultBound;
    // Zero is a valid answer here and means that nothing is kept.
    if (const std::optional<qint64> bytes = parseBytes(text))
        return *bytes;
    Log::line(QStringLiteral("%1 is not a size in bytes (such as 2147483648, 500M or 2G): the conversion cache holds "
                             "up to %2 bytes")
                  .arg(QLatin1String(SettingKeys::CacheBytes))
                  .arg(kDefaultBound));
    return kDefaultBound;
}

// Gives the 32 bytes of the SHA-256, or an empty array on failure or cancellation, with the reason
// in `error` if one is passed. An empty file has a hash of full length too, so an empty result
// always means that there is no hash.
QByteArray ConversionCache::hashFile(const QString &path, const Cancelled &cancelled, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        if (isCancelled(cancelled)) {
            if (error)
                *error = QStringLiteral("cancelled");
            return QByteArray();
        }
        const qint64 n = f.read(piece.data(), piece.size());
        if (n < 0) {
            if (error)
                *error = f.errorString();
            return QByteArray();
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), n));
    }
    return hash.result();
}

// Nothing on the disk is touched here; the folder is made by the first store() that needs it.
ConversionCache::ConversionCache(const QString &folder, qint64 bound) : m_folder(folder), m_bound(bound) {}

QString ConversionCache::entryPath(const QString &id) const
{
    return m_folder + QLatin1Char('/') + id + QStringLiteral(".mp4");
}

QList<ConversionCache::Entry> ConversionCache::entries() const
{
    // Read without the lock: writeIndex() replaces the file as a whole, so this sees the old index
    // or the new one. The entries come with the oldest use first.
    return readIndex(m_folder + QLatin1Char('/') + QLatin1String(kIndex)).entries;
}

bool ConversionCache::makeFolder(QStringList *log) const
{
    if (QFileInfo(m_folder).isDir())
        return true;
    const QFileInfo folder(m_folder);
    // Only the last folder gets the owner's rights alone; missing parents are made with the usual
    // ones. mkdir also fails when the folder has appeared since the first test, hence the second
    // look below.
    if (QDir().mkpath(folder.absolutePath()) && QDir().mkdir(m_folder, kOwnerOnly | QFile::ExeOwner))
        return true;
    if (QFileInfo(m_folder).isDir())
        return true; // made by another program meanwhile
    log->append(QStringLiteral("The conversion cache %1 cannot be made: files are converted without it").arg(m_folder));
    return false;
}

// True means that the checked bytes are at `target`; false means that the file has to be
// converted. `target` must not exist yet, since neither a link nor a copy overwrites.
bool ConversionCache::fetch(const QString &id, const QString &target, QStringList *log, const Cancelled &cancelled)
{
    const QString indexPath = m_folder + QLatin1Char('/') + QLatin1String(kIndex);
    // Asked before locking, because the lock file lies in the same folder, which may not have been
    // made yet.
    if (!QFileInfo::exists(indexPath))
        return false;
    Entry entry;
    {
        const Locked lock(m_folder, cancelled);
        if (!lock.held()) {
            if (!isCancelled(cancelled))
                log->append(
                    QStringLiteral("The conversion cache %1 stayed locked: the file is converted").arg(m_folder));
            return false;
        }
        Index index = readIndex(indexPath);
        const qsizetype at = index.find(id);
        if (at < 0)
            return false;
        entry = index.entries.at(at);
        const QString file = entryPath(id);
        const QFileInfo info(file);
        // The size is a cheap first test under the lock; the hash, which has to read the whole
        // file, follows once the lock is released.
        if (!info.isFile() || info.size() != entry.size) {
            log->append(info.isFile() ? QStringLiteral("The conversion cache's entry %1 has %2 bytes, not %3: it is "
                                                       "dropped and the file converted again")
                                            .arg(id)
                                            .arg(info.size())
                                            .arg(entry.size)
                                      : QStringLiteral("The conversion cache's entry %1 is missing: the file is "
                                                       "converted again")
                                            .arg(id));
            QFile::remove(file);
            index.entries.removeAt(at);
            writeIndex(indexPath, index);
            return false;
        }
        if (!linkOrCopy(file, target, cancelled)) {
            if (!isCancelled(cancelled))
                log->append(QStringLiteral("The conversion cache's entry %1 cannot be put at %2").arg(id, target));
            return false;
        }
        // With the tick at 7, an entry last used at 3 gets 8 and so becomes the newest. Its place
        // in the list stays; readIndex() sorts at the next reading.
        index.entries[at].used = ++index.tick;
        // A failure here is ignored: it costs only the note of this use, not the file already
        // delivered.
        writeIndex(indexPath, index);
    }
    // Its bytes, checked outside the lock: what is sent is exactly what was converted.
    const QByteArray sha = hashFile(target, cancelled);
    // A failed or cancelled hash is empty and cannot equal the 32 bytes of the entry, so it takes
    // the way below.
    if (sha == entry.sha256 && QFileInfo(target).size() == entry.size)
        return true;
    // Removed before anything else is decided, so that no unchecked file stays at the target.
    QFile::remove(target);
    // A cancelled check says nothing about the entry, which therefore stays in the cache.
    if (isCancelled(cancelled))
        return false;
    log->append(QStringLiteral("The conversion cache's entry %1 is damaged: it is dropped and the file converted again")
                    .arg(id));
    // The first lock ended with its block above; without that block this line would wait for its
    // own thread.
    const Locked lock(m_folder, cancelled);
    if (!lock.held())
        return false;
    // Read again, as the index may have changed while the lock was free.
    Index index = readIndex(indexPath);
    const qsizetype at = index.find(id);
    // Unless another program has put a new one in its place meanwhile.
    if (at >= 0 && index.entries.at(at).sha256 == entry.sha256) {
        QFile::remove(entryPath(id));
        index.entries.removeAt(at);
        writeIndex(indexPath, index);
    }
    return false;
}

// Hashing and copying, the slow part, happen before the lock is taken; only the rename and the
// index work hold up other programs. True means that the index on the disk names the entry.
bool ConversionCache::store(const QString &id, const QString &file, QStringList *log, const Cancelled &cancelled)
{
    // A bound of zero or less turns storing off.
    if (m_bound <= 0 || !idPattern().match(id).hasMatch())
        return false;
    const qint64 size = QFileInfo(file).size();
    if (size <= 0)
        return false;
    // Refused early: to fit such a file, evict() would have to remove every entry, this one
    // included.
    if (size > m_bound) {
        log->append(QStringLiteral("%1 is larger than the conversion cache's bound of %2 bytes: it is not kept")
                        .arg(QFileInfo(file).fileName())
                        .arg(m_bound));
        return false;
    }
    if (!makeFolder(log))
        return false;
    const QByteArray sha = hashFile(file, cancelled);
    if (sha.isEmpty())
        return false;
    // The process id keeps programs apart and the counter keeps the calls within one program
    // apart, across all cache objects. removeStrays() reads the process id back out of the name,
    // so its pattern has to change together with this one.
    static std::atomic<quint64> parts{0};
    const QString part =
        QStringLiteral("%1/%2.part-%3-%4").arg(m_folder, id).arg(QCoreApplication::applicationPid()).arg(++parts);
    // The size is compared with the one taken at the start, so a file that has changed length
    // meanwhile is not entered with a wrong size.
    if (!linkOrCopy(file, part, cancelled) || QFileInfo(part).size() != size) {
        QFile::remove(part);
        if (!isCancelled(cancelled))
            log->append(QStringLiteral("The converted file cannot be put into the conversion cache %1").arg(m_folder));
        return false;
    }
    const QString indexPath = m_folder + QLatin1Char('/') + QLatin1String(kIndex);
    const Locked lock(m_folder, cancelled);
    // Renamed only under the lock: an entry file in place but not yet in the index would look like
    // a stray to another program's removeStrays().
    if (!lock.held() || !replaceFile(part, entryPath(id))) {
        QFile::remove(part);
        if (!isCancelled(cancelled))
            log->append(
                QStringLiteral("The conversion cache %1 stayed locked: the converted file is not kept").arg(m_folder));
        return false;
    }
    Index index = readIndex(indexPath);
    // The older entry has to go, since readIndex() keeps only the first of two with the same id,
    // which would be the outdated one.
    if (const qsizetype at = index.find(id); at >= 0)
        index.entries.removeAt(at);
    index.entries.append({id, size, ++index.tick, sha});
    // With a bound of 100 and entries of 40, 30 and the new 50, the total of 120 costs the 40 and
    // leaves 80. The new entry is last and within the bound by itself, so the eviction stops
    // before it.
    evict(index.entries, log);
    removeStrays(index.entries);
    // When this fails the old index stays in force. Entries evicted above are then named without a
    // file, which fetch() notices and drops.
    if (!writeIndex(indexPath, index)) {
        log->append(QStringLiteral("The conversion cache's index %1 cannot be written").arg(indexPath));
        return false;
    }
    return index.find(id) >= 0;
}

// Brings the folder within the bound without storing anything, for instance after the bound was
// lowered. A bound of zero empties the cache, and a folder that does not exist is not made.
void ConversionCache::trim(QStringList *log, const Cancelled &cancelled)
{
    const QString indexPath = m_folder + QLatin1Char('/') + QLatin1String(kIndex);
    if (!QFileInfo(m_folder).isDir())
        return;
    const Locked lock(m_folder, cancelled);
    if (!lock.held())
        return;
    Index index = readIndex(indexPath);
    evict(index.entries, log);
    removeStrays(index.entries);
    writeIndex(indexPath, index);
}

// The caller holds the lock, passes the entries in order of use and writes the index afterwards.
// Only entries count towards the bound, not the index or unfinished parts.
void ConversionCache::evict(QList<Entry> &entries, QStringList *log) const
{
    qint64 total = 0;
    for (const Entry &e : std::as_const(entries))
        total += e.size;
    // Oldest use first; another program's file that is being sent is its own link or copy, which
    // stays readable.
    while (total > m_bound && !entries.isEmpty()) {
        const Entry oldest = entries.takeFirst();
        QFile::remove(entryPath(oldest.id));
        total -= oldest.size;
        log->append(QStringLiteral("The conversion cache's least recently used entry %1 (%2 bytes) is removed")
                        .arg(oldest.id)
                        .arg(oldest.size));
    }
}

void ConversionCache::removeStrays(const QList<Entry> &entries) const
{
    // Under the lock nobody is between renaming an entry into place and entering it in the index,
    // so an entry file the index does not name is left from a crash. A part whose process has
    // ended is left from one too.
    static const QRegularExpression part(QStringLiteral("^[0-9a-f]{64}\\.part-([0-9]{1,9})-[0-9]+$"));
    QSet<QString> known;
    for (const Entry &e : entries)
        known.insert(e.id);
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String(".mp4"))) {
            // Cuts off the four characters of ".mp4". A file whose remaining name is no id was not
            // put here by store() and is left alone.
            const QString id = name.chopped(4);
            if (idPattern().match(id).hasMatch() && !known.contains(id))
                QFile::remove(m_folder + QLatin1Char('/') + name);
            continue;
        }
        const QRegularExpressionMatch m = part.match(name);
        // A name ending in ".part-4711-2" is the second part of process 4711 and goes only when no
        // such process exists. Parts that other threads of this program are writing stay, since
        // their process is running.
        if (m.hasMatch() && !processMayRun(m.captured(1).toLongLong()))
            QFile::remove(m_folder + QLatin1Char('/') + name);
    }
}
