// veltrane-cli: the controller for scripts, on the same clients as the application.
#include "cli/clicontext.h"
#include "cli/clifleet.h"
#include "cli/clisecret.h"
#include "platform/quitsignals.h"
#include "cli/consoledialogpresenter.h"
#include "core/deviceaddress.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "upload/filesocket.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <cstdio>

namespace {

// Writes the whole help to standard output: the fixed text, then an entry for each registered
// command, so a command in the registry shows up without a change here. The caller picks the exit
// status: success for --help, a usage error when no command was given.
void printHelp()
{
    QString text = QStringLiteral(
        "usage: veltrane-cli [options] COMMAND [ARGS]\n\n"
        "options:\n"
        "  --device ADDRESS     reach the device at ADDRESS: an IPv4 address, four numbers in decimal\n"
        "                       such as 192.168.2.1, or a host name. ADDRESS:CONTROL-PORT:FILE-PORT\n"
        "                       gives the display ports of its own. Given more than once, the command\n"
        "                       runs on every display named, all at once\n"
        "  --control-port N     control channel port (default 8000)\n"
        "  --file-port N        file channel port (default 8002)\n"
        "  --ssdp-port N        with --device: the port at which that device answers a search (default\n"
        "                       1900); discover then asks that device alone\n"
        "  --name NAME          device name that selects the model (default: the current Wi-Fi network's name)\n"
        "  --password PASSWORD  device password of a shared network; - reads it from standard input,\n"
        "                       without echo on a terminal. Prefer - or the environment variable\n"
        "                       VELTRANE_PASSWORD: every user of the computer can read the arguments\n"
        "                       of a running program in the process list\n"
        "  --password-file FILE\n"
        "                       the device passwords of the displays, one line each: NAME-or-ADDRESS\n"
        "                       PASSWORD; refused when anybody but its owner may read it\n"
        "  --search             connect to the first device that a search finds\n"
        "  --all                run the command on every display that one search finds, all at once\n"
        "  --json               print JSON\n"
        "  --verbose            trace every event on standard error\n"
        "  --help               show this help and exit\n"
        "  --version            show the version and exit\n\n"
        "commands:\n");
    // The two-argument arg() puts in both texts in one pass, so a percent sign followed by a digit
    // in a command's usage is not taken for the place of its summary.
    for (const CliCommand &c : CliRegistry::all())
        text += QStringLiteral("  %1\n      %2\n").arg(c.usage, c.summary);
    text += QStringLiteral(
        "\nseveral displays (--device more than once, --all): sync, upload, status, power, play, pause and\n"
        "the settings commands run on each display in a process of its own, at most %1 at once; one line\n"
        "of progress for each display on standard error, then what each printed, prefixed with the\n"
        "display, and a table: display, result, files sent, time. The exit status is the highest of\n"
        "theirs.\n").arg(kFleetAtOnce);
    text += QStringLiteral(
        "\nexit status:\n"
        "  0 success, 1 the device refused or answered wrongly, 2 a usage error,\n"
        "  3 the device could not be reached or did not answer in time,\n"
        "  130 or 143 stopped by SIGINT or SIGTERM\n");
    std::printf("%s", text.toUtf8().constData());
}

// The way out after a signal; cliError is silent by then.
int stopped()
{
    std::fprintf(stderr, "veltrane-cli: stopped by %s\n", QuitSignals::name(QuitSignals::received()));
    std::fflush(stderr);
    return QuitSignals::exitStatus();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltrane-cli"));
    Log::init(QStringLiteral("veltrane-cli"));
    Localize::install(QLocale());

    CliContext ctx;
    // The environment's password is a starting value: --password replaces it below, and - clears
    // it until the input is read. As it does not set passwordOption, it can stand beside
    // --password-file, which --password cannot.
    ctx.password = qEnvironmentVariable("VELTRANE_PASSWORD");
    quint16 ssdpPort = 0;
    bool passwordOption = false;
    QStringList positional;
    QList<QByteArray> positionalBytes;
    const QStringList args = QCoreApplication::arguments().mid(1);
    // argv as it is now: QCoreApplication::arguments() is made from it, one text per entry.
    QList<QByteArray> argBytes;
    for (int i = 1; i < argc; ++i)
        argBytes << QByteArray(argv[i]);
    // Texts and bytes are paired by index, so lists of different length cannot be used together.
    // With argBytes empty, ctx.rawArgs is not filled, and upload encodes the text of each path
    // instead.
    if (argBytes.size() != args.size())
        argBytes.clear();
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // An option of the command's own, after the command's name, is one of its arguments.
        const CliCommand *named = positional.isEmpty() ? nullptr : CliRegistry::find(positional.first());
        // Only the part before the first = is compared, so --opt=5 matches a command's option
        // --opt. Before the command's name, named is null and the same word is read as one of the
        // tool's own options.
        const bool commandOption = named && named->options.contains(a.section(QLatin1Char('='), 0, 0));
        // A single dash does not make an option, so in set-times 3 -1 the -1 reaches the command
        // as its play count. Text and bytes are appended together, which keeps both lists in step.
        if (optionsDone || !a.startsWith(QLatin1String("--")) || commandOption) {
            positional << a;
            if (!argBytes.isEmpty())
                positionalBytes << argBytes.at(i);
            continue;
        }
        // The first -- is dropped and what follows it is positional, so that a file whose name
        // begins with two dashes can be given.
        if (a == QLatin1String("--")) {
            optionsDone = true;
            continue;
        }
        QString key = a;
        QString value;
        bool hasValue = false;
        // The split is at the first =, so --password=a=b gives a=b. hasValue, not an empty value,
        // tells whether one was written: --name= gives an empty name and does not swallow the next
        // argument.
        if (const qsizetype eq = a.indexOf(QLatin1Char('=')); eq > 0) {
            key = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        static const QStringList withValue = {QStringLiteral("--device"), QStringLiteral("--control-port"),
                                              QStringLiteral("--file-port"), QStringLiteral("--ssdp-port"),
                                              QStringLiteral("--name"), QStringLiteral("--password"),
                                              QStringLiteral("--password-file")};
        // The next argument is taken as it stands, even if it begins with dashes, and ++i keeps
        // the loop from reading it again as an option.
        if (withValue.contains(key) && !hasValue) {
            if (i + 1 >= args.size())
                return cliError(ExitUsage, QStringLiteral("%1 needs a value").arg(key));
            value = args.at(++i);
        }
        if (key == QLatin1String("--device")) {
            QString why;
            const std::optional<CliDisplayPin> display = cliParseDisplay(value, &why);
            if (!display)
                return cliError(ExitUsage, QStringLiteral("--device: %1").arg(why));
            ctx.displays << *display;
        } else if (key == QLatin1String("--password-file")) {
            QString why;
            const std::optional<QList<CliPasswordLine>> lines = cliReadPasswordFile(value, &why);
            if (!lines)
                return cliError(ExitUsage, QStringLiteral("--password-file: %1").arg(why));
            ctx.passwordLines = *lines;
            ctx.passwordFileGiven = true;
        } else if (key == QLatin1String("--all")) {
            ctx.all = true;
        } else if (key == QLatin1String("--control-port")) {
            if (!parsePort(value, &ctx.controlPort))
                return cliError(ExitUsage, QStringLiteral("--control-port wants a port number, not %1").arg(value));
        } else if (key == QLatin1String("--file-port")) {
            if (!parsePort(value, &ctx.filePort))
                return cliError(ExitUsage, QStringLiteral("--file-port wants a port number, not %1").arg(value));
        } else if (key == QLatin1String("--ssdp-port")) {
            if (!parsePort(value, &ssdpPort))
                return cliError(ExitUsage, QStringLiteral("--ssdp-port wants a port number, not %1").arg(value));
        } else if (key == QLatin1String("--name")) {
            ctx.name = value;
            ctx.nameGiven = true;
        } else if (key == QLatin1String("--password")) {
            passwordOption = true;
            // A - only marks the password as still to be read: the prompt waits until the rest of
            // the command line has been checked. The empty text stored here drops a password taken
            // from the environment.
            ctx.passwordFromInput = value == QLatin1String("-");
            ctx.password = ctx.passwordFromInput ? QString() : value;
        } else if (key == QLatin1String("--json")) {
            ctx.json = true;
        } else if (key == QLatin1String("--search")) {
            ctx.search = true;
        } else if (key == QLatin1String("--verbose")) {
            ctx.verbose = true;
        } else if (key == QLatin1String("--help")) {
            printHelp();
            return ExitOk;
        } else if (key == QLatin1String("--version")) {
            std::printf("veltrane-cli %s\n", VELTRANE_VERSION);
            return ExitOk;
        } else {
            return cliError(ExitUsage, QStringLiteral("unknown option %1 (see --help)").arg(a));
        }
    }
    // One display alone, or the one that pins the search of --all, becomes the run's device. With
    // several displays ctx.device is not filled here, and the --ssdp-port check further down
    // relies on that.
    if (ctx.displays.size() == 1 || (ctx.all && !ctx.displays.isEmpty())) {
        const CliDisplayPin &pin = ctx.displays.first();
        ctx.device = pin.host;
        // A port of 0 counts as not given. Two sources for one port are refused even when they
        // agree: an address ending in :8000:8002 together with --control-port 8000 stops here.
        if ((pin.controlPort && ctx.controlPort) || (pin.filePort && ctx.filePort))
            return cliError(ExitUsage, QStringLiteral("--device %1 gives the ports already").arg(pin.given));
        if (pin.controlPort)
            ctx.controlPort = pin.controlPort;
        if (pin.filePort)
            ctx.filePort = pin.filePort;
    }
    if (ctx.all && (ctx.displays.size() > 1 || ctx.search || ctx.nameGiven))
        return cliError(ExitUsage, QStringLiteral("--all finds the displays itself: leave out --search and --name, "
                                                  "and give --device once at most, to pin the search"));
    if (ctx.displays.size() > 1 && ctx.search)
        return cliError(ExitUsage, QStringLiteral("--search finds one device; leave it out with several --device"));
    if (ctx.passwordFileGiven && passwordOption)
        return cliError(ExitUsage, QStringLiteral("give the device password by --password or by --password-file, "
                                                  "not both"));
    // ctx.device is filled from a single pinned display only, so the check that follows also
    // refuses --ssdp-port with several --device.
    ctx.ssdpPort = ssdpPort;
    // Without a pin a search goes to the group, where every device listens on 1900.
    if (ssdpPort && ctx.device.isEmpty())
        return cliError(ExitUsage, QStringLiteral("--ssdp-port is the search port of the device that --device names"));
    if (positional.isEmpty()) {
        printHelp();
        return ExitUsage;
    }
    ctx.command = positional.takeFirst();
    ctx.args = positional;
    // The command's name leaves both lists, so that ctx.args.at(i) and ctx.rawArgs.at(i) are the
    // same argument; upload depends on this to reach files by the exact bytes of their names.
    if (!positionalBytes.isEmpty()) {
        positionalBytes.removeFirst();
        ctx.rawArgs = positionalBytes;
    }
    const CliCommand *command = CliRegistry::find(ctx.command);
    if (!command)
        return cliError(ExitUsage, QStringLiteral("unknown command %1 (see --help)").arg(ctx.command));
    if (ctx.fleet() && !command->manyDisplays)
        return cliError(ExitUsage, QStringLiteral("%1 runs on one display at a time: give one --device").arg(ctx.command));

    // From here on SIGINT and SIGTERM end the run through its normal way out.
    QuitSignals signalWatch;
    // Reading comes after the checks of the options and the command, so a mistyped one is reported
    // before anyone is asked for a password, and after signalWatch exists, so that Ctrl+C at the
    // prompt is noticed.
    if (ctx.passwordFromInput) {
        QString why;
        const std::optional<QString> password = cliReadSecret(QStringLiteral("device password: "), &why);
        // A signal can also leave password without a value; testing for it first gives 130 or 143
        // where the next check would report a usage error.
        if (!password && QuitSignals::received())
            return stopped();
        if (!password)
            return cliError(ExitUsage, QStringLiteral("--password -: %1").arg(why));
        if (password->isEmpty())
            return cliError(ExitUsage, QStringLiteral("--password -: standard input gave no password"));
        ctx.password = *password;
    }

    Log::setEchoToStderr(ctx.verbose);
    Utils *utils = Utils::shareInstance();
    utils->InitDefault();
    // Set after InitDefault(), so that these values stand whatever that call puts in place, and
    // before the event loop starts the command.
    utils->pinnedDeviceIP = ctx.device;
    utils->pinnedControlPort = ctx.controlPort;
    utils->pinnedFilePort = ctx.filePort;
    utils->pinnedSsdpPort = ssdpPort;
    ConsoleDialogPresenter presenter(QStringLiteral("veltrane-cli: "));
    // The presenter lives in this stack frame while utils is shared, so it is taken back once the
    // event loop has ended, before it is destroyed.
    utils->setDialogPresenter(&presenter);

    // The command runs inside the event loop, so that a signal can quit it like any Qt program.
    int rc = ExitOk;
    // rc and ctx are captured by reference, which holds because the lambda runs inside app.exec()
    // below, while both are alive. The result is kept in rc; what exec() returns is not used.
    QTimer::singleShot(0, &app, [&rc, &ctx, command] {
        rc = ctx.fleet() ? cliRunFleet(ctx, *command) : command->run(ctx);
        QCoreApplication::exit(rc);
    });
    app.exec();
    utils->setDialogPresenter(nullptr);
    // A signal outweighs the command's own result: rc is dropped and the exit status tells of the
    // signal.
    if (QuitSignals::received()) {
        // A job that the signal cut short ends here: a transcoding under way is stopped and the
        // file channel closed, so no ffmpeg outlives the tool.
        FileSocket::shareInstance()->initSocket();
        return stopped();
    }
    return rc;
}
