/*
 * Runs one preview at a time: start() stops the maker, takes a new number, builds a request and
 * hands it to the StillMaker, whose callback goes to finished(). Early failures and finished
 * results alike are posted to MainQueue. There each one compares its number with m_count and stays
 * silent when a later start has raised it.
 */
#include "upload/fillpreview.h"

#include "platform/mainqueue.h"
#include "upload/fillfilter.h"
#include "upload/probeanswer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FillPreview::FillPreview(QObject *parent) : QObject(parent)
{
    // QTemporaryDir makes its folder 0700.
    m_dir.setAutoRemove(true);
}

FillPreview::~FillPreview()
{
    m_maker.stop();
}

void FillPreview::start(const QString &source, FillMode mode, int side)
{
    stop();
    // The number is also part of the file names, so two starts do not write to one path: the third
    // writes preview-3.png.
    const quint64 id = ++m_count;
    auto fail = [this, id](const QString &reason) {
        MainQueue::post(
            [this, id, reason] {
                if (id == m_count)
                    emit failed(reason);
            },
            this);
    };
    if (!m_dir.isValid()) {
        fail(QStringLiteral("no temporary folder for the preview: %1").arg(m_dir.errorString()));
        return;
    }
    const QFileInfo picked(source);
    if (!picked.isFile()) {
        fail(QStringLiteral("%1 is not a file").arg(source));
        return;
    }
    StillMaker::Request request;
    request.source = picked.absoluteFilePath();
    // ffmpeg's picture reader takes a "%" for a frame number: such a file is read through a link
    // with a plain name.
    if (request.source.contains(QLatin1Char('%'))) {
        // The suffix loses any "%" of its own; as start 3, "50%.jpg" is read through input-3.jpg.
        const QString link = m_dir.filePath(QStringLiteral("input-%1.%2").arg(id).arg(picked.suffix().remove('%')));
        // QFile::link() does not overwrite, so a leftover of that name would make it fail.
        QFile::remove(link);
        if (!QFile::link(request.source, link)) {
            fail(QStringLiteral("no plain-named link to %1 can be made").arg(picked.fileName()));
            return;
        }
        request.source = link;
    }
    request.demuxers = ProbeAnswer::demuxers();
    request.filter = FillFilter::filter(mode, side);
    request.out = m_dir.filePath(QStringLiteral("preview-%1.png").arg(id));
    QFile::remove(request.out);
    const QString out = request.out;
    m_maker.start(request, [this, id, out](const StillMaker::Result &result) { finished(id, out, result); });
}

void FillPreview::stop()
{
    m_maker.stop();
}

void FillPreview::finished(quint64 id, const QString &out, const StillMaker::Result &result)
{
    MainQueue::post(
        [this, id, out, result] {
            if (id != m_count) {
                // An overtaken run removes its own picture and leaves the newer run's files alone.
                QFile::remove(out);
                return;
            }
            // Only the latest picture is kept.
            for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files)) {
                // This sweep also takes the input links; removing a link does not touch the picked
                // file. It runs after a failure too, so the previous preview is gone then as well.
                const QString path = m_dir.filePath(name);
                if (path != out)
                    QFile::remove(path);
            }
            if (result.ok)
                emit ready(out);
            else
                emit failed(result.reason);
        },
        this);
}
