#pragma once

#include "upload/stillmaker.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

// Small pictures of the files this computer uploaded, for the play-list's rows: a kSide×kSide PNG
// of the converted file's middle frame, made at upload time and kept in the program's cache folder
// (QStandardPaths::CacheLocation, "thumbnails"; folders 0700, files 0600), one folder per display.
// An entry's thumbnail is found again by its key: the display, the entry's name and its size text
// (what the device lists; a file sent again under the same name but changed has another size, so
// another key, and never shows the old picture).
//
// Nothing here blocks the window:
// - make() runs inside the file client's TranscodeFinished report (the next file's conversion
//   replaces the work file): it only links the converted file (a copy where no link can be made)
//   and goes on in the background; ffmpeg runs through StillMaker, one file at a time.
// - lookup() answers from memory. The first lookup of a display reads that display's thumbnails
//   on a worker thread (each one checked whole: a cut or damaged file is removed and counts as
//   none) and answers none until then. 255 lookups cost 255 hashes of short texts.
// - thumbnailsChanged(display) is emitted from a MainQueue reaction once a display's thumbnails
//   are loaded, and whenever a new one is there: the view redraws its rows.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSide = 96;

    explicit ThumbnailCache(QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The key of an entry: hex SHA-256 of the three texts, each with its length before it.
    static QString keyOf(const QString &display, const QString &name, const QString &sizeText);
    // The size text the device lists for a converted file (its byte count, as the file channel
    // writes it).
    static QString sizeTextOf(const QString &convertedFile);
    // Whether `bytes` are one whole PNG: its signature, a header chunk with a sensible size first,
    // every chunk whole with its checksum right, and the end chunk last.
    static bool isWholePng(const QByteArray &bytes);

    // Makes the thumbnail of `name` on `display` from its converted file (see above). False when
    // there is nothing to make it from, or the converted file cannot be kept.
    bool make(const QString &display, const QString &name, const QString &convertedFile);
    // The PNG of the entry's thumbnail; empty for none (none made, not loaded yet, or unreadable:
    // the row shows its type icon).
    QByteArray lookup(const QString &display, const QString &name, const QString &sizeText);
    // The display's thumbnails have been read.
    bool isLoaded(const QString &display) const;

    QString folder() const { return m_root; }
    // Thumbnails still to be made.
    int pending() const { return int(m_jobs.size()); }

signals:
    void thumbnailsChanged(const QString &display);

private:
    struct Index
    {
        QString display;
        bool loading = false;
        bool loaded = false;
        QHash<QString, QByteArray> pngs; // by key
    };
    struct Job
    {
        QString display;
        QString key;
        QString kept; // the converted file's link or copy
    };
    struct Alive;

    static QString displayFolderName(const QString &display);
    QString displayFolder(const QString &display) const;
    bool makeFolder(const QString &path) const;
    void load(const QString &display);
    void loaded(const QString &folderName, const QHash<QString, QByteArray> &found);
    void runNext();
    void jobDone(const Job &job, const QString &made, const StillMaker::Result &result);
    void announce(const QString &display);

    QString m_root;
    QHash<QString, Index> m_index; // by display folder name
    std::deque<Job> m_jobs;
    StillMaker m_maker;
    std::shared_ptr<Alive> m_alive;
};
