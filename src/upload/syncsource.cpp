/*
 * Turns a folder or a hand-written manifest into the list of files a display is to hold. read()
 * gathers the paths and passes each to entryFor(), which vets the file and hashes it only if it
 * was accepted. A refused file stays in the list with its reason, while one wrong manifest line
 * empties the list and leaves only the errors. A last pass refuses entries whose display name an
 * earlier accepted entry has taken. Results live in the returned object and in out parameters;
 * nothing is kept between calls.
 */
#include "upload/syncsource.h"

#include "control/devicelimits.h"
#include "upload/filetransinfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// A manifest is a few hundred lines a person wrote; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;
constexpr qint64 kHashChunk = 256 * 1024;

// Looks at the last dot, whereas vet() speaks of the part after the first one. A file such as
// "clip.v2.mp4" therefore passes here and gets its verdict from vet() instead of landing among the
// ignored names.
bool takenExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString suffix = fileName.mid(dot + 1);
    const QStringList &taken = fileTransInfo::allowedExtensions();
    return std::any_of(taken.cbegin(), taken.cend(),
                       [&](const QString &e) { return e.compare(suffix, Qt::CaseInsensitive) == 0; });
}

SyncEntry entryFor(const QString &path, qint64 times, int line)
{
    SyncEntry e;
    e.path = path;
    e.times = times;
    e.line = line;
    e.refusal = SyncSource::vet(path, &e.name, &e.mediaType);
    if (e.refusal.isEmpty()) {
        QString error;
        e.hash = SyncSource::contentHash(path, &error);
        // contentHash() gives 64 hex digits even for an empty file, so an empty string can only
        // mean a failed read.
        if (e.hash.isEmpty())
            e.refusal = QStringLiteral("it cannot be read: %1").arg(error);
    }
    return e;
}

// The names in the folder that are not UTF-8 (not hidden), as Qt's text shows them.
QStringList undecodableNames(const QString &folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    // Bounded by the folder's entries.
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        // Decodes the bytes and encodes them again: a lone byte 0xE9 becomes U+FFFD, which encodes
        // as EF BF BD, so the two differ and the name is kept. A valid name comes back unchanged
        // and is skipped, as Qt's listing has it already.
        if (raw.startsWith('.') || QFile::encodeName(QFile::decodeName(raw)) == raw)
            continue;
        // Joined from the raw bytes, because the decoded name no longer leads to the file.
        const QByteArray path = QFile::encodeName(folder) + '/' + raw;
        struct stat st = {};
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            names << QFile::decodeName(raw);
    }
    ::closedir(dir);
#else
    Q_UNUSED(folder);
#endif
    return names;
}

} // namespace

// The checks go from the file system to the name, and the first that fails gives the reason. Both
// outputs are set before any of them can return, so a refused entry still has its name.
QString SyncSource::vet(const QString &path, QString *name, qint64 *mediaType)
{
    const QStringList parts = fileTransInfo::getInfoFromPath(path);
    const QString base = parts.value(0);
    const QString extension = parts.size() > 1 ? parts.at(1) : QString();
    *name = base + QStringLiteral(".mp4");
    *mediaType = fileTransInfo::mediaTypeOf(extension);
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("it is a folder, not a file");
    // Qt reads a file name as UTF-8 and replaces what is not: such a name finds no file.
    if (!file.exists() && file.fileName().contains(QChar::ReplacementCharacter))
        return QStringLiteral("its name is not UTF-8, and the device takes a file under its name in UTF-8 only: "
                              "rename the file");
    if (!file.isFile() || !file.isReadable())
        return QStringLiteral("no such file, or it cannot be read");
    // The list of names on the display is not asked here: a name that is there is what a sync keeps
    // or replaces.
    const fileTransInfo::NameVetting v = fileTransInfo::vetName(base, QString());
    if (v.empty)
        return QStringLiteral("its name has nothing before its extension");
    if (*mediaType == MediaUnsupported)
        return QStringLiteral("its extension \"%1\" (the part after its first dot) is not one the upload takes: "
                              "%2, in lower or upper case")
            .arg(extension, QStringLiteral("bmp png jpg jpeg avi wmv mkv rmvb gif mp4 mov flv"));
    if (v.space)
        return QStringLiteral("its name has a space, and the device takes no name with one: rename the file");
    if (v.forbidden)
        return QStringLiteral("its name has %1, which the play-list cannot carry: rename the file")
            .arg(fileTransInfo::describeCharacter(v.character));
    return QString();
}

// Reads in pieces so that a long video need not fit in memory. A 600 KiB file goes in as 256, 256
// and 88 KiB when each read fills the buffer as far as it can; the next read returns 0 and ends
// the loop.
QString SyncSource::contentHash(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return QString();
    }
    // BLAKE2b: as strong as SHA-256 and, in Qt's own code, five times as fast; a nightly sync hashes
    // every file of its source.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray chunk(kHashChunk, Qt::Uninitialized);
    // Bounded by the file's size; a read error ends it.
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            *error = file.errorString();
            return QString();
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Splits at the last white space and takes what follows as a count only if it is a whole number.
// "my film.mp4 5" gives the path "my film.mp4" and 5; "my film.mp4" ends in "film.mp4", so all of
// it is the path and the count is 1. *path is set only for an entry, *why only for a wrong line.
SyncSource::Line SyncSource::parseManifestLine(const QString &text, QString *path, qint64 *times, QString *why)
{
    // Trimming also drops the carriage return that Windows line ends leave after the split at
    // "\n".
    const QString line = text.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return Line::Nothing;
    *times = 1;
    qsizetype lastSpace = -1;
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        if (line.at(i).isSpace()) {
            lastSpace = i;
            break;
        }
    }
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    const QString last = line.mid(lastSpace + 1);
    if (!number.match(last).hasMatch()) {
        *path = line;
        return Line::Entry;
    }
    if (lastSpace < 0) {
        *why = QStringLiteral("a play count with no path before it");
        return Line::Wrong;
    }
    bool ok = false;
    // Nine characters cannot overflow the conversion. A longer number skips it, leaves ok false
    // and is refused, even "0000000005".
    const qint64 count = last.size() <= 9 ? last.toLongLong(&ok) : 0;
    if (!ok || !DeviceLimits::kPlayCount.contains(count)) {
        *why = QStringLiteral("a play count is %1 to %2, not %3")
                   .arg(DeviceLimits::kPlayCount.min)
                   .arg(DeviceLimits::kPlayCount.max)
                   .arg(last);
        return Line::Wrong;
    }
    *path = line.left(lastSpace).trimmed();
    *times = count;
    return Line::Entry;
}

SyncSource SyncSource::read(const QString &location)
{
    SyncSource s;
    const QFileInfo info(location);
    s.location = info.absoluteFilePath();
    if (info.isDir()) {
        const QDir dir(s.location);
        QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        // Qt's listing leaves out a name it cannot read as UTF-8; such a file is told, not lost.
        names += undecodableNames(s.location);
        // The undecodable names were appended at the end, so the whole list is sorted here.
        // compare() ignores the locale, which keeps the order, and with it the winner of a shared
        // display name, the same on every computer.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        for (const QString &name : std::as_const(names)) {
            if (takenExtension(name))
                s.entries.append(entryFor(dir.filePath(name), 1, 0));
            else
                s.ignored.append(name);
        }
    } else if (info.isFile()) {
        s.manifest = true;
        QFile file(s.location);
        if (info.size() > kMaxManifestBytes) {
            s.errors << QStringLiteral("%1 is not a manifest: it has %2 bytes, a manifest at most %3")
                            .arg(s.location)
                            .arg(info.size())
                            .arg(kMaxManifestBytes);
            return s;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            s.errors << QStringLiteral("%1 cannot be read: %2").arg(s.location, file.errorString());
            return s;
        }
        QString text = QString::fromUtf8(file.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        const QDir folder = info.absoluteDir();
        const QStringList lines = text.split(QLatin1Char('\n'));
        // A wrong line does not stop the loop, so the person gets every bad line in one go,
        // numbered from 1.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString path;
            qint64 times = 1;
            QString why;
            switch (parseManifestLine(lines.at(i), &path, &times, &why)) {
            case Line::Nothing:
                break;
            case Line::Wrong:
                s.errors << QStringLiteral("%1:%2: %3").arg(s.location).arg(i + 1).arg(why);
                break;
            case Line::Entry:
                s.entries.append(entryFor(QDir::cleanPath(folder.absoluteFilePath(path)), times, int(i + 1)));
                break;
            }
        }
        if (!s.errors.isEmpty())
            s.entries.clear();
    } else {
        s.errors << QStringLiteral("%1 is neither a folder nor a manifest file").arg(s.location);
        return s;
    }
    // The device keeps one file per name: the second of a name would only replace the first.
    QHash<QString, QString> first;
    // Only accepted entries claim a name, so a refused file does not block a later one. "a.jpg"
    // and "a.png" both map to "a.mp4": the first in order keeps it and the second is refused.
    for (SyncEntry &e : s.entries) {
        if (e.refused())
            continue;
        const auto it = first.constFind(e.name);
        if (it == first.constEnd())
            first.insert(e.name, e.path);
        else
            e.refusal = QStringLiteral("%1 is the display's name of %2 already").arg(e.name, it.value());
    }
    return s;
}

// Includes the duplicates that read() marked; 0 after a manifest error, when the list is empty.
qsizetype SyncSource::refusedCount() const
{
    return std::count_if(entries.cbegin(), entries.cend(), [](const SyncEntry &e) { return e.refused(); });
}
