#pragma once

#include <QList>
#include <QString>

// One entry of the device's play-list as the list text gives it.
struct CliListEntry
{
    QString name;
    QString size;
    QString times;
};

// Reads the play-list text as the play-list screen does: every CR LF pair removed, split at ",",
// whole records of three fields; the field after the last comma is never used.
QList<CliListEntry> cliParsePlaylist(const QString &text);
