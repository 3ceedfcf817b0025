#include "cli/cliplaylist.h"

#include <QStringList>

QList<CliListEntry> cliParsePlaylist(const QString &text)
{
    QString flat = text;
    flat.remove(QStringLiteral("\r\n"));
    const QStringList fields = flat.split(QLatin1Char(','));
    // The last field (after the last comma) is never part of a record.
    const qsizetype records = (fields.size() - 1) / 3;
    QList<CliListEntry> out;
    out.reserve(records);
    for (qsizetype r = 0; r < records; ++r)
        out.append({fields.at(3 * r), fields.at(3 * r + 1), fields.at(3 * r + 2)});
    return out;
}
