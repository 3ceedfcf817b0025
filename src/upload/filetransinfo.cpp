#include "upload/filetransinfo.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"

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
    // The device keeps one file per name: a second file of the same name would only replace the
    // first, which would then be reported as uploaded all the same.
    QSet<QString> picked;
    for (const fileInfo &e : std::as_const(fileInfoArray))
        picked.insert(e.fileName);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QStringList parts = getInfoFromPath(path);
        const QString base = parts.value(0);
        // A name without a dot has no extension, which getType refuses like any unknown one.
        const QString extension = parts.size() > 1 ? parts.at(1) : QString();
        const QString name = base + QStringLiteral(".mp4");
        quint8 legal = checkFileNameLegal(base, ListContent);
        if (legal && picked.contains(name)) {
            Log::line(QStringLiteral("%1 is picked twice; the second is not added").arg(quoted(name)));
            legal = 0;
        }
        const qint64 mediaType = getType(extension);
        if (!legal || mediaType == MediaUnsupported) {
            Log::line(QStringLiteral("文件%1添加失败").arg(i));
            // One text for every reason of refusal; the name shown is the one it would have had.
            utils->showDialogWithType(InfoDialog,
                                      QStringLiteral("%1\uFF1A%2.mp4").arg(Localize::text("tip_Repeat"), base));
            continue;
        }
        picked.insert(name);
        fileInfoArray.append(fileInfo::initWithName(name, mediaType, path));
    }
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
