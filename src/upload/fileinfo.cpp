/*
 * Fills entries from either a play-list row or a picked file, and writes an entry back as one
 * play-list record.
 */
#include "upload/fileinfo.h"

fileInfo fileInfo::initWithName(const QString &name, const QString &size, const QString &times)
{
    fileInfo info;
    info.fileName = name;
    info.fileSize = size;
    info.fileTimes = times;
    info.fileType = MediaUnsupported;
    return info;
}

fileInfo fileInfo::initWithName(const QString &name, qint64 type, const QString &path)
{
    fileInfo info;
    info.fileName = name;
    info.fileType = type;
    info.filePath = path;
    return info;
}

QString fileInfo::getString() const
{
    // Nothing is escaped, so a comma inside a field would read as a separator.
    return fileName + QLatin1Char(',') + fileSize + QLatin1Char(',') + fileTimes + QStringLiteral(",\r\n");
}
