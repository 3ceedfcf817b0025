#include "platform/documents.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString Documents::location()
{
    QString dir = qEnvironmentVariable("VELTRANE_DOCUMENTS");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.veltrane");
    if (dir.startsWith(QLatin1String("~/")))
        dir = QDir::homePath() + dir.mid(1);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString Documents::path()
{
    const QString dir = location();
    if (!QFileInfo(dir).isDir()) {
        // The folders above it are the person's and get the usual rights; ours is ours alone: it
        // holds their pictures and videos on their way to the device.
        const QFileInfo info(dir);
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}
