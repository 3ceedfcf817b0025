/*
 * Keeps the commands of veltrane-cli in one table keyed by name, and writes the program's output.
 * Static objects fill the table before main runs, and the usage messages look the running command
 * up in it again. Results go to standard output and errors to standard error, each flushed at
 * once.
 */
#include "cli/clicontext.h"

#include "platform/printabletext.h"
#include "platform/quitsignals.h"

#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {
QMap<QString, CliCommand> &registry()
{
    // Created on first use, because registrations run from static constructors in other source
    // files, whose order is not fixed.
    static QMap<QString, CliCommand> map;
    return map;
}
} // namespace

void CliRegistry::add(const CliCommand &command)
{
    registry().insert(command.name, command);
}

QList<CliCommand> CliRegistry::all()
{
    return registry().values();
}

const CliCommand *CliRegistry::find(const QString &name)
{
    const auto &map = registry();
    auto it = map.constFind(name);
    // The pointer leads into the table itself, so it holds only while that entry stays.
    return it == map.constEnd() ? nullptr : &it.value();
}

int cliError(int code, const QString &message)
{
    if (QuitSignals::received())
        return code;
    std::fprintf(stderr, "veltrane-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return code;
}

void cliOut(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int cliUsage(const CliContext &context)
{
    const CliCommand *command = CliRegistry::find(context.command);
    return cliError(ExitUsage, QStringLiteral("usage: veltrane-cli %1").arg(command ? command->usage : context.command));
}

int cliUsageError(const CliContext &context, const QString &what)
{
    const CliCommand *command = CliRegistry::find(context.command);
    return cliError(
        ExitUsage, QStringLiteral("%1 (usage: veltrane-cli %2)").arg(what, command ? command->usage : context.command));
}

QString cliPrintable(const QString &text)
{
    return printableText(text);
}
