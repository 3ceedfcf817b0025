#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

// The files an upload names, taken from the bytes given on the command line. Qt reads arguments
// and file names as UTF-8 and replaces whatever is not, so a name that is not UTF-8 could neither
// be found nor opened under the text Qt makes of it. A file in a folder whose name is not UTF-8 is
// reached through a link with the file's own name in a private folder of this run; a file whose
// own name is not UTF-8 is refused, since the device would get a name other than its own.
class CliPickedFiles
{
public:
    CliPickedFiles();
    ~CliPickedFiles();
    CliPickedFiles(const CliPickedFiles &) = delete;
    CliPickedFiles &operator=(const CliPickedFiles &) = delete;

    // A path to the file that the upload can use, or an empty string once the refusal is printed.
    QString take(const QByteArray &given);

private:
    QString link(const QByteArray &absolute, const QByteArray &name, const QString &shown);

    std::unique_ptr<QTemporaryDir> m_links; // made when first needed, removed with this object
    int m_linked = 0;
};
