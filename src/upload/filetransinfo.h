#pragma once

#include "upload/fileinfo.h"
#include "upload/filerefusal.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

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

    // Vets every file (supported extension; a name with something before the extension and without
    // a space, a comma or a control character; not on the list yet, nor picked twice in this job)
    // and appends the accepted ones to fileInfoArray. Each refusal is logged and shown in an
    // information dialog; the dialog is modal, so the next file is looked at once it has been closed.
    void prepareForTransform(const QList<QUrl> &locations);
    void prepareForTransform(const QStringList &paths);

    // The same vetting without a dialog, and also that each file can be read and is not empty:
    // appends the accepted files and returns the refused ones, each with the one reason that
    // applies and, where only its name stands in the way, a sound name (FileRefusal). The log
    // lines are prepareForTransform's, with one more for a file that cannot be read or is empty.
    // Whoever calls it shows the refusals (FileRefusal::text), on the main thread, before the job
    // is handed to the file channel.
    QList<FileRefusal> accept(const QStringList &paths);
    // Adds the file at `path` under the name `newBase` + ".mp4" on the display (the rename a refusal
    // offered, or one the person typed), vetted as accept() vets; the file's type comes from its
    // extension. The refusal when it cannot be added under that name either.
    std::optional<FileRefusal> acceptRenamed(const QString &path, const QString &newBase);
    // Entries of an earlier job (UploadJob::notAdded) again, each under the name it had there,
    // vetted against this job's list text: a Retry. The refused ones are returned.
    QList<FileRefusal> acceptAgain(const QList<fileInfo> &entries);

    // The last path component split at every "."; item 0 is the base name, item 1 the extension.
    static QStringList getInfoFromPath(const QString &path);
    // The media type of an extension (case-sensitive: "Mp4" is not taken).
    static qint64 getType(const QString &extension);
    // The same, without the log line.
    static qint64 mediaTypeOf(const QString &extension);
    // Every extension taken, in the order a file picker offers them: the pictures first.
    static const QStringList &allowedExtensions();
    // Non-zero when `base` + ".mp4" may be used (vetName); logs why not.
    static quint8 checkFileNameLegal(const QString &base, const QString &listString);

    // What stands against `base` + ".mp4" as a name on the device. The play-list text separates its
    // fields with commas and its records with line ends and escapes nothing, so a name with a comma,
    // a carriage return, a line feed or any other control character would corrupt the list. Pure.
    struct NameVetting
    {
        bool onList = false;    // a record of the list text has that name
        bool empty = false;     // nothing before the extension (".mp4")
        bool space = false;     // a space in it
        bool forbidden = false; // a comma or a control character in it ...
        char16_t character = 0; // ... the first one
        bool legal() const { return !onList && !empty && !space && !forbidden; }
    };
    static NameVetting vetName(const QString &base, const QString &listString);
    // "a comma", "a line feed", "the control character U+0007", for the log.
    static QString describeCharacter(char16_t c);

    qint64 count = 0; // never maintained; the number of files is fileInfoArray.size()
    QList<fileInfo> fileInfoArray;
    qint64 type = 0;
    QString ListContent;
    // False: the conversion cache is neither read nor written for this job's files (--no-cache).
    bool useCache = true;

private:
    enum class FileCheck { Skip, Readable, NotReadable, Empty };
    static FileCheck checkFile(const QString &path);
    // `onRefused` hears each refusal as it is made, before the next file is looked at.
    QList<FileRefusal> vet(const QStringList &paths, bool checkFiles,
                           const std::function<void(const FileRefusal &)> &onRefused = {});
    // The display's names of the files of this job so far.
    QSet<QString> pickedNames() const;
};
