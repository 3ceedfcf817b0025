/*
 * Makes small PNGs of converted files, stores them on disk by display and serves them from memory.
 * make() keeps the converted file and queues a job; runNext() gives the front job to the still
 * maker, and jobDone() checks the result, files it under its key and starts the next. lookup()
 * answers from the in-memory index and has a worker thread read a display's folder when that has
 * not been done yet. The worker gets copies and hands its result back through the main queue, so
 * it never touches the index itself.
 */
#include "upload/thumbnailcache.h"

#include "platform/log.h"
#include "platform/mainqueue.h"
#include "upload/fileframes.h"
#include "upload/fillfilter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>
#include <QThreadPool>

#include <array>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kPng = QStringLiteral(".png");
// A file being made ends in ".part.png", which readFolder() passes over; a kept source ends in
// ".source" and does not match its "*.png" pattern at all.
const QString kPart = QStringLiteral(".part");
const QString kKept = QStringLiteral(".source");

// A thumbnail is a few kilobytes; anything much larger is not one of ours.
constexpr qint64 kMaxPngBytes = 1024 * 1024;
// More than a display's play-list can ever hold, many times over: the rest is not read.
constexpr int kMaxFilesPerDisplay = 8192;
constexpr quint32 kMaxPngSide = 4096;

// Entry n is what eight single-bit steps make of the byte n, so crc32() can take a whole byte per
// lookup.
constexpr std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

// The CRC-32 that PNG puts after each chunk (over the chunk's type and data).
quint32 crc32(const char *data, qsizetype size)
{
    static constexpr std::array<quint32, 256> table = crcTable();
    quint32 c = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ quint8(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

QByteArray hashed(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

// The length keeps the parts apart: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
// "1:a2:bc". Without it both would join to "abc" and share a hash. It counts UTF-8 bytes, not
// characters.
void appendPart(QByteArray &into, const QString &part)
{
    const QByteArray utf8 = part.toUtf8();
    into += QByteArray::number(utf8.size()) + ':' + utf8;
}

// Keeps `from` under `to`: a second name for the same file where the file system allows it (the
// work file is removed, not rewritten, before the next conversion), a copy elsewhere.
bool keep(const QString &from, const QString &to)
{
    // Neither link() nor QFile::copy() replaces an existing file, so an old one has to go first.
    QFile::remove(to);
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
#endif
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// On a worker thread: the whole thumbnails of one display's folder; the damaged ones go.
QHash<QString, QByteArray> readFolder(const QString &path)
{
    QHash<QString, QByteArray> found;
    QDir dir(path);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + kPng}, QDir::Files, QDir::Name);
    int count = 0;
    for (const QFileInfo &file : files) {
        if (++count > kMaxFilesPerDisplay)
            break;
        // A job may be writing this file at the moment; it is not whole yet, and the check below
        // would delete it.
        if (file.fileName().endsWith(kPart + kPng))
            continue; // one being made
        QByteArray bytes;
        if (file.size() <= kMaxPngBytes) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
        }
        // A file over the size limit, or one that could not be opened, leaves bytes empty, fails
        // the check and is removed as well. The base name is the key that lookup() asks for.
        if (ThumbnailCache::isWholePng(bytes))
            found.insert(file.completeBaseName(), bytes);
        else
            QFile::remove(file.filePath());
    }
    return found;
}

} // namespace

// What a worker thread's answer needs to find its cache again: read and written on the main thread
// only.
struct ThumbnailCache::Alive
{
    // Turns null when the cache is destroyed; the struct is shared with the worker's task, so it
    // can still be asked after that.
    QPointer<ThumbnailCache> owner;
};

ThumbnailCache::ThumbnailCache(QObject *parent)
    : QObject(parent),
      m_root(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/thumbnails")),
      m_alive(std::make_shared<Alive>())
{
    m_alive->owner = this;
}

// Each queued job, the running one included, still owns its kept file. The maker is stopped first
// because one of those files is its input.
ThumbnailCache::~ThumbnailCache()
{
    m_maker.stop();
    for (const Job &job : m_jobs)
        QFile::remove(job.kept);
}

QString ThumbnailCache::keyOf(const QString &display, const QString &name, const QString &sizeText)
{
    QByteArray text;
    appendPart(text, display);
    appendPart(text, name);
    appendPart(text, sizeText);
    return QString::fromLatin1(hashed(text));
}

QString ThumbnailCache::sizeTextOf(const QString &convertedFile)
{
    return FileFrames::fileSizeToshow(QFileInfo(convertedFile).size());
}

// Walks chunk by chunk: 4 bytes of length, 4 of type, the data, 4 of checksum. After the 8-byte
// signature, a header chunk with 13 bytes of data takes 25, so the second chunk starts at 33.
// Running out of bytes before the end chunk means the file was cut short.
bool ThumbnailCache::isWholePng(const QByteArray &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return false;
    qsizetype at = signature.size();
    bool first = true;
    while (bytes.size() - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        // Compared with what is left rather than added to the position, so a huge length cannot
        // overflow. The loop condition keeps the subtraction from going below zero.
        if (length > quint32(bytes.size() - at - 12))
            return false;
        const char *type = bytes.constData() + at + 4;
        const quint32 crc = qFromBigEndian<quint32>(bytes.constData() + at + 8 + length);
        if (crc32(type, 4 + qsizetype(length)) != crc)
            return false;
        const QByteArrayView name(type, 4);
        if (first) {
            if (name != "IHDR" || length != 13)
                return false;
            const quint32 width = qFromBigEndian<quint32>(type + 4);
            const quint32 height = qFromBigEndian<quint32>(type + 8);
            if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide)
                return false;
            first = false;
        }
        at += 12 + qsizetype(length);
        if (name == "IEND")
            return at == bytes.size();
    }
    return false;
}

// A hash gives a usable folder name whatever characters the display's name has. m_index has the
// same name as its key, so a worker's answer finds its entry by it.
QString ThumbnailCache::displayFolderName(const QString &display)
{
    QByteArray text;
    appendPart(text, display);
    return QString::fromLatin1(hashed(text).left(32));
}

QString ThumbnailCache::displayFolder(const QString &display) const
{
    return m_root + QLatin1Char('/') + displayFolderName(display);
}

bool ThumbnailCache::makeFolder(const QString &path) const
{
    // Each folder of ours, the cache folder itself when we make it: the thumbnails show the
    // person's pictures.
    QStringList made;
    // Notes the missing folders before mkpath() makes them, as only new ones get their permissions
    // changed. The root is its own parent, so the walk stops there at the latest.
    for (QString p = path; !p.isEmpty() && !QFileInfo::exists(p); p = QFileInfo(p).path()) {
        made.prepend(p);
        if (p == QFileInfo(p).path())
            break;
    }
    if (!QDir().mkpath(path)) {
        Log::line(QStringLiteral("The thumbnail folder %1 cannot be made").arg(path));
        return false;
    }
    for (const QString &p : made)
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// True means that the file is kept and queued, not that a thumbnail exists; a later failure shows
// only as an empty lookup().
bool ThumbnailCache::make(const QString &display, const QString &name, const QString &convertedFile)
{
    const QFileInfo converted(convertedFile);
    if (display.isEmpty() || name.isEmpty() || !converted.isFile() || converted.size() == 0)
        return false;
    const QString dir = displayFolder(display);
    if (!makeFolder(m_root) || !makeFolder(dir))
        return false;
    Job job;
    job.display = display;
    job.key = keyOf(display, name, sizeTextOf(convertedFile));
    job.kept = dir + QLatin1Char('/') + job.key + kKept;
    if (!keep(converted.absoluteFilePath(), job.kept)) {
        Log::line(QStringLiteral("The converted file of %1 cannot be kept for its thumbnail").arg(name));
        return false;
    }
    m_jobs.push_back(job);
    runNext();
    return true;
}

void ThumbnailCache::runNext()
{
    // Called after each new job and each finished one, so the queue drains one at a time. The
    // running job stays at the front until jobDone(), which is why pending() counts it.
    if (m_maker.isRunning() || m_jobs.empty())
        return;
    const Job job = m_jobs.front();
    const QString made = QFileInfo(job.kept).path() + QLatin1Char('/') + job.key + kPart + kPng;
    QFile::remove(made);
    StillMaker::Request request;
    request.source = job.kept;
    // Our own conversion's output: nothing but the mp4 reader reads it.
    request.demuxers = {QStringLiteral("mp4")};
    request.format = QStringLiteral("mp4");
    request.filter = FillFilter::filter(FillMode::Stretch, kSide); // the file is square already
    request.out = made;
    m_maker.start(request, [this, job, made](const StillMaker::Result &result) {
        // From the maker's own signal: the next run starts once this one has been let go.
        QMetaObject::invokeMethod(
            this, [this, job, made, result] { jobDone(job, made, result); }, Qt::QueuedConnection);
    });
}

void ThumbnailCache::jobDone(const Job &job, const QString &made, const StillMaker::Result &result)
{
    if (!m_jobs.empty())
        m_jobs.pop_front();
    QFile::remove(job.kept);
    QByteArray png;
    if (result.ok) {
        QFile f(made);
        if (f.size() <= kMaxPngBytes && f.open(QIODevice::ReadOnly))
            png = f.readAll();
    }
    const QString final = QFileInfo(made).path() + QLatin1Char('/') + job.key + kPng;
    if (isWholePng(png)) {
        QFile::remove(final);
        if (QFile::rename(made, final)) {
            // This may create the display's entry with neither flag set; lookup() then still loads
            // the older thumbnails from disk.
            Index &index = m_index[displayFolderName(job.display)];
            index.display = job.display;
            index.pngs.insert(job.key, png);
            announce(job.display);
        }
    } else if (result.ok) {
        Log::line(QStringLiteral("ffmpeg's thumbnail is not a whole picture"));
    }
    QFile::remove(made);
    runNext();
}

QByteArray ThumbnailCache::lookup(const QString &display, const QString &name, const QString &sizeText)
{
    if (display.isEmpty())
        return {};
    const QString folderName = displayFolderName(display);
    auto it = m_index.find(folderName);
    if (it == m_index.end() || (!it->loaded && !it->loading)) {
        load(display);
        // load() inserts into the hash and can invalidate the iterator, hence the second find; the
        // entry exists by then.
        it = m_index.find(folderName);
    }
    return it->pngs.value(keyOf(display, name, sizeText));
}

bool ThumbnailCache::isLoaded(const QString &display) const
{
    const auto it = m_index.constFind(displayFolderName(display));
    return it != m_index.constEnd() && it->loaded;
}

// Runs at most once for a display: lookup() calls it only while neither flag is set, and loaded()
// sets its flag even when the folder is missing or empty. The task holds no pointer to the cache,
// which may be gone before the reading ends.
void ThumbnailCache::load(const QString &display)
{
    const QString folderName = displayFolderName(display);
    Index &index = m_index[folderName];
    index.display = display;
    index.loading = true;
    const QString path = displayFolder(display);
    const std::shared_ptr<Alive> alive = m_alive;
    QThreadPool::globalInstance()->start([alive, folderName, path] {
        const QHash<QString, QByteArray> found = readFolder(path);
        // Without a context: this thread may not touch the cache; the reaction asks the main
        // thread's pointer instead.
        MainQueue::post([alive, folderName, found] {
            if (ThumbnailCache *self = alive->owner.data())
                self->loaded(folderName, found);
        });
    });
}

void ThumbnailCache::loaded(const QString &folderName, const QHash<QString, QByteArray> &found)
{
    Index &index = m_index[folderName];
    index.loading = false;
    index.loaded = true;
    // One made meanwhile is as new as what was read, or newer.
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        if (!index.pngs.contains(it.key()))
            index.pngs.insert(it.key(), it.value());
    }
    emit thumbnailsChanged(index.display);
}

// Goes through the queue, so that jobDone() can clean up and start the next run before the views
// react. loaded() emits directly because it already runs from the queue.
void ThumbnailCache::announce(const QString &display)
{
    MainQueue::post([this, display] { emit thumbnailsChanged(display); }, this);
}
