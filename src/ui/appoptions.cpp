/*
 * Turns the raw command line into filled options or a decision to exit, without needing an
 * application object. arguments() decodes argv and drops a fixed set of Qt switches that the
 * parser here does not declare, leaving a list in the form parse() takes. parse() then stops at
 * the first thing that settles the outcome: help and version give exit code 0, a usage error goes
 * to standard error and gives 2.
 */
#include "ui/appoptions.h"

#include "core/deviceaddress.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Accepts 1 to 65535. Text such as "abc", "0" or "70000" returns false and leaves *out untouched.
bool takePort(const QString &text, quint16 *out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v == 0 || v > 65535)
        return false;
    *out = quint16(v);
    return true;
}

// Returns the exit code as well as printing, so that a caller can store it in one statement.
int usageError(const QString &text)
{
    std::fprintf(stderr, "veltrane: %s (see --help)\n", text.toUtf8().constData());
    return 2;
}

} // namespace

// Keeps argv[0], which QCommandLineParser expects as the program name. From "-platform offscreen
// --verbose" only "--verbose" remains after it. Switches are compared whole, with a single dash.
QStringList AppOptions::arguments(int argc, char **argv)
{
    static const QStringList qtWithValue = {QStringLiteral("-platform"),      QStringLiteral("-style"),
                                            QStringLiteral("-display"),       QStringLiteral("-qwindowgeometry"),
                                            QStringLiteral("-platformtheme"), QStringLiteral("-plugin")};
    QStringList out;
    for (int i = 0; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && qtWithValue.contains(a)) {
            // Skips the switch's value too; left in the list, it would be refused by parse() as an
            // unexpected argument. If the switch comes last, the index just runs past argc and the
            // loop ends.
            ++i;
            continue;
        }
        if (i > 0 && (a == QLatin1String("-reverse") || a == QLatin1String("-nograb") || a == QLatin1String("-sync")))
            continue;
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
    // parse() reports errors by its return value, whereas process() would end the program itself.
    // An unknown option fails here even when --help is also given.
    if (!parser.parse(arguments)) {
        *exitCode = usageError(parser.errorText());
        return Outcome::Exit;
    }
    // Answered before any value is checked, so "--help --file-port 0" still prints the help and
    // exits with 0. Help also wins over --version.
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
    // Handled before the ports, because the last check on --ssdp-port reads options->device. What
    // is stored is the address parseDeviceAddress() returned, not the text as typed; on failure
    // the reason it gave becomes the message.
    if (parser.isSet(device)) {
        QString why;
        const std::optional<QString> address = parseDeviceAddress(parser.value(device), &why);
        if (!address) {
            *exitCode = usageError(QStringLiteral("--device: %1").arg(why));
            return Outcome::Exit;
        }
        options->device = *address;
    }
    // takePort() runs only if the option was given, so otherwise *options keeps the port it came
    // with; the defaults named in the help text are not set here. An exit at a later check leaves
    // the values already taken in *options, so they count only with Outcome::Run.
    if (parser.isSet(controlPort) && !takePort(parser.value(controlPort), &options->controlPort)) {
        *exitCode =
            usageError(QStringLiteral("--control-port wants a port number, not %1").arg(parser.value(controlPort)));
        return Outcome::Exit;
    }
    if (parser.isSet(filePort) && !takePort(parser.value(filePort), &options->filePort)) {
        *exitCode = usageError(QStringLiteral("--file-port wants a port number, not %1").arg(parser.value(filePort)));
        return Outcome::Exit;
    }
    if (parser.isSet(ssdpPort) && !takePort(parser.value(ssdpPort), &options->ssdpPort)) {
        *exitCode = usageError(QStringLiteral("--ssdp-port wants a port number, not %1").arg(parser.value(ssdpPort)));
        return Outcome::Exit;
    }
    // Without a pin a search goes to the group, where every device listens on 1900.
    if (parser.isSet(ssdpPort) && options->device.isEmpty()) {
        *exitCode = usageError(QStringLiteral("--ssdp-port is the search port of the device that --device names"));
        return Outcome::Exit;
    }
    // Written in either case, unlike the ports and the device: without --verbose an earlier true
    // becomes false.
    options->verbose = parser.isSet(verbose);
    return Outcome::Run;
}
