#include "cli/clicontext.h"

#include "platform/quitsignals.h"

#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {
QMap<QString, CliCommand> &registry()
{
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
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u >= 0x80 && u <= 0x9f)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
