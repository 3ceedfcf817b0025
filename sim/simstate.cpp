/*
 * Writes the play-list as comma-separated text and reads it back, in triples of name, size and
 * times.
 */
#include "sim/simstate.h"

QByteArray SimState::playlistText() const
{
    QByteArray out;
    for (const SimEntry &e : playlist)
        out += (e.name + QLatin1Char(',') + e.size + QLatin1Char(',') + e.times + QStringLiteral(",\r\n")).toUtf8();
    return out;
}

void SimState::setPlaylistText(const QByteArray &text)
{
    QString s = QString::fromUtf8(text);
    // Line ends go first: "a,1,2,\r\nb,3,4,\r\n" then splits into 7 fields, the last empty, giving
    // (7 - 1) / 3 = 2 records.
    s.remove(QStringLiteral("\r\n"));
    const QStringList fields = s.split(QLatin1Char(','));
    playlist.clear();
    // The field after the last comma is never a record of its own.
    const qsizetype records = fields.size() >= 4 ? (fields.size() - 1) / 3 : 0;
    for (qsizetype r = 0; r < records; ++r)
        playlist.append({fields.at(3 * r), fields.at(3 * r + 1), fields.at(3 * r + 2)});
}
