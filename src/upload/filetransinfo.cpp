#include "upload/filetransinfo.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"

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
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QStringList parts = getInfoFromPath(path);
        const QString base = parts.value(0);
        // A name without a dot has no extension, which getType refuses like any unknown one.
        const QString extension = parts.size() > 1 ? parts.at(1) : QString();
        const quint8 legal = checkFileNameLegal(base, ListContent);
        const qint64 mediaType = getType(extension);
        if (!legal || mediaType == MediaUnsupported) {
            Log::line(QStringLiteral("文件%1添加失败").arg(i));
            // One text for every reason of refusal; the name shown is the one it would have had.
            utils->showDialogWithType(InfoDialog, QStringLiteral("%1\uFF1A%2.mp4").arg(Localize::text("tip_Repeat"), base));
            continue;
        }
        fileInfoArray.append(fileInfo::initWithName(base + QStringLiteral(".mp4"), mediaType, path));
    }
}

QStringList fileTransInfo::getInfoFromPath(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return name.split(QLatin1Char('.'));
}

qint64 fileTransInfo::getType(const QString &extension)
{
    static const QStringList pictures = {
        QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("JPEG"),
        QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
    };
    static const QStringList videos = {
        QStringLiteral("WMV"), QStringLiteral("MKV"), QStringLiteral("RMVB"), QStringLiteral("GIF"),
        QStringLiteral("MP4"), QStringLiteral("MOV"), QStringLiteral("FLV"),  QStringLiteral("AVI"),
        QStringLiteral("wmv"), QStringLiteral("mkv"), QStringLiteral("rmvb"), QStringLiteral("gif"),
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("flv"),  QStringLiteral("avi"),
    };
    if (pictures.contains(extension))
        return MediaPicture;
    if (videos.contains(extension))
        return MediaVideo;
    Log::line(QStringLiteral("不符合格式的文件"));
    return MediaUnsupported;
}

quint8 fileTransInfo::checkFileNameLegal(const QString &base, const QString &listString)
{
    const QString name = base + QStringLiteral(".mp4");
    // Every record after the first starts with the line end of the one before it, so a name is
    // either field 0 or a field 3k preceded by "\r\n".
    const QString nameAfterLineEnd = QStringLiteral("\r\n") + name;
    const QStringList fields = listString.split(QLatin1Char(','));
    const qsizetype n = fields.size();
    bool onList = false;
    if (n > 2) {
        for (qsizetype k = 0; k < n - 2 && !onList; k += 3)
            onList = fields.at(k) == name || fields.at(k) == nameAfterLineEnd;
    }
    bool hasSpace = false;
    if (base.contains(QLatin1Char(' '))) {
        Log::line(QStringLiteral("文件名包含空格"));
        hasSpace = true;
    }
    return (onList || hasSpace) ? 0 : 1;
}
