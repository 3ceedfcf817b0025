#pragma once

#include <QString>
#include <QtGlobal>

// What kind of media an entry is. An entry read from a play-list text carries no media type, so it
// is MediaUnsupported.
enum MediaType : qint64 {
    MediaPicture = 400,     // a still picture; transcoded into a 5-second video
    MediaVideo = 401,       // a video (GIF counts as video)
    MediaUnsupported = 403, // an extension we do not take, or an entry of a play-list text
};

// One entry: a row of the device's play-list, a file that the user picked, or the entry that the
// file channel hands back once the device has acknowledged an upload.
class fileInfo
{
public:
    fileInfo() = default;

    // An entry of a play-list: no path, no media type.
    static fileInfo initWithName(const QString &name, const QString &size, const QString &times);
    // A picked file: no size, no play count yet.
    static fileInfo initWithName(const QString &name, qint64 type, const QString &path);

    // The entry's record in the play-list text: "name,size,times," and a line end.
    QString getString() const;

    QString fileName;  // as the device knows it, extension included
    QString fileSize;  // display text, e.g. "12.3M"; null for a picked file
    QString fileTimes; // play count as decimal text; null for a picked file
    QString filePath;  // the picked source file; null for play-list entries
    qint64 fileType = MediaUnsupported;

    bool operator==(const fileInfo &other) const = default;
};
