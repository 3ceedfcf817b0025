/*
 * Turns the simulator's command line into a SimConfig. One table of options feeds both the help
 * text and the parser, so the two stay in step. parse() writes into a config that already holds
 * the defaults: a text or number option left out keeps its default, while switches and repeatable
 * lists are set on each call. The first bad value ends the parse with a message in error; the
 * config may by then be partly filled, so a caller should drop it.
 */
#include "sim/simconfig.h"

#include <QCommandLineParser>

namespace {

// Accepts 0 to 65535; 0 is allowed because it asks for a port to be picked. -1 and words fail in
// toUInt(), and 65536 fails the range test, which has to come before the cast, as quint16 would
// turn it into 0. On failure *out keeps its value.
bool toPort(const QString &text, quint16 *out)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *out = quint16(value);
    return true;
}

// An entry with a third text takes a value, shown under that name in the help; one without is a
// switch. The defaults in the descriptions are only words: none is handed to the parser, so a
// default changed in SimConfig must be changed here by hand.
QList<QCommandLineOption> options()
{
    return {
        {QStringLiteral("bind"), QStringLiteral("Listen on ADDRESS (default 127.0.0.1)."), QStringLiteral("ADDRESS")},
        {QStringLiteral("control-port"), QStringLiteral("Control channel port (default 8000; 0 picks one)."), QStringLiteral("N")},
        {QStringLiteral("file-port"), QStringLiteral("File channel port (default 8002; 0 picks one)."), QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("Device name announced to searches."), QStringLiteral("NAME")},
        {QStringLiteral("password"), QStringLiteral("Start on a shared network and ask every connection for this 8-character password (back on its own access point it asks for none)."), QStringLiteral("PASSWORD")},
        {QStringLiteral("device-password"), QStringLiteral("The password it asks for once it has joined a shared network (default 12345678; --password takes its place)."), QStringLiteral("PW")},
        {QStringLiteral("old-device"), QStringLiteral("Answer status with the older 42-byte record.")},
        {QStringLiteral("sample-playlist"), QStringLiteral("Start with three entries on the play-list.")},
        {QStringLiteral("store"), QStringLiteral("Keep received files in DIR."), QStringLiteral("DIR")},
        {QStringLiteral("never-answer"), QStringLiteral("Never answer command CMD (name or number; repeatable)."), QStringLiteral("CMD")},
        {QStringLiteral("wrong-order"), QStringLiteral("Answer command CMD with a wrong order byte (repeatable)."), QStringLiteral("CMD")},
        {QStringLiteral("delay-reply"), QStringLiteral("Answer command CMD MS milliseconds late, as CMD:MS (repeatable)."), QStringLiteral("CMD:MS")},
        {QStringLiteral("short-status"), QStringLiteral("Answer status with a record that is too short.")},
        {QStringLiteral("huge-list-head"), QStringLiteral("Announce a list body whose length has its top bit set.")},
        {QStringLiteral("bad-utf8-list"), QStringLiteral("Send a list body that is not UTF-8.")},
        {QStringLiteral("over-long-list"), QStringLiteral("Send a play-list of more than 1 MiB (its head announces its real length).")},
        {QStringLiteral("drop-after"), QStringLiteral("Drop the file connection after BYTES bytes of a file."), QStringLiteral("BYTES")},
        {QStringLiteral("drop-times"), QStringLiteral("Drop that many times (default 1)."), QStringLiteral("N")},
        {QStringLiteral("refuse-connections"), QStringLiteral("With N above 0, refuse every file connection by not listening (attempts fail with \"connection refused\"; refused attempts cannot be counted)."), QStringLiteral("N")},
        {QStringLiteral("no-ack"), QStringLiteral("Never acknowledge a file.")},
        {QStringLiteral("wrong-ack"), QStringLiteral("Acknowledge files with a wrong count.")},
        {QStringLiteral("push-unasked"), QStringLiteral("Push BYTES bytes nobody asked for: on a control connection once it has been idle for 0.3 s after an answer, and on a file connection as soon as a file's bytes come in."), QStringLiteral("BYTES")},
        {QStringLiteral("ssdp"), QStringLiteral("Answer searches on UDP port 1900 (see --ssdp-port). On a loopback --bind (the default) it answers only searches sent to that address and joins no multicast group; on another address it listens in the SSDP group on every interface.")},
        {QStringLiteral("ssdp-port"), QStringLiteral("Search port (default 1900; 0 picks one)."), QStringLiteral("N")},
        {QStringLiteral("advertise"), QStringLiteral("Address given in search answers (default: the bind address)."), QStringLiteral("ADDRESS")},
        {QStringLiteral("ssdp-twice"), QStringLiteral("Answer every search twice.")},
        {QStringLiteral("ssdp-malformed"), QStringLiteral("Answer with a malformed reply: lowercase-ok, leading-blank, st-blank, st-first, no-st, not-utf8."), QStringLiteral("FORM")},
        {QStringLiteral("ssdp-delay"), QStringLiteral("Answer searches MS milliseconds late."), QStringLiteral("MS")},
        {QStringLiteral("ssdp-burst"), QStringLiteral("After its own answer, answer every search as N more devices (NAME_1 to NAME_N, at its address), a few at a time."), QStringLiteral("N")},
        {QStringLiteral("quiet"), QStringLiteral("Do not trace frames on standard error.")},
    };
}

} // namespace

QString SimConfig::usage()
{
    // This parser is handed no arguments; it only lays out the help text.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated network media display for trying Veltrane without hardware."));
    // Exactly the two that main() answers itself (Qt's own helpers would add -v and --help-all).
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit.")));
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and exit.")));
    parser.addOptions(options());
    return parser.helpText();
}

bool SimConfig::parse(const QStringList &arguments, SimConfig *c, QString *error)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions(options());
    // QCommandLineParser::parse() only reports an error, where process() would print it and end
    // the program. It takes the first entry for the program's name, which is why main() passes the
    // arguments whole.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    // Returns false in every case, so that return fail(...) stores the message and ends the parse
    // in one statement.
    auto fail = [error](const QString &what) {
        *error = what;
        return false;
    };
    if (parser.isSet(QStringLiteral("bind")) && !c->bind.setAddress(parser.value(QStringLiteral("bind"))))
        return fail(QStringLiteral("--bind wants an IP address, not %1").arg(parser.value(QStringLiteral("bind"))));
    // isSet() is tested first, so toPort() runs only for an option that was given; otherwise the
    // empty text of an absent option would be refused as a bad port.
    if (parser.isSet(QStringLiteral("control-port")) && !toPort(parser.value(QStringLiteral("control-port")), &c->controlPort))
        return fail(QStringLiteral("--control-port wants a port number"));
    if (parser.isSet(QStringLiteral("file-port")) && !toPort(parser.value(QStringLiteral("file-port")), &c->filePort))
        return fail(QStringLiteral("--file-port wants a port number"));
    if (parser.isSet(QStringLiteral("name")))
        c->name = parser.value(QStringLiteral("name"));
    if (parser.isSet(QStringLiteral("password")))
        c->password = parser.value(QStringLiteral("password"));
    // An empty password is refused when the option is given; leaving the option out keeps the
    // default.
    if (parser.isSet(QStringLiteral("device-password"))) {
        c->devicePassword = parser.value(QStringLiteral("device-password"));
        if (c->devicePassword.isEmpty())
            return fail(QStringLiteral("--device-password wants a password"));
    }
    c->oldDevice = parser.isSet(QStringLiteral("old-device"));
    c->samplePlaylist = parser.isSet(QStringLiteral("sample-playlist"));
    if (parser.isSet(QStringLiteral("store")))
        c->storeDir = parser.value(QStringLiteral("store"));
    // Commands are kept as typed, in the order given; of these three lists only the delays have
    // their form checked here.
    c->neverAnswer = parser.values(QStringLiteral("never-answer"));
    c->wrongOrder = parser.values(QStringLiteral("wrong-order"));
    c->delayReply = parser.values(QStringLiteral("delay-reply"));
    for (const QString &entry : std::as_const(c->delayReply)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool msOk = false;
        // status:500 splits into two parts and passes. status alone has one part, :500 has no
        // command, status:-5 is below 0, and status:x converts to 0 with msOk false, which is why
        // msOk is tested last, after toInt() has set it.
        if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).toInt(&msOk) < 0 || !msOk)
            return fail(QStringLiteral("--delay-reply wants CMD:MS, not %1").arg(entry));
    }
    c->shortStatus = parser.isSet(QStringLiteral("short-status"));
    c->hugeListHead = parser.isSet(QStringLiteral("huge-list-head"));
    c->badUtf8List = parser.isSet(QStringLiteral("bad-utf8-list"));
    c->overLongList = parser.isSet(QStringLiteral("over-long-list"));
    // Shared by the number options below; each conversion sets it anew and is tested at once, so
    // no result carries over to the next option.
    bool ok = true;
    if (parser.isSet(QStringLiteral("drop-after"))) {
        // Read as 64 bits, so that a point beyond 2 GiB into a file can be given; 0 passes too.
        c->dropAfterBytes = parser.value(QStringLiteral("drop-after")).toLongLong(&ok);
        if (!ok || c->dropAfterBytes < 0)
            return fail(QStringLiteral("--drop-after wants a byte count"));
    }
    if (parser.isSet(QStringLiteral("drop-times"))) {
        c->dropTimes = parser.value(QStringLiteral("drop-times")).toInt(&ok);
        if (!ok || c->dropTimes < 0)
            return fail(QStringLiteral("--drop-times wants a count"));
    }
    if (parser.isSet(QStringLiteral("refuse-connections"))) {
        c->refuseConnections = parser.value(QStringLiteral("refuse-connections")).toInt(&ok);
        if (!ok || c->refuseConnections < 0)
            return fail(QStringLiteral("--refuse-connections wants a count"));
    }
    c->noAck = parser.isSet(QStringLiteral("no-ack"));
    c->wrongAck = parser.isSet(QStringLiteral("wrong-ack"));
    if (parser.isSet(QStringLiteral("push-unasked"))) {
        // The count stays in a local until it has passed the check; then the one option sets both
        // fields, so control and file connections get the same number of bytes.
        const qint64 bytes = parser.value(QStringLiteral("push-unasked")).toLongLong(&ok);
        if (!ok || bytes < 0)
            return fail(QStringLiteral("--push-unasked wants a byte count"));
        c->pushUnaskedControl = c->pushUnaskedFile = bytes;
    }
    // Without this switch DeviceSim::start() creates no search responder: the search options below
    // are still checked, but no search is answered.
    c->ssdp = parser.isSet(QStringLiteral("ssdp"));
    if (parser.isSet(QStringLiteral("ssdp-port")) && !toPort(parser.value(QStringLiteral("ssdp-port")), &c->ssdpPort))
        return fail(QStringLiteral("--ssdp-port wants a port number"));
    if (parser.isSet(QStringLiteral("advertise")))
        c->advertise = parser.value(QStringLiteral("advertise"));
    c->ssdpTwice = parser.isSet(QStringLiteral("ssdp-twice"));
    if (parser.isSet(QStringLiteral("ssdp-malformed"))) {
        c->ssdpMalformed = parser.value(QStringLiteral("ssdp-malformed"));
        // One list serves both the check and the message, so a form added here is also named to
        // the user. The match is exact, upper and lower case included.
        static const QStringList forms = {QStringLiteral("lowercase-ok"), QStringLiteral("leading-blank"),
                                          QStringLiteral("st-blank"), QStringLiteral("st-first"),
                                          QStringLiteral("no-st"), QStringLiteral("not-utf8")};
        if (!forms.contains(c->ssdpMalformed))
            return fail(QStringLiteral("--ssdp-malformed wants one of: %1").arg(forms.join(QStringLiteral(", "))));
    }
    if (parser.isSet(QStringLiteral("ssdp-delay"))) {
        c->ssdpDelayMs = parser.value(QStringLiteral("ssdp-delay")).toInt(&ok);
        if (!ok || c->ssdpDelayMs < 0)
            return fail(QStringLiteral("--ssdp-delay wants milliseconds"));
    }
    if (parser.isSet(QStringLiteral("ssdp-burst"))) {
        c->ssdpBurst = parser.value(QStringLiteral("ssdp-burst")).toInt(&ok);
        // Both bounds are inclusive: 0 and 100000 pass, 100001 is refused. Text that is no number,
        // or one too large for an int, fails through ok.
        if (!ok || c->ssdpBurst < 0 || c->ssdpBurst > 100000)
            return fail(QStringLiteral("--ssdp-burst wants a count up to 100000"));
    }
    // DeviceSim's constructor passes this on to SimLog, so it takes effect before start() creates
    // a server.
    c->quiet = parser.isSet(QStringLiteral("quiet"));
    return true;
}
