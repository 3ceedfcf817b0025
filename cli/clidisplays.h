#pragma once

#include <QList>
#include <QString>

#include <optional>

// A display as --device names it: "ADDRESS", or "ADDRESS:CONTROL-PORT:FILE-PORT" for a display
// whose ports are its own (several simulators on one computer), or "ADDRESS:CONTROL-PORT". A port
// left out is 0: the one --control-port / --file-port give, or the fixed one.
struct CliDisplayPin
{
    QString given; // as written
    QString host;  // as parseDeviceAddress makes it
    quint16 controlPort = 0;
    quint16 filePort = 0;
    QString name; // the name it answered a search with; empty for a pinned address
};

// Nothing with *why when the text is no such display.
std::optional<CliDisplayPin> cliParseDisplay(const QString &text, QString *why);

// The device passwords of --password-file: one line for each display, "NAME-or-ADDRESS PASSWORD",
// blank lines and lines that start with "#" skipped. A file that anybody but its owner may read
// or write is refused, as ssh refuses a private key: a password in it would be everybody's.
struct CliPasswordLine
{
    QString key;
    QString password;
};

// The lines; nothing with *why (which never holds a password) when the file is refused.
std::optional<QList<CliPasswordLine>> cliReadPasswordFile(const QString &path, QString *why);
// The same for the file's text, whatever its rights; `path` is for the messages. Pure.
std::optional<QList<CliPasswordLine>> cliParsePasswordLines(const QByteArray &text, const QString &path, QString *why);

// The password of the first line whose key is the display's name (in any case), its address, its
// address with its control port ("127.0.0.1:40001"), or what --device gave; nothing when none is.
std::optional<QString> cliPasswordFor(const QList<CliPasswordLine> &lines, const CliDisplayPin &display,
                                      quint16 controlPort);
