// The file-channel commands of veltrane-cli: uploading media and changing the play-list (order and
// play counts), which goes back to the device as the whole list text.
#include "cli/clicontext.h"
#include "cli/clifilechannel.h"
#include "cli/clipickedfiles.h"
#include "cli/clisession.h"
#include "control/devicelimits.h"
#include "upload/filesocket.h"
#include "upload/filetransinfo.h"
#include "upload/playlistmodel.h"
#include "upload/workfolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool parseRow(const QString &text, qsizetype *row)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return false;
    *row = text.toLongLong();
    return true;
}

// Connects and reads the device's list into the model the play-list screen edits; a row that is
// not on it is a usage error.
int openListAtRow(CliSession &session, qsizetype row, PlaylistModel *model)
{
    if (const int rc = session.open())
        return rc;
    QList<fileInfo> entries;
    if (const int rc = session.downloadEntriesWithRow(row, &entries))
        return rc;
    model->setEntries(entries);
    return ExitOk;
}

int listSent(const CliContext &ctx, const QString &line)
{
    if (ctx.json)
        cliOut(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true},
                                                           {QStringLiteral("event"), QStringLiteral("ListSent")}})
                                     .toJson(QJsonDocument::Compact)));
    else
        cliOut(line);
    return ExitOk;
}

QStringList pathsOf(const fileTransInfo &job)
{
    QStringList paths;
    for (const fileInfo &e : job.fileInfoArray)
        paths << e.filePath;
    return paths;
}

int runUpload(CliContext &ctx)
{
    if (ctx.args.isEmpty())
        return cliUsage(ctx);
    // An upload of ours that was killed left its work folder behind.
    WorkFolder::removeLeftovers();
    // Whatever can be told without the device is told before it is reached, so that a file that
    // is missing or refused never reads as a device that cannot be reached.
    CliPickedFiles picked; // holds what a file whose folder's name is not UTF-8 is reached through
    QStringList paths;
    bool refused = false;
    for (qsizetype i = 0; i < ctx.args.size(); ++i) {
        const QString path =
            picked.take(i < ctx.rawArgs.size() ? ctx.rawArgs.at(i) : QFile::encodeName(ctx.args.at(i)));
        refused = refused || path.isEmpty();
        if (!path.isEmpty())
            paths << path;
    }
    fileTransInfo local(1, QString());
    local.prepareForTransform(paths); // each refusal is printed by the console dialog
    refused = refused || local.fileInfoArray.size() < paths.size();
    if (local.fileInfoArray.isEmpty())
        return cliError(ExitRefused, QStringLiteral("nothing to upload"));
    if (local.fileInfoArray.size() > FileSocket::kMaxJobFiles)
        return cliError(ExitUsage,
                        QStringLiteral("an upload takes at most %1 files, these are %2: upload them in several runs")
                            .arg(FileSocket::kMaxJobFiles)
                            .arg(local.fileInfoArray.size()));
    CliSession session(ctx);
    QString list;
    if (int rc = session.open(); rc || (rc = session.downloadList(&list)))
        return refused ? int(ExitRefused) : rc;
    // Names already on the device are refused, as on the play-list screen.
    fileTransInfo job(1, list);
    job.prepareForTransform(pathsOf(local));
    refused = refused || job.fileInfoArray.size() < local.fileInfoArray.size();
    if (job.fileInfoArray.isEmpty())
        return cliError(ExitRefused, QStringLiteral("nothing to upload"));
    CliFileChannel channel(ctx);
    const int rc = channel.upload(job);
    return refused ? int(ExitRefused) : rc;
}

int runSetTimes(CliContext &ctx)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,9}$"));
    qsizetype row = 0;
    if (ctx.args.size() != 2)
        return cliUsage(ctx);
    if (!parseRow(ctx.args.at(0), &row))
        return cliUsageError(ctx, QStringLiteral("INDEX is a row number, counted from 0"));
    if (!integer.match(ctx.args.at(1)).hasMatch())
        return cliUsageError(ctx, QStringLiteral("N is a play count, a whole number"));
    // Told, not clamped: a script asking for 250 would otherwise quietly get 100.
    const qint64 asked = ctx.args.at(1).toLongLong();
    if (!DeviceLimits::kPlayCount.contains(asked))
        return cliError(ExitUsage, QStringLiteral("a play count is %1 to %2, not %3")
                                       .arg(DeviceLimits::kPlayCount.min)
                                       .arg(DeviceLimits::kPlayCount.max)
                                       .arg(asked));
    CliSession session(ctx);
    PlaylistModel model;
    if (const int rc = openListAtRow(session, row, &model))
        return rc;
    const qint64 times = *model.setTimes(row, asked);
    CliFileChannel channel(ctx);
    if (const int rc = channel.sendList(model.entries(), SendTimesList))
        return rc;
    return listSent(ctx, QStringLiteral("play count of row %1 (%2) set to %3")
                             .arg(row)
                             .arg(cliPrintable(model.entryAt(row)->fileName))
                             .arg(times));
}

int runMove(CliContext &ctx)
{
    qsizetype row = 0;
    if (ctx.args.size() != 2)
        return cliUsage(ctx);
    if (!parseRow(ctx.args.at(0), &row))
        return cliUsageError(ctx, QStringLiteral("INDEX is a row number, counted from 0"));
    if (ctx.args.at(1) != QLatin1String("up") && ctx.args.at(1) != QLatin1String("down"))
        return cliUsageError(ctx, QStringLiteral("a row moves up or down, not %1").arg(cliPrintable(ctx.args.at(1))));
    const bool up = ctx.args.at(1) == QLatin1String("up");
    CliSession session(ctx);
    PlaylistModel model;
    if (const int rc = openListAtRow(session, row, &model))
        return rc;
    const QString name = cliPrintable(model.entryAt(row)->fileName);
    if (up && !model.moveUp(row))
        return cliError(ExitUsage, QStringLiteral("row 0 is the first row: it cannot move up"));
    if (!up && !model.moveDown(row))
        return cliError(ExitUsage, QStringLiteral("row %1 is the last row: it cannot move down").arg(row));
    const qsizetype to = up ? row - 1 : row + 1;
    CliFileChannel channel(ctx);
    if (const int rc = channel.sendList(model.entries(), SendSortedList))
        return rc;
    return listSent(ctx, QStringLiteral("row %1 (%2) moved %3 to row %4").arg(row).arg(name, ctx.args.at(1)).arg(to));
}

const CliRegistration registrations[] = {
    CliRegistration({QStringLiteral("upload"), QStringLiteral("upload FILE..."),
                     QStringLiteral("transcode pictures and videos (at most 127) for the device's model and add them to "
                                    "its play-list; prints NAME, SIZE, TIMES of every file the device acknowledged"),
                     runUpload, true}),
    CliRegistration({QStringLiteral("set-times"), QStringLiteral("set-times INDEX N"),
                     QStringLiteral("set the play count of row INDEX (from 0) to N, -1 to 100"), runSetTimes}),
    CliRegistration({QStringLiteral("move"), QStringLiteral("move INDEX up|down"),
                     QStringLiteral("move row INDEX (from 0) of the play-list up or down by one"), runMove}),
};

} // namespace
