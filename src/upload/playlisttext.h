#pragma once

#include "upload/fileinfo.h"

#include <QList>
#include <QString>

#include <optional>

// The play-list text: one record "name,size,times," plus carriage return and line feed per entry,
// in play order, UTF-8, nothing else (an empty list is the empty text). The play-list screen keeps
// its entries in a list of fileInfo and goes through these two to and from the text.
class PlaylistText
{
public:
    // The text of the entries, in order.
    static QString getListString(const QList<fileInfo> &entries);
    // Appends one entry per whole record of the text. An absent text (bytes that were not UTF-8)
    // adds nothing. Fields are taken exactly as they stand; a lone CR or LF stays in its field.
    static void analyzeListString(const std::optional<QString> &text, QList<fileInfo> &entries);
};
