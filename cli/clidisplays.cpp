/*
 * Turns the text of --device into a pinned display, reads the password file and picks the password
 * for a display. A password file goes through the checks on its kind, rights and size first, then
 * its text is parsed line by line into key and password pairs. Both parsers are all or nothing:
 * the first fault fills *why and no partial result comes back. The lookup then works on the parsed
 * lines alone.
 */
#include "cli/clidisplays.h"

#include "control/devicelimits.h"
#include "core/deviceaddress.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace {

// A password file is a line for each display of a site.
constexpr qint64 kMaxPasswordFileBytes = 1024 * 1024;

} // namespace

std::optional<CliDisplayPin> cliParseDisplay(const QString &text, QString *why)
{
    CliDisplayPin pin;
    pin.given = text;
    // An IPv4 address or a host name holds no ":", so the ports are what follows the first one.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 3) {
        *why = QStringLiteral("%1 is not ADDRESS, ADDRESS:CONTROL-PORT or ADDRESS:CONTROL-PORT:FILE-PORT").arg(text);
        return std::nullopt;
    }
    const std::optional<QString> host = parseDeviceAddress(parts.at(0), why);
    if (!host)
        return std::nullopt;
    pin.host = *host;
    // A port that was left out is not parsed and stays 0.
    if (parts.size() > 1 && !parsePort(parts.at(1), &pin.controlPort)) {
        *why = QStringLiteral("%1 is not a control port number").arg(parts.at(1));
        return std::nullopt;
    }
    if (parts.size() > 2 && !parsePort(parts.at(2), &pin.filePort)) {
        *why = QStringLiteral("%1 is not a file port number").arg(parts.at(2));
        return std::nullopt;
    }
    return pin;
}

std::optional<QList<CliPasswordLine>> cliReadPasswordFile(const QString &path, QString *why)
{
    struct stat st = {};
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links, so the kind, rights and size checked are those of the target.
    // Asking for a regular file keeps out directories and also pipes, which could block the open.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 is no file that can be read").arg(path);
        return std::nullopt;
    }
    // Any single bit for group or others is enough: 0640 is refused, 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *why = QStringLiteral("%1 may be read or written by others (mode %2): its passwords would be theirs; "
                              "chmod 600 it")
                   .arg(path)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    QFile file(path);
    // The size is compared before reading, so that a huge file is not loaded into memory; exactly
    // 1 MiB still passes.
    if (st.st_size > kMaxPasswordFileBytes || !file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1 cannot be read as a password file").arg(path);
        return std::nullopt;
    }
    return cliParsePasswordLines(file.readAll(), path, why);
}

std::optional<QList<CliPasswordLine>> cliParsePasswordLines(const QByteArray &bytes, const QString &path, QString *why)
{
    QList<CliPasswordLine> lines;
    const QStringList text = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString line = text.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The key ends at the first white space; the password is the rest, without white space around it.
        qsizetype gap = 0;
        while (gap < trimmed.size() && !trimmed.at(gap).isSpace())
            ++gap;
        qsizetype start = gap;
        while (start < trimmed.size() && trimmed.at(start).isSpace())
            ++start;
        // With "lobby   abc def" gap is 5 and start is 8: the key is "lobby" and the password "abc
        // def". A password may therefore hold spaces, but a key cannot.
        CliPasswordLine entry{trimmed.left(gap), trimmed.mid(start)};
        // A line with a key alone ends here, as start has run to the end of the text. The number
        // in the message counts from 1 and includes blank and comment lines, as an editor does.
        if (entry.password.isEmpty()) {
            *why = QStringLiteral("%1:%2: a display's name or address, then its password").arg(path).arg(i + 1);
            return std::nullopt;
        }
        if (!DeviceLimits::isDevicePasswordText(entry.password)) {
            // Not even the key is shown: a line written the wrong way round has its password first.
            *why = QStringLiteral("%1:%2: the password has %3 characters, a device password has %4")
                       .arg(path)
                       .arg(i + 1)
                       .arg(entry.password.size())
                       .arg(DeviceLimits::kDevicePasswordLength);
            return std::nullopt;
        }
        lines.append(entry);
    }
    return lines;
}

std::optional<QString> cliPasswordFor(const QList<CliPasswordLine> &lines, const CliDisplayPin &display,
                                      quint16 controlPort)
{
    const QString endpoint = QStringLiteral("%1:%2").arg(display.host).arg(controlPort);
    // The order of the lines decides, not the kind of match: an address line above a name line
    // wins. Only the name is compared without regard to case.
    for (const CliPasswordLine &line : lines) {
        const bool named = !display.name.isEmpty() && line.key.compare(display.name, Qt::CaseInsensitive) == 0;
        if (named || line.key == display.host || line.key == endpoint || line.key == display.given)
            return line.password;
    }
    return std::nullopt;
}
