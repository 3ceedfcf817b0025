#include "upload/fileconversion.h"

#include "platform/log.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

namespace {

// The conversions' file work, on a thread apart from Qt's global pool, so that nothing else of the
// program can keep a conversion's step from starting (and its stop from ending it). One is enough:
// the steps of a job follow one another (a file is kept in the cache before the next one is looked
// up).
QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

template <typename T> QFuture<T> runInWorker(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    workers().start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

FileConversion::FileConversion(QObject *parent)
    : QObject(parent), m_cancelled(std::make_shared<std::atomic<bool>>(false))
{}

FileConversion::~FileConversion()
{
    stop();
}

void FileConversion::start(const Setup &setup)
{
    m_setup = setup;
    m_index = setup.index;
    if (setup.cacheFolder.isEmpty() || setup.source.isEmpty()) {
        convert();
        return;
    }
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    m_lookup = std::make_unique<QFutureWatcher<Lookup>>();
    connect(m_lookup.get(), &QFutureWatcherBase::finished, this, [this] {
        const Lookup found = m_lookup->result();
        for (const QString &line : found.log)
            Log::line(line);
        m_id = found.id;
        if (!found.hit) {
            convert();
            return;
        }
        Log::line(QStringLiteral("%1 is taken from the conversion cache (%2): nothing is converted")
                      .arg(QFileInfo(m_setup.source).fileName(), m_id));
        onProgress(1.0);
        Outcome outcome;
        outcome.ok = true;
        outcome.fromCache = true;
        finish(outcome);
    });
    const Setup s = setup;
    m_lookup->setFuture(runInWorker<Lookup>([s, cancelled] {
        Lookup found;
        const ConversionCache::Cancelled isCancelled = [cancelled] { return cancelled->load(); };
        ConversionCache::Key key = s.key;
        QString error;
        key.sourceSha256 = ConversionCache::hashFile(s.source, isCancelled, &error);
        if (key.sourceSha256.isEmpty()) {
            // ffprobe and ffmpeg say what is wrong with a file that cannot be read.
            if (!cancelled->load())
                found.log << QStringLiteral("%1 cannot be read for the conversion cache (%2): it is converted without")
                                 .arg(QFileInfo(s.source).fileName(), error);
            return found;
        }
        found.id = key.id();
        found.hit = ConversionCache(s.cacheFolder, s.cacheBound).fetch(found.id, s.workFile, &found.log, isCancelled);
        return found;
    }));
}

void FileConversion::failAtOnce(qint64 index, const QString &reason, const QString &shownReason)
{
    m_index = index;
    m_outcome = Outcome();
    m_outcome.reason = reason;
    m_outcome.shownReason = shownReason;
    m_done = true;
}

void FileConversion::convert()
{
    m_transcoder.watchdog = m_setup.watchdog;
    m_transcoder.start(
        m_setup.run, [this](const Transcoder::Result &result) { converted(result); },
        [this](double fraction) { onProgress(fraction); });
}

void FileConversion::converted(const Transcoder::Result &result)
{
    Outcome outcome;
    outcome.ok = result.ok;
    outcome.reason = result.reason;
    outcome.unreadable = result.unreadable;
    const QFileInfo work(m_setup.workFile);
    if (!result.ok || m_id.isEmpty() || !work.isFile() || work.size() == 0) {
        finish(outcome);
        return;
    }
    // Kept before the file is handed on: the next file of the job may be the same one.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    m_store = std::make_unique<QFutureWatcher<Stored>>();
    connect(m_store.get(), &QFutureWatcherBase::finished, this, [this, outcome] {
        for (const QString &line : m_store->result().log)
            Log::line(line);
        finish(outcome);
    });
    const Setup s = m_setup;
    const QString id = m_id;
    m_store->setFuture(runInWorker<Stored>([s, id, cancelled] {
        Stored stored;
        const ConversionCache::Cancelled isCancelled = [cancelled] { return cancelled->load(); };
        if (ConversionCache(s.cacheFolder, s.cacheBound).store(id, s.workFile, &stored.log, isCancelled))
            stored.log
                << QStringLiteral("%1 is kept in the conversion cache (%2)").arg(QFileInfo(s.source).fileName(), id);
        return stored;
    }));
}

void FileConversion::onProgress(double fraction)
{
    if (fraction > m_progress)
        m_progress = fraction;
    if (m_listenProgress)
        m_listenProgress(fraction);
}

void FileConversion::finish(const Outcome &outcome)
{
    m_done = true;
    m_outcome = outcome;
    if (!m_listenDone)
        return;
    m_delivered = true;
    // The listener may stop this (or drop it) inside: nothing of it is touched after the call.
    const Done done = m_listenDone;
    done(outcome);
}

void FileConversion::listen(Progress progress, Done done)
{
    m_listenProgress = std::move(progress);
    m_listenDone = std::move(done);
    if (m_progress <= 0 && !m_done)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_stopped || m_delivered)
                return;
            if (m_progress > 0 && m_listenProgress)
                m_listenProgress(m_progress);
            if (m_stopped || m_delivered || !m_done || !m_listenDone)
                return;
            m_delivered = true;
            const Done done = m_listenDone;
            done(m_outcome);
        },
        Qt::QueuedConnection);
}

void FileConversion::stop()
{
    m_stopped = true;
    m_listenProgress = nullptr;
    m_listenDone = nullptr;
    m_cancelled->store(true);
    m_transcoder.stop();
    // A worker step sees the cancellation between two pieces of its work: waiting for it takes a
    // moment, and afterwards nothing of it is left half done.
    if (m_lookup) {
        m_lookup->disconnect(this);
        m_lookup->future().waitForFinished();
    }
    if (m_store) {
        m_store->disconnect(this);
        m_store->future().waitForFinished();
    }
}
