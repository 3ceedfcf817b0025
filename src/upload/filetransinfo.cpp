#include "upload/filetransinfo.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// A name for the log, in quotes. Its control characters are escaped by the log itself, as in every
// other line that carries text from outside.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

fileTransInfo::fileTransInfo(qint64 type, const QString &listString) : type(type), ListContent(listString) {}

fileTransInfo fileTransInfo::initWithType(qint64 type, const QString &listString)
{
    return fileTransInfo(type, listString);
}

void fileTransInfo::prepareForTransform(const QList<QUrl> &locations)
{
    QStringList paths;
    paths.reserve(locations.size());
    for (const QUrl &url : locations)
        paths.append(url.toLocalFile());
    prepareForTransform(paths);
}

void fileTransInfo::prepareForTransform(const QStringList &paths)
{
    Utils *utils = Utils::shareInstance();
    // One text for every reason of refusal; the name shown is the one it would have had. The
    // dialog is modal: the next file is looked at once it has been closed.
    vet(paths, /*checkFiles=*/false, [utils](const FileRefusal &refused) {
        utils->showDialogWithType(InfoDialog,
                                  QStringLiteral("%1\uFF1A%2").arg(Localize::text("tip_Repeat"), refused.deviceName));
    });
}

QList<FileRefusal> fileTransInfo::accept(const QStringList &paths)
{
    return vet(paths, /*checkFiles=*/true);
}

QSet<QString> fileTransInfo::pickedNames() const
{
    QSet<QString> picked;
    for (const fileInfo &e : fileInfoArray)
        picked.insert(e.fileName);
    return picked;
}

fileTransInfo::FileCheck fileTransInfo::checkFile(const QString &path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return FileCheck::NotReadable;
    return file.size() == 0 ? FileCheck::Empty : FileCheck::Readable;
}

QList<FileRefusal> fileTransInfo::vet(const QStringList &paths, bool checkFiles,
                                      const std::function<void(const FileRefusal &)> &onRefused)
{
    QList<FileRefusal> refusals;
    // The device keeps one file per name: a second file of the same name would only replace the
    // first, which would then be reported as uploaded all the same.
    QSet<QString> picked = pickedNames();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QStringList parts = getInfoFromPath(path);
        const QString base = parts.value(0);
        // A name without a dot has no extension, which getType refuses like any unknown one.
        const QString extension = parts.size() > 1 ? parts.at(1) : QString();
        const QString name = base + QStringLiteral(".mp4");
        quint8 legal = checkFileNameLegal(base, ListContent);
        bool twice = false;
        if (legal && picked.contains(name)) {
            Log::line(QStringLiteral("%1 is picked twice; the second is not added").arg(quoted(name)));
            legal = 0;
            twice = true;
        }
        const qint64 mediaType = getType(extension);
        const FileCheck file = checkFiles ? checkFile(path) : FileCheck::Skip;
        if (file == FileCheck::NotReadable)
            Log::line(QStringLiteral("%1 cannot be read").arg(quoted(path)));
        else if (file == FileCheck::Empty)
            Log::line(QStringLiteral("%1 is empty").arg(quoted(path)));
        const bool fileOk = file == FileCheck::Skip || file == FileCheck::Readable;
        if (legal && mediaType != MediaUnsupported && fileOk) {
            picked.insert(name);
            fileInfoArray.append(fileInfo::initWithName(name, mediaType, path));
            continue;
        }
        Log::line(QStringLiteral("文件%1添加失败").arg(i));

        FileRefusal r;
        r.path = path;
        r.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        r.deviceName = name;
        // "holiday.2024.mp4": the name is cut at its first dot, and what follows is taken for the
        // extension; the last one is the file's real type.
        const bool dotBeforeExtension =
            mediaType == MediaUnsupported && parts.size() > 2 && mediaTypeOf(parts.constLast()) != MediaUnsupported;
        const NameVetting v = vetName(base, ListContent);
        using R = FileRefusal::Reason;
        if (file == FileCheck::NotReadable)
            r.reason = R::NotReadable;
        else if (mediaType == MediaUnsupported && !dotBeforeExtension)
            r.reason = R::TypeNotAccepted;
        else if (file == FileCheck::Empty)
            r.reason = R::Empty;
        else if (v.empty)
            r.reason = R::NoName;
        else if (v.forbidden)
            r.reason = R::Character;
        else if (dotBeforeExtension)
            r.reason = R::Dot;
        else if (v.space)
            r.reason = R::Space;
        else if (v.onList)
            r.reason = R::OnDevice;
        else
            r.reason = twice ? R::PickedTwice : R::TypeNotAccepted;
        r.character = v.character;
        if (r.reason == R::TypeNotAccepted)
            r.extension = parts.size() > 1 ? parts.constLast() : QString();
        if (r.reason >= R::Character) {
            // The whole name before the file's own extension, dots and all.
            const QString stem =
                dotBeforeExtension ? QStringList(parts.mid(0, parts.size() - 1)).join(QLatin1Char('.')) : base;
            r.proposedBase = FileRefusal::proposeBase(stem, ListContent, picked);
        }
        refusals << r;
        if (onRefused)
            onRefused(r);
    }
    return refusals;
}

std::optional<FileRefusal> fileTransInfo::acceptRenamed(const QString &path, const QString &newBase)
{
    const QStringList parts = getInfoFromPath(path);
    qint64 mediaType = mediaTypeOf(parts.value(1));
    // A name that had a dot before its extension is renamed for the sake of its real one.
    if (mediaType == MediaUnsupported && parts.size() > 2)
        mediaType = mediaTypeOf(parts.constLast());
    FileRefusal r;
    r.path = path;
    r.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    r.deviceName = newBase + QStringLiteral(".mp4");
    const QSet<QString> picked = pickedNames();
    NameVetting v = vetName(newBase, ListContent);
    // A name typed by the person may hold what a file's own name never does: a folder separator,
    // which the display would take for a folder of its storage.
    if (!v.forbidden) {
        const qsizetype slash = newBase.indexOf(QRegularExpression(QStringLiteral("[/\\\\]")));
        if (slash >= 0) {
            v.forbidden = true;
            v.character = newBase.at(slash).unicode();
        }
    }
    const FileCheck file = checkFile(path);
    using R = FileRefusal::Reason;
    if (file == FileCheck::NotReadable)
        r.reason = R::NotReadable;
    else if (mediaType == MediaUnsupported)
        r.reason = R::TypeNotAccepted;
    else if (file == FileCheck::Empty)
        r.reason = R::Empty;
    else if (v.empty)
        r.reason = R::NoName;
    else if (v.forbidden)
        r.reason = R::Character;
    else if (v.space)
        r.reason = R::Space;
    else if (v.onList)
        r.reason = R::OnDevice;
    else if (picked.contains(r.deviceName))
        r.reason = R::PickedTwice;
    else {
        Log::line(QStringLiteral("%1 is added as %2").arg(quoted(path), quoted(r.deviceName)));
        fileInfoArray.append(fileInfo::initWithName(r.deviceName, mediaType, path));
        return std::nullopt;
    }
    Log::line(QStringLiteral("%1 is not added as %2").arg(quoted(path), quoted(r.deviceName)));
    r.character = v.character;
    if (r.reason == R::TypeNotAccepted)
        r.extension = parts.size() > 1 ? parts.constLast() : QString();
    if (r.reason >= R::Character)
        r.proposedBase = FileRefusal::proposeBase(newBase, ListContent, picked);
    return r;
}

QList<FileRefusal> fileTransInfo::acceptAgain(const QList<fileInfo> &entries)
{
    QList<FileRefusal> refusals;
    for (const fileInfo &entry : entries) {
        QString base = entry.fileName;
        if (base.endsWith(QLatin1String(".mp4")))
            base.chop(4);
        if (std::optional<FileRefusal> refused = acceptRenamed(entry.filePath, base))
            refusals << *refused;
    }
    return refusals;
}

QStringList fileTransInfo::getInfoFromPath(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return name.split(QLatin1Char('.'));
}

qint64 fileTransInfo::getType(const QString &extension)
{
    const qint64 type = mediaTypeOf(extension);
    if (type == MediaUnsupported)
        Log::line(QStringLiteral("不符合格式的文件"));
    return type;
}

namespace {
// The first of the allowed extensions are the pictures'.
constexpr qsizetype kPictureExtensions = 8;
} // namespace

const QStringList &fileTransInfo::allowedExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("BMP"),  QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("JPEG"),
        QStringLiteral("bmp"),  QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("AVI"),  QStringLiteral("avi"), QStringLiteral("WMV"), QStringLiteral("MKV"),
        QStringLiteral("RMVB"), QStringLiteral("GIF"), QStringLiteral("MP4"), QStringLiteral("MOV"),
        QStringLiteral("FLV"),  QStringLiteral("wmv"), QStringLiteral("mkv"), QStringLiteral("rmvb"),
        QStringLiteral("gif"),  QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("flv")};
    return extensions;
}

qint64 fileTransInfo::mediaTypeOf(const QString &extension)
{
    const qsizetype at = allowedExtensions().indexOf(extension);
    if (at < 0)
        return MediaUnsupported;
    return at < kPictureExtensions ? MediaPicture : MediaVideo;
}

quint8 fileTransInfo::checkFileNameLegal(const QString &base, const QString &listString)
{
    const NameVetting v = vetName(base, listString);
    if (v.space)
        Log::line(QStringLiteral("文件名包含空格"));
    if (v.forbidden)
        Log::line(QStringLiteral("The file name %1 has %2, which the play-list cannot carry")
                      .arg(quoted(base), describeCharacter(v.character)));
    if (v.empty)
        Log::line(QStringLiteral("The file name has nothing before its extension"));
    return v.legal() ? 1 : 0;
}

fileTransInfo::NameVetting fileTransInfo::vetName(const QString &base, const QString &listString)
{
    NameVetting v;
    const QString name = base + QStringLiteral(".mp4");
    // Every record after the first starts with the line end of the one before it, so a name is
    // either field 0 or a field 3k preceded by "\r\n".
    const QString nameAfterLineEnd = QStringLiteral("\r\n") + name;
    const QStringList fields = listString.split(QLatin1Char(','));
    const qsizetype n = fields.size();
    if (n > 2) {
        for (qsizetype k = 0; k < n - 2 && !v.onList; k += 3)
            v.onList = fields.at(k) == name || fields.at(k) == nameAfterLineEnd;
    }
    v.empty = base.isEmpty();
    v.space = base.contains(QLatin1Char(' '));
    for (const QChar c : base) {
        if (c == QLatin1Char(',') || c.category() == QChar::Other_Control) {
            v.forbidden = true;
            v.character = c.unicode();
            break;
        }
    }
    return v;
}

QString fileTransInfo::describeCharacter(char16_t c)
{
    switch (c) {
    case u',':
        return QStringLiteral("a comma");
    case u'\r':
        return QStringLiteral("a carriage return");
    case u'\n':
        return QStringLiteral("a line feed");
    default:
        return QStringLiteral("the control character U+%1")
            .arg(QString::number(quint16(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
}
