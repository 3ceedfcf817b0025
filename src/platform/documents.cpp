#include "platform/documents.h"

#include <QDir>
#include <QStandardPaths>

QString Documents::path()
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
    QDir().mkpath(dir);
    return dir;
}
