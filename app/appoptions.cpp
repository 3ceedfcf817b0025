/*
 * Settles the command line before any application object exists. arguments() turns argv into text
 * without the options Qt takes for itself; the parser here does not know those and would reject
 * them. parse() then checks the rest in a fixed order, and the first problem ends it with one
 * message on standard error. Each option is stored as soon as it passes, so after Exit the struct
 * may be partly filled, and the exit code is written only together with Exit.
 */
#include "app/appoptions.h"

#include "core/deviceaddress.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Hands back the status, so a caller prints the message and fills the exit code in one statement.
int usageError(const QString &text)
{
    std::fprintf(stderr, "veltrane: %s (see --help)\n", text.toUtf8().constData());
    return 2;
}

} // namespace

QStringList AppOptions::arguments(int argc, char **argv)
{
    // The options the application object takes for itself, in any of the forms it reads them:
    // "-style fusion", "--style fusion", "-style=fusion".
    static const QStringList qtWithValue = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                            QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                            QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                            QStringLiteral("qwindowtitle"),    QStringLiteral("style"),
                                            QStringLiteral("stylesheet"),      QStringLiteral("session"),
                                            QStringLiteral("display"),         QStringLiteral("geometry"),
                                            QStringLiteral("title"),           QStringLiteral("name"),
                                            QStringLiteral("qmljsdebugger")};
    static const QStringList qtFlags = {QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"),
                                        QStringLiteral("sync"), QStringLiteral("widgetcount")};
    QStringList out;
    // Element 0 is copied unexamined, because QCommandLineParser takes the first entry for the
    // program's name and skips it.
    for (int i = 0; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && a.startsWith(QLatin1Char('-'))) {
            // One or two dashes are cut off, then the name ends at the first equals sign:
            // "--style=fusion" gives bare "style=fusion", eq 5 and name "style". A lone "-" gives
            // an empty name, matches neither list and is kept.
            const QString bare = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            const qsizetype eq = bare.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? bare : bare.left(eq);
            if (qtWithValue.contains(name)) {
                // Without an equals sign the value is the next argument, which must go too or it
                // would count as an unexpected argument. When the option comes last, i merely runs
                // past argc and the loop ends.
                if (eq < 0)
                    ++i;
                continue;
            }
            // A flag takes no value, so "-sync=1" is not dropped here and reaches the parser.
            if (eq < 0 && qtFlags.contains(name))
                continue;
        }
        out << a;
    }
    return out;
}

AppOptions::Outcome AppOptions::parse(const QStringList &arguments, AppOptions *options, int *exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Controls a network media display: connect to it, switch it on and off, manage its play-list, "
                       "and set brightness, volume, angle, the on/off timer and its other functions."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Reach the device at ADDRESS (an IPv4 address or a host name) "
                                                   "instead of the address its model or a search gives."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption controlPort(QStringLiteral("control-port"),
                                         QStringLiteral("Control channel port (default 8000)."), QStringLiteral("N"));
    const QCommandLineOption filePort(QStringLiteral("file-port"), QStringLiteral("File channel port (default 8002)."),
                                      QStringLiteral("N"));
    const QCommandLineOption ssdpPort(QStringLiteral("ssdp-port"),
                                      QStringLiteral("With --device: the port at which that device answers a search "
                                                     "(default 1900). A search then asks that device alone."),
                                      QStringLiteral("N"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Write every event to standard error."));
    parser.addOptions({help, version, device, controlPort, filePort, ssdpPort, verbose});
    // parse() only records what went wrong; process() would need an application object and would
    // end the program by itself.
    if (!parser.parse(arguments)) {
        *exitCode = usageError(parser.errorText());
        return Outcome::Exit;
    }
    // Help and version come before the checks of values, so "--help --control-port x" still prints
    // the help. An unknown option has already failed above.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // No application object exists yet to name the program.
        text.replace(QLatin1String("<executable_name>"), QLatin1String("veltrane"));
        std::printf("%s", text.toUtf8().constData());
        *exitCode = 0;
        return Outcome::Exit;
    }
    if (parser.isSet(version)) {
        std::printf("veltrane %s\n", VELTRANE_VERSION);
        *exitCode = 0;
        return Outcome::Exit;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *exitCode = usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
        return Outcome::Exit;
    }
    if (parser.isSet(device)) {
        QString why;
        // Only an accepted address reaches the options. The field stays empty otherwise, which the
        // --ssdp-port check below takes as no pin.
        const std::optional<QString> address = parseDeviceAddress(parser.value(device), &why);
        if (!address) {
            *exitCode = usageError(QStringLiteral("--device: %1").arg(why));
            return Outcome::Exit;
        }
        options->device = *address;
    }
    // parsePort runs only when the option was given; without it the field keeps the 0 it started
    // with. The other two ports work alike.
    if (parser.isSet(controlPort) && !parsePort(parser.value(controlPort), &options->controlPort)) {
        *exitCode =
            usageError(QStringLiteral("--control-port wants a port number, not %1").arg(parser.value(controlPort)));
        return Outcome::Exit;
    }
    if (parser.isSet(filePort) && !parsePort(parser.value(filePort), &options->filePort)) {
        *exitCode = usageError(QStringLiteral("--file-port wants a port number, not %1").arg(parser.value(filePort)));
        return Outcome::Exit;
    }
    // The number is checked before the need for --device, so a bad port given alone is reported as
    // a bad port.
    if (parser.isSet(ssdpPort) && !parsePort(parser.value(ssdpPort), &options->ssdpPort)) {
        *exitCode = usageError(QStringLiteral("--ssdp-port wants a port number, not %1").arg(parser.value(ssdpPort)));
        return Outcome::Exit;
    }
    // Without a pin a search goes to the group, where every device listens on 1900.
    if (parser.isSet(ssdpPort) && options->device.isEmpty()) {
        *exitCode = usageError(QStringLiteral("--ssdp-port is the search port of the device that --device names"));
        return Outcome::Exit;
    }
    // Reached only after every check has passed.
    options->verbose = parser.isSet(verbose);
    return Outcome::Run;
}
