// UploadJob, the texts a person reads of a job's progress and of each file's end (see uploadjob.h).
#include "upload/uploadjob.h"

#include "platform/localize.h"
#include "platform/printabletext.h"

#include <QLocale>

namespace {

// " (2 of 5)" in a job of several files, nothing for a single one.
QString ofJob(const UploadProgress &p)
{
    // The index counts from 0, so index 1 of 5 reads as 2 of 5.
    return p.count > 1 ? Localize::text("txt_ProgressOfJob").arg(p.index + 1).arg(p.count) : QString();
}

// The picked file's own name, which a person recognises; the display's name when there is none.
QString pickedName(const QString &path, const QString &name)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole path.
    const QString file = path.isEmpty() ? name : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return printableText(file);
}

} // namespace

QString UploadJob::rateText(double bytesPerSecond)
{
    // Adding a half before the cast rounds to the nearest byte: 1536.6 becomes 1537.
    const qint64 bytes = qint64(bytesPerSecond + 0.5);
    return Localize::text("txt_TransferRate")
        .arg(QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat));
}

QString UploadJob::timeLeftText(qint64 seconds)
{
    if (seconds < 0)
        return QString();
    // Zero seconds still reads as 1, so a running transfer never claims to have none left.
    if (seconds < 60)
        return Localize::text("txt_SecondsLeft").arg(qMax<qint64>(seconds, 1));
    // Minutes round up, so the text doesn't promise too little: 60 seconds give 1, 61 give 2.
    return Localize::text("txt_MinutesLeft").arg((seconds + 59) / 60);
}

QString UploadJob::progressText(const UploadProgress &p)
{
    const QString name = printableText(p.name);
    const QString percent = QString::number(p.percent());
    switch (p.phase) {
    case UploadProgress::Converting:
        // All values go into one arg() call, which fills the places in a single pass; with chained
        // calls, a "%2" in a file's name would be replaced by the next value.
        return Localize::text("txt_ProgressConverting").arg(name, ofJob(p), percent);
    case UploadProgress::Sending:
        // Both figures must be known: timeLeftText() is empty for negative seconds and would leave
        // a gap in the sentence.
        if (p.bytesPerSecond > 0 && p.secondsLeft >= 0)
            return Localize::text("txt_ProgressSendingRate")
                .arg(name, ofJob(p), percent, rateText(p.bytesPerSecond), timeLeftText(p.secondsLeft));
        return Localize::text("txt_ProgressSending").arg(name, ofJob(p), percent);
    case UploadProgress::Waiting:
        return Localize::text("txt_ProgressWaiting").arg(name, ofJob(p));
    }
    return QString();
}

QString UploadJob::queuedText(const UploadProgress &p)
{
    if (p.queued.isEmpty())
        return QString();
    QStringList names;
    for (const QString &queued : p.queued)
        names << printableText(queued);
    return Localize::text("txt_ProgressQueued").arg(names.join(Localize::text("txt_ListSeparator")));
}

QString UploadJob::fileEndText(const UploadFileEnd &end)
{
    const QString file = pickedName(end.path, end.name);
    if (end.acknowledged())
        return Localize::text("txt_FileAdded").arg(printableText(end.name));
    const QString reason = end.reason.isEmpty() ? Localize::text("txt_NoReasonGiven") : printableText(end.reason);
    // Tested before the event, so a failed conversion is told as such whatever event the end
    // carries.
    if (end.conversionFailed)
        return Localize::text("txt_FileNotConverted").arg(file, reason);
    if (end.event == FileChannelLost)
        return Localize::text("txt_FileNotSent").arg(file, reason);
    return Localize::text("txt_FileNotAdded").arg(file, reason);
}
