#include "upload/workfolder.h"

#include "core/utils.h"
#include "platform/documents.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace {

constexpr char kLinkBase[] = "input";
constexpr char kWorkFile[] = "out.mp4";
constexpr char kNextWorkFile[] = "next.mp4";
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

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
    if (!QFileInfo(dir).isDir())
        QDir().mkdir(dir, kOwnerOnly | QFile::ExeOwner);
    return dir;
}

QString WorkFolder::workFile()
{
    return path() + QLatin1Char('/') + QLatin1String(kWorkFile);
}

QString WorkFolder::nextWorkFile()
{
    return path() + QLatin1Char('/') + QLatin1String(kNextWorkFile);
}

QString WorkFolder::unwritableFolder(const QString &file)
{
    const QString dir = path();
    const QString documents = Documents::location();
    if (!QFileInfo(documents).isDir()) {
        Log::line(QStringLiteral("The documents folder %1 cannot be made").arg(documents));
        return documents;
    }
    if (!QFileInfo(dir).isDir()) {
        Log::line(QStringLiteral("The work folder %1 cannot be made").arg(dir));
        // Something that is not a folder may sit where it belongs.
        return QFileInfo::exists(dir) ? dir : documents;
    }
    // A folder that exists may still refuse a file (a read-only file system, rights taken away):
    // the file is written once, empty, and removed again. Never the file on its way to the device
    // while the next one is checked: each check writes the file it is about.
    const QString work = file.isEmpty() ? dir + QLatin1Char('/') + QLatin1String(kWorkFile) : file;
    Utils::shareInstance()->deleteFileWithPath(work);
    QFile test(work);
    if (!test.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        Log::line(QStringLiteral("No file can be written in %1: %2").arg(dir, test.errorString()));
        return dir;
    }
    test.close();
    test.remove();
    return QString();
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
    if (!made) {
        // A copy takes the picked file's rights; it is ours alone like the work file.
        made = QFile::copy(source, link);
        if (made)
            QFile::setPermissions(link, kOwnerOnly);
    }
    if (!made) {
        Log::line(QStringLiteral("No plain-named link to %1 can be made in %2").arg(source, path()));
        return {};
    }
    Log::line(
        QStringLiteral("%1 is read through %2: ffmpeg would take its \"%\" for a frame number").arg(source, link));
    // Named relative to the folder, where ffmpeg runs: the folder's own path may have a "%" too.
    return {QFileInfo(link).fileName(), path()};
}

void WorkFolder::removeOurFiles(const QString &dir)
{
    Utils *utils = Utils::shareInstance();
    utils->deleteFileWithPath(dir + QLatin1Char('/') + QLatin1String(kWorkFile));
    utils->deleteFileWithPath(dir + QLatin1Char('/') + QLatin1String(kNextWorkFile));
    const QStringList links =
        QDir(dir).entryList({QLatin1String(kLinkBase), QLatin1String(kLinkBase) + QStringLiteral(".*")},
                            QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : links)
        utils->deleteFileWithPath(dir + QLatin1Char('/') + name);
    QDir().rmdir(dir);
}

void WorkFolder::remove()
{
    const QString dir = folder();
    if (QFileInfo(dir).isDir())
        removeOurFiles(dir);
}

void WorkFolder::removeLeftovers()
{
#ifdef Q_OS_UNIX
    const QString documents = Documents::location();
    if (!QFileInfo(documents).isDir())
        return;
    static const QRegularExpression named(QStringLiteral("^transcode-([1-9][0-9]{0,8})$"));
    const qint64 own = QCoreApplication::applicationPid();
    // A link is never followed: what it points to is not ours.
    const QStringList folders = QDir(documents).entryList({QStringLiteral("transcode-*")},
                                                          QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QRegularExpressionMatch m = named.match(name);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid == own)
            continue;
        // Only a process that does not exist at all: one of that number that runs another program
        // now may be another run of ours all the same.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QString dir = documents + QLatin1Char('/') + name;
        if (QFileInfo(dir).isSymLink())
            continue;
        removeOurFiles(dir);
        Log::line(
            QFileInfo::exists(dir)
                ? QStringLiteral("The work files left in %1 by an earlier run are removed; the rest stays").arg(dir)
                : QStringLiteral("%1, left by an earlier run, is removed").arg(dir));
    }
#endif
}
