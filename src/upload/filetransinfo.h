#pragma once

#include "upload/fileinfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// One upload job: the files the user picked in one go, vetted and turned into entries in the
// order they were picked. The job is built on the main thread, handed to the file channel, and not
// changed after prepareForTransform has returned.
class fileTransInfo
{
public:
    fileTransInfo() = default;
    // `listString` is the play-list text current when the job is made; it is only used to refuse
    // names that are already on the device.
    fileTransInfo(qint64 type, const QString &listString);
    static fileTransInfo initWithType(qint64 type, const QString &listString);

    // Vets every file (supported extension, no space in the name, not on the list yet) and appends
    // the accepted ones to fileInfoArray. Each refusal is logged and shown in an information dialog;
    // the dialog is modal, so the next file is looked at once it has been closed.
    void prepareForTransform(const QList<QUrl> &locations);
    void prepareForTransform(const QStringList &paths);

    // The last path component split at every "."; item 0 is the base name, item 1 the extension.
    static QStringList getInfoFromPath(const QString &path);
    // The media type of an extension (case-sensitive: "Mp4" is not taken).
    static qint64 getType(const QString &extension);
    // Non-zero when `base` + ".mp4" may be used: no space in it and not a name of `listString`.
    static quint8 checkFileNameLegal(const QString &base, const QString &listString);

    qint64 count = 0; // never maintained; the number of files is fileInfoArray.size()
    QList<fileInfo> fileInfoArray;
    qint64 type = 0;
    QString ListContent;
};
