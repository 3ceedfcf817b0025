#pragma once

#include "upload/conversioncache.h"
#include "upload/transcoder.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// One file of a job turned into a work file that is ready to be sent: taken from the conversion
// cache when the cache holds it (nothing is converted then), otherwise converted by ffmpeg (after
// ffprobe's look) and then put into the cache. The source's hash, the cache's checks and the copy
// run on a worker thread, so a large file never stalls the event loop; ffmpeg runs as a child
// process.
//
// It runs on its own from start() on, whether anyone listens or not: the next file of a job is
// converted while the current one is sent, and its file starts listening only once its turn has
// come. A listener is told the progress so far and, once there is one, the outcome, always from the
// event loop and never from inside listen(); then each further progress and the outcome as they
// come.
class FileConversion : public QObject
{
public:
    struct Setup
    {
        qint64 index = 0;    // in the job
        QString workFile;    // what is made
        Transcoder::Run run; // the ffmpeg run (and its probe) that makes it
        Transcoder::Watchdog watchdog;
        QString source;           // the picked file, whose bytes key the cache
        ConversionCache::Key key; // all of the key but the source's hash, which is taken here
        QString cacheFolder;      // empty: the cache is neither read nor written
        qint64 cacheBound = 0;
    };

    struct Outcome
    {
        bool ok = false;
        QString reason;          // for the log
        QString shownReason;     // when given, what the person is told instead
        bool unreadable = false; // the probe found no picture or video in the source
        bool fromCache = false;
    };

    using Done = std::function<void(const Outcome &)>;
    using Progress = std::function<void(double fraction)>;

    explicit FileConversion(QObject *parent = nullptr);
    ~FileConversion() override;

    void start(const Setup &setup);
    // Nothing is run: the outcome is this failure.
    void failAtOnce(qint64 index, const QString &reason, const QString &shownReason = QString());
    void listen(Progress progress, Done done);
    // Ends what runs (ffmpeg is ended, a worker step is told to stop and waited for, which takes a
    // moment at most); nothing is reported afterwards. The work file is left to its folder's owner.
    void stop();

    qint64 index() const { return m_index; }
    QString workFile() const { return m_setup.workFile; }
    bool isDone() const { return m_done; }

private:
    struct Lookup
    {
        QString id; // empty: no cache for this file
        bool hit = false;
        QStringList log;
    };
    struct Stored
    {
        QStringList log;
    };

    void convert();
    void converted(const Transcoder::Result &result);
    void finish(const Outcome &outcome);
    void onProgress(double fraction);

    Setup m_setup;
    qint64 m_index = 0;
    QString m_id; // the cache's id for this file, once the source is hashed
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    Transcoder m_transcoder;
    std::unique_ptr<QFutureWatcher<Lookup>> m_lookup;
    std::unique_ptr<QFutureWatcher<Stored>> m_store;
    double m_progress = 0;
    bool m_done = false;
    bool m_stopped = false;
    bool m_delivered = false; // the outcome has reached the listener
    Outcome m_outcome;
    Progress m_listenProgress;
    Done m_listenDone;
};
