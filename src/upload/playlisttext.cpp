#include "upload/playlisttext.h"

#include <QStringList>

QString PlaylistText::getListString(const QList<fileInfo> &entries)
{
    QString text;
    for (const fileInfo &entry : entries)
        text += entry.getString();
    return text;
}

void PlaylistText::analyzeListString(const std::optional<QString> &text, QList<fileInfo> &entries)
{
    if (!text)
        return;
    QString flat = *text;
    flat.remove(QStringLiteral("\r\n"));
    const QStringList fields = flat.split(QLatin1Char(','));
    const qsizetype n = fields.size();
    if (n < 4)
        return;
    // The field after the last comma is never part of a record, nor are trailing fields that do
    // not make up a whole one.
    const qsizetype records = (n - 1) / 3;
    for (qsizetype i = 0; i < records; ++i)
        entries.append(fileInfo::initWithName(fields.at(3 * i), fields.at(3 * i + 1), fields.at(3 * i + 2)));
}
