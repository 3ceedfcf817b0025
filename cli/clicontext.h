#pragma once

#include "cli/clidisplays.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Exit statuses of veltrane-cli; scripts rely on them.
enum CliExit {
    ExitOk = 0,
    ExitRefused = 1,     // the device refused or answered wrongly (a wrong password included)
    ExitUsage = 2,       // a usage error, an index outside the list included
    ExitUnreachable = 3, // the device could not be reached or did not answer in time
    // 128 + N: stopped by signal N, 130 for SIGINT and 143 for SIGTERM (QuitSignals).
};

// The global options and the command's own arguments.
struct CliContext
{
    QString command;
    QStringList args; // after the command name
    QString device;   // --device ADDRESS
    quint16 controlPort = 0;
    quint16 filePort = 0;
    QString name; // --name NAME
    bool nameGiven = false;
    QString password; // --password or VELTRANE_PASSWORD
    bool passwordFromInput = false; // --password -: read from standard input before the command runs
    bool json = false;
    bool search = false; // --search: connect to the first device a search finds
    bool verbose = false;
    // `args` byte for byte, as the system gave them: a file name need not be UTF-8, and Qt's text
    // replaces what is not. Empty when the context was made without a command line.
    QList<QByteArray> rawArgs;

    // Several displays at once (each runs in a child process of its own): every --device, and
    // --all (every display one search finds; a --device then pins the search).
    QList<CliDisplayPin> displays;
    bool all = false;
    quint16 ssdpPort = 0; // --ssdp-port
    // --password-file: the passwords of the displays, each matched by its name or address.
    QList<CliPasswordLine> passwordLines;
    bool passwordFileGiven = false;

    bool fleet() const { return displays.size() > 1 || all; }
};

struct CliCommand
{
    QString name;
    QString usage;   // "play-index N"
    QString summary; // one line
    std::function<int(CliContext &)> run;
    // Runs on several displays at once (--device given more than once, --all).
    bool manyDisplays = false;
    // The command's own options, taken after the command name and handed to it with its arguments.
    QStringList options = {};
};

// Commands register themselves from their own source file (a static CliRegistration).
class CliRegistry
{
public:
    static void add(const CliCommand &command);
    static QList<CliCommand> all(); // in name order
    static const CliCommand *find(const QString &name);
};

struct CliRegistration
{
    explicit CliRegistration(const CliCommand &command) { CliRegistry::add(command); }
};

// "veltrane-cli: MESSAGE" on standard error; returns the code, so `return cliError(ExitUsage, ...)`.
// Once a signal has stopped the run nothing more is printed: what fails then fails because of it.
int cliError(int code, const QString &message);
// One line on standard output.
void cliOut(const QString &line);
// A usage error for the running command: its usage line.
int cliUsage(const CliContext &context);
// A usage error that says what is wrong first: "WHAT (usage: veltrane-cli USAGE)".
int cliUsageError(const CliContext &context, const QString &what);

// Text from outside (names a device, a search answer, a Wi-Fi network or a file gives) made safe for
// one field of plain output: printableText (platform/printabletext.h), which the log's lines go
// through too. JSON output has escapes of its own and takes the text as it is.
QString cliPrintable(const QString &text);
