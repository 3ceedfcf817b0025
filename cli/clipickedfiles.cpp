#include "cli/clipickedfiles.h"

#include "cli/clicontext.h"
#include "platform/printabletext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when Qt's text for the bytes names the same file: Qt hands the system back exactly them.
bool qtCanName(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QByteArray currentFolder()
{
    // Bounded: a path longer than 64 KiB is not looked for.
    for (size_t size = 4096; size <= 65536; size *= 2) {
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        if (::getcwd(buffer.data(), size))
            return QByteArray(buffer.constData());
        if (errno != ERANGE)
            break;
    }
    return QByteArray();
}

int refuse(const QString &shown, const QString &why)
{
    return cliError(ExitRefused, QStringLiteral("%1: %2").arg(shown, why));
}

} // namespace

CliPickedFiles::CliPickedFiles() = default;

CliPickedFiles::~CliPickedFiles() = default;

QString CliPickedFiles::take(const QByteArray &given)
{
    const QString shown = printableBytes(given);
    static const QString missing = QStringLiteral("no such file, or it cannot be read");
    const QByteArray folder = given.startsWith('/') ? QByteArray() : currentFolder();
    const QByteArray absolute = folder.isEmpty() ? given : folder + '/' + given;
    if (qtCanName(absolute)) {
        const QFileInfo file(QFile::decodeName(absolute));
        if (!file.isFile() || !file.isReadable()) {
            refuse(shown, missing);
            return QString();
        }
        return file.absoluteFilePath();
    }
    struct stat st = {};
    if (::stat(absolute.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(absolute.constData(), R_OK) != 0) {
        refuse(shown, missing);
        return QString();
    }
    const QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
    if (!qtCanName(name)) {
        refuse(shown, QStringLiteral("its name is not UTF-8, and the device takes a file under its name in UTF-8 "
                                     "only: rename the file to upload it"));
        return QString();
    }
    if (!absolute.startsWith('/')) {
        // A link must name the file from anywhere; without the current folder's name it cannot.
        refuse(shown, QStringLiteral("its folder's name is not UTF-8, and the current folder cannot be read"));
        return QString();
    }
    return link(absolute, name, shown);
}

QString CliPickedFiles::link(const QByteArray &absolute, const QByteArray &name, const QString &shown)
{
    if (!m_links) {
        // QTemporaryDir makes its folder for the owner alone.
        m_links = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/veltrane-cli-XXXXXX"));
        if (!m_links->isValid()) {
            m_links.reset();
            refuse(shown, QStringLiteral("its folder's name is not UTF-8, and no link to the file can be made in %1")
                              .arg(cliPrintable(QDir::tempPath())));
            return QString();
        }
    }
    // A folder of its own for each link: two files of the same name keep apart (the job then refuses
    // the second, as it refuses every name picked twice).
    const QString folder = m_links->filePath(QString::number(++m_linked));
    const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
    if (!QDir().mkdir(folder) || ::symlink(absolute.constData(), QFile::encodeName(path).constData()) != 0) {
        refuse(shown, QStringLiteral("its folder's name is not UTF-8, and no link to the file can be made in %1")
                          .arg(cliPrintable(m_links->path())));
        return QString();
    }
    return path;
}
