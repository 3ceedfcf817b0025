#include "upload/workfolder.h"

#include "core/utils.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr char kLinkBase[] = "input";

// Only letters and digits of the picked file's extension, so that the link's name is plain too;
// ffmpeg tells a picture's format by it.
QString plainSuffix(const QString &source)
{
    const QString suffix = QFileInfo(source).suffix();
    for (const QChar c : suffix) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return QString();
    }
    return suffix;
}

} // namespace

QString WorkFolder::folder()
{
    return Utils::shareInstance()->getDocumentPathWithFileName(
        QStringLiteral("transcode-%1").arg(QCoreApplication::applicationPid()));
}

QString WorkFolder::path()
{
    const QString dir = folder();
    QDir().mkpath(dir);
    return dir;
}

QString WorkFolder::workFile()
{
    return path() + QStringLiteral("/out.mp4");
}

QString WorkFolder::linkPath(const QString &suffix)
{
    return path() + QLatin1Char('/') + QLatin1String(kLinkBase) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

WorkFolder::Input WorkFolder::plainInput(const QString &source)
{
    if (!source.contains(QLatin1Char('%')))
        return {source, QString()};
    const QString suffix = plainSuffix(source);
    const QString link = linkPath(suffix);
    Utils::shareInstance()->deleteFileWithPath(link);
    bool made = false;
#ifndef Q_OS_WIN
    // (A link on Windows is a shell shortcut, which ffmpeg cannot read through.)
    made = QFile::link(source, link);
#endif
    if (!made)
        made = QFile::copy(source, link);
    if (!made) {
        Log::line(QStringLiteral("No plain-named link to %1 can be made in %2").arg(source, path()));
        return {};
    }
    Log::line(
        QStringLiteral("%1 is read through %2: ffmpeg would take its \"%\" for a frame number").arg(source, link));
    // Named relative to the folder, where ffmpeg runs: the folder's own path may have a "%" too.
    return {QFileInfo(link).fileName(), path()};
}

void WorkFolder::remove()
{
    const QString dir = folder();
    if (!QFileInfo(dir).isDir())
        return;
    Utils *utils = Utils::shareInstance();
    utils->deleteFileWithPath(dir + QStringLiteral("/out.mp4"));
    const QStringList links =
        QDir(dir).entryList({QLatin1String(kLinkBase), QLatin1String(kLinkBase) + QStringLiteral(".*")},
                            QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : links)
        utils->deleteFileWithPath(dir + QLatin1Char('/') + name);
    QDir().rmdir(dir);
}
