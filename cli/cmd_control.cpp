// The control-channel commands of veltrane-cli.
#include "cli/clicontext.h"
#include "cli/clisecret.h"
#include "cli/clisession.h"
#include "platform/quitsignals.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <optional>

namespace {

// toJson() returns UTF-8 bytes, which are decoded again because cliOut() is given a QString. The
// compact form keeps a whole result on one line.
void printJson(const QJsonDocument &doc)
{
    cliOut(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

// A confirmation on standard output: the line, or {"ok":true,"event":NAME} with --json.
int done(const CliContext &ctx, qint64 type, const QString &line)
{
    // The name comes from the same mapping by which CliSession::exchange() picks the event it
    // waits for, so it names the event that confirmed the command. Call this only after the
    // exchange returned ExitOk.
    if (ctx.json)
        printJson(QJsonDocument(QJsonObject{
            {QStringLiteral("ok"), true},
            {QStringLiteral("event"), QString::fromLatin1(controlEventName(controlSocket::getStatusFromControltype(type)))},
        }));
    else
        cliOut(line);
    return ExitOk;
}

// A whole number written in decimal digits only: no sign, no blanks, leading zeros allowed. A number
// too long for 64 bits reads as the largest one, which every range check refuses.
bool parseNumber(const QString &text, qint64 *out)
{
    // Without this check an empty argument would pass the loop untouched and read as 0, a valid
    // row. On each failure *out keeps its old value.
    if (text.isEmpty())
        return false;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const QChar c : text) {
        // Compared with the ASCII digits, not with QChar::isDigit(), which also takes the digits
        // of other scripts; for those the subtraction below would give a wrong value.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const int digit = c.unicode() - '0';
        // The limit is tested before multiplying, so the signed arithmetic cannot overflow. "12"
        // goes 0, 1, 12. Once the value is kMax it stays there, because kMax is greater than (kMax
        // - digit) / 10 for every digit.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    *out = value;
    return true;
}

// "on" or "off"; anything else is a usage error.
bool parseSwitch(const CliContext &ctx, bool *on)
{
    // Exactly one argument, compared with case, so "ON" is refused. *on is written only when the
    // word is recognised.
    if (ctx.args.size() != 1)
        return false;
    if (ctx.args.first() == QLatin1String("on"))
        *on = true;
    else if (ctx.args.first() == QLatin1String("off"))
        *on = false;
    else
        return false;
    return true;
}

// Shared by the handlers that use parseSwitch(); they return its status before a session exists,
// so a mistyped switch reaches no device.
int refuseSwitch(const CliContext &ctx)
{
    return cliUsageError(ctx, QStringLiteral("%1 wants on or off").arg(ctx.command));
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

int refuseArguments(const CliContext &ctx)
{
    return cliUsageError(ctx, QStringLiteral("%1 takes no arguments").arg(ctx.command));
}

// A command without arguments: one frame with data 0.
int simple(CliContext &ctx, qint64 type, const QString &line)
{
    // Arguments are judged before the session is made, so a usage error costs no device search and
    // no connection.
    if (!ctx.args.isEmpty())
        return refuseArguments(ctx);
    CliSession session(ctx);
    // A status other than ExitOk has already been told on standard error by the session, so it is
    // passed on without another message. The session's destructor closes the connection on each
    // way out of this function.
    if (const int rc = session.open())
        return rc;
    // Returns ExitOk only when the event for this type has come, so the confirmation below is
    // printed after the device's answer, not just after sending.
    if (const int rc = session.command(type, 0))
        return rc;
    return done(ctx, type, line);
}

// A command with a number in [low, high].
int valued(CliContext &ctx, qint64 type, DeviceLimits::Range range, const QString &what)
{
    qint64 value = 0;
    // The order of the tests matters: first() needs an argument to be there, and contains() needs
    // a parsed value. A number too long for 64 bits arrives here as the largest one and fails the
    // range.
    if (ctx.args.size() != 1 || !parseNumber(ctx.args.first(), &value) || !range.contains(value))
        return cliUsageError(ctx,
                             QStringLiteral("%1 wants a number from %2 to %3").arg(what).arg(range.min).arg(range.max));
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    // The range check has to come before this narrowing: 70000 cut to 16 bits would be 4464 and
    // could pass for an ordinary value.
    if (const int rc = session.command(type, qint16(value)))
        return rc;
    return done(ctx, type, QStringLiteral("%1 set to %2").arg(what).arg(value));
}

// A switch: `data` is what the device wants for on or off.
int switched(CliContext &ctx, qint64 type, qint16 (*data)(bool), const QString &what)
{
    // parseSwitch() leaves this alone on failure, and the value is used only after it returned
    // true.
    bool on = false;
    if (!parseSwitch(ctx, &on))
        return refuseSwitch(ctx);
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    // The encoding is a function handed in by the table below, because the breath lamp uses
    // another one than bluetooth and auto-start. A new switch must be registered with the function
    // that fits its command.
    if (const int rc = session.command(type, data(on)))
        return rc;
    return done(ctx, type, QStringLiteral("%1 %2").arg(what, onOff(on)));
}

// Commands that name a row: the list is read first, and a row that is not on it is a usage error.
int rowCommand(CliContext &ctx, qint64 type, const QString &line)
{
    // Kept in 64 bits until the range is checked. The out-of-range message quotes the typed text
    // instead of this value, since parseNumber() turns an overlong number into the 64-bit maximum.
    qint64 row = 0;
    if (ctx.args.size() != 1 || !parseNumber(ctx.args.first(), &row))
        return cliUsageError(ctx, QStringLiteral("%1 wants a row number, from 0").arg(ctx.command));
    // The row travels as a signed 16-bit word: no list the device keeps has rows past that.
    if (!DeviceLimits::kRowIndex.contains(row))
        return cliUsageError(ctx, QStringLiteral("row %1 is not on the play-list: rows are numbered %2 to %3")
                                      .arg(ctx.args.first())
                                      .arg(DeviceLimits::kRowIndex.min)
                                      .arg(DeviceLimits::kRowIndex.max));
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    QList<fileInfo> entries;
    // Reads the list on the same connection that carries the command afterwards. With three
    // entries, row 3 is refused here with "it has rows 0 to 2", and with an empty list any row is;
    // in both cases the command itself is not sent.
    if (const int rc = session.downloadEntriesWithRow(row, &entries))
        return rc;
    if (const int rc = session.command(type, qint16(row)))
        return rc;
    // line must hold a %1 for the row: "row %1 deleted" with row 2 becomes "row 2 deleted".
    return done(ctx, type, line.arg(row));
}

int runStatus(CliContext &ctx)
{
    if (!ctx.args.isEmpty())
        return refuseArguments(ctx);
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    // The session returns only a status; the record itself is left in Utils, so it must be fetched
    // before deviceStatus() is read below.
    if (const int rc = session.fetchStatus())
        return rc;
    const Utils *u = Utils::shareInstance();
    // Holding the shared pointer keeps this one record alive while its fields are copied, even if
    // Utils takes up another in the meantime.
    const std::shared_ptr<const DeviceStatus> st = u->deviceStatus();
    // A list of pairs rather than a QJsonObject, because the object sorts its keys: the text form
    // prints the fields in the order given here, the JSON form in key order. Both forms are fed
    // from this one list, so a field added here shows up in both.
    const QList<QPair<QString, QJsonValue>> fields = {
        {QStringLiteral("isRunning"), st->isRunning},
        {QStringLiteral("isNewDevice"), st->isNewDevice},
        {QStringLiteral("isAutoStart"), st->isAutoStart},
        {QStringLiteral("isBlueTooth"), st->isBlueTooth},
        {QStringLiteral("isBreathLight"), st->isBreathLight},
        {QStringLiteral("isTimerOpen"), st->isTimerOpen},
        {QStringLiteral("extraFuncLength"), st->extraFuncLength},
        {QStringLiteral("lightNum"), st->lightNum},
        {QStringLiteral("angleNum"), st->angleNum},
        {QStringLiteral("volumeNum"), st->volumeNum},
        {QStringLiteral("playingIndex"), st->playingIndex},
        {QStringLiteral("resolution"), st->resolution},
        {QStringLiteral("SDCapacity"), st->SDCapacity},
        {QStringLiteral("openTime"), st->openTime.getTimeString()},
        {QStringLiteral("closeTime"), st->closeTime.getTimeString()},
    };
    QList<QPair<QString, QJsonValue>> all = fields;
    // The version lines are left out altogether while no version is known, so a reader of the JSON
    // must expect the keys to be absent. They are strings because as a number 1.10 would turn into
    // 1.1.
    if (u->isHaveVersion) {
        all.append({QStringLiteral("baseVersion"), QStringLiteral("%1.%2").arg(u->BaseVersion0.load()).arg(u->BaseVersion1.load())});
        all.append({QStringLiteral("coreVersion"), QStringLiteral("%1.%2").arg(u->CoreVersion0.load()).arg(u->CoreVersion1.load())});
    }
    if (ctx.json) {
        QJsonObject obj;
        // as_const keeps the range loop from detaching the implicitly shared list.
        for (const auto &[key, value] : std::as_const(all))
            obj.insert(key, value);
        printJson(QJsonDocument(obj));
        return ExitOk;
    }
    for (const auto &[key, value] : std::as_const(all)) {
        QString text;
        // The JSON type of the value picks its text form. isDouble() holds for integers as well,
        // so the whole numbers take the second branch and what is neither boolean nor number is
        // printed as a string.
        if (value.isBool())
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isDouble())
            text = QString::number(value.toInteger());
        else
            text = value.toString();
        cliOut(QStringLiteral("%1: %2").arg(key, text));
    }
    return ExitOk;
}

int runList(CliContext &ctx)
{
    if (!ctx.args.isEmpty())
        return refuseArguments(ctx);
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    QList<fileInfo> entries;
    // An empty play-list is a success, not an error: the text form then prints nothing and the
    // JSON form an empty array.
    if (const int rc = session.downloadEntries(&entries))
        return rc;
    if (ctx.json) {
        QJsonArray array;
        // index is the position counted from 0, the same number that play-index and delete take.
        // Here the device's strings go out unchanged, while the text form below passes them
        // through cliPrintable().
        for (qsizetype i = 0; i < entries.size(); ++i)
            array.append(QJsonObject{{QStringLiteral("index"), qint64(i)},
                                     {QStringLiteral("name"), entries.at(i).fileName},
                                     {QStringLiteral("size"), entries.at(i).fileSize},
                                     {QStringLiteral("times"), entries.at(i).fileTimes}});
        printJson(QJsonDocument(array));
        return ExitOk;
    }
    // One line a row, its fields parted by tabs. The three strings are filled in by a single arg()
    // call, which replaces its markers in one pass; chained calls would treat a "%3" inside a file
    // name as a marker.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const fileInfo &e = entries.at(i);
        // The fields are the device's text: a name may hold what a terminal would act on.
        cliOut(QStringLiteral("%1\t%2\t%3\t%4")
                   .arg(i)
                   .arg(cliPrintable(e.fileName), cliPrintable(e.fileSize), cliPrintable(e.fileTimes)));
    }
    return ExitOk;
}

int runPower(CliContext &ctx)
{
    bool on = false;
    if (!parseSwitch(ctx, &on))
        return refuseSwitch(ctx);
    // The switch word has been read into on, and simple() refuses a command that still has
    // arguments, so they are cleared before handing over.
    ctx.args.clear();
    return simple(ctx, on ? OpenDevice : CloseDevice,
                  on ? QStringLiteral("device switched on") : QStringLiteral("device switched off"));
}

int runTimer(CliContext &ctx)
{
    // value(0) gives an empty string when there are no arguments, where first() would need one;
    // the empty mode then ends in the usage error below.
    const QString mode = ctx.args.value(0);
    // "off" with anything after it does not match here and falls to the usage error, so stray
    // times are not silently dropped.
    if (mode == QLatin1String("off") && ctx.args.size() == 1) {
        // simple() takes no arguments, so the word "off" has to go first.
        ctx.args.clear();
        return simple(ctx, CloseTimer, QStringLiteral("timer off"));
    }
    // Three arguments are the word "on" and two times; from here on both indexes below exist.
    if (mode != QLatin1String("on") || ctx.args.size() != 3)
        return cliUsageError(ctx, QStringLiteral("timer wants on with a switch-on and a switch-off time, or off"));
    const QString start = ctx.args.at(1);
    const QString end = ctx.args.at(2);
    // Each time is checked on its own and the two are not compared, so a span over midnight such
    // as 22:00:00 to 06:00:00 is sent as given.
    if (!DeviceLimits::isTimeOfDayText(start) || !DeviceLimits::isTimeOfDayText(end))
        return cliError(ExitUsage, QStringLiteral("timer times are HH:MM:SS, 00:00:00 to 23:59:59 (usage: veltrane-cli timer on HH:MM:SS HH:MM:SS)"));
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    // The session adds the computer's current date and time to the two times, so the frame depends
    // on this computer's clock.
    if (const int rc = session.sendTimer(start, end))
        return rc;
    return done(ctx, OpenTimer, QStringLiteral("timer on: %1 to %2").arg(start, end));
}

int runJoinNetwork(CliContext &ctx)
{
    if (ctx.args.size() != 2)
        return cliUsageError(ctx, QStringLiteral("join-network wants a network name and its password"));
    const QString ssid = ctx.args.at(0);
    // Checked before the password is read, so nobody types one for a command that is going to fail
    // anyway.
    if (ssid.isEmpty())
        return cliUsageError(ctx, QStringLiteral("the network name is empty"));
    QString password = ctx.args.at(1);
    // Only a lone "-" has this meaning. A password that is itself "-" can therefore not be given
    // as an argument, but it can be entered on standard input.
    if (password == QLatin1String("-")) {
        // From standard input, so that the Wi-Fi password stands neither in the process list nor
        // on the screen.
        QString why;
        const std::optional<QString> typed =
            cliReadSecret(QStringLiteral("Wi-Fi password for %1: ").arg(cliPrintable(ssid)), &why);
        // An absent value has two causes. After a signal why is empty, so the run ends with the
        // signal's exit status and no message; otherwise why is put into the error line. An empty
        // line that was read is a value and is refused by the check below.
        if (!typed)
            return QuitSignals::received() ? QuitSignals::exitStatus()
                                          : cliError(ExitUsage, QStringLiteral("join-network: %1").arg(why));
        password = *typed;
    }
    // The window's rules, so that the tool sends nothing the window would refuse.
    switch (DeviceLimits::wifiCredentialsProblem(ssid, password)) {
    case DeviceLimits::WifiProblem::None:
        break;
    case DeviceLimits::WifiProblem::EmptyName: // told above, before a password is asked for
    case DeviceLimits::WifiProblem::EmptyPassword:
        return cliUsageError(ctx, QStringLiteral("the network password is empty"));
    case DeviceLimits::WifiProblem::NameTooLong:
        // The limit counts bytes, not characters, and the message does too: a name of 20 letters
        // "é" is 40 bytes in UTF-8.
        return cliError(ExitUsage,
                        QStringLiteral("the network name has %1 bytes in UTF-8; a Wi-Fi network name has at most %2")
                            .arg(ssid.toUtf8().size())
                            .arg(DeviceLimits::kMaxSsidBytes));
    case DeviceLimits::WifiProblem::PasswordTooLong:
        return cliError(ExitUsage,
                        QStringLiteral("the network password has %1 bytes in UTF-8; a Wi-Fi password has at most %2")
                            .arg(password.toUtf8().size())
                            .arg(DeviceLimits::kMaxPassphraseBytes));
    }
    // Opened only now, after the prompt and the checks, so no connection stands idle while someone
    // types and refused credentials reach no device.
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    if (const int rc = session.sendAp2Sta(ssid, password))
        return rc;
    // This confirms the device's answer to the command; nothing here waits until the device is on
    // the new network.
    return done(ctx, Ap2Sta, QStringLiteral("the device is joining the network %1").arg(ssid));
}

int runLeaveNetwork(CliContext &ctx)
{
    if (!ctx.args.isEmpty())
        return refuseArguments(ctx);
    CliSession session(ctx);
    if (const int rc = session.open())
        return rc;
    // Does not go through simple(), because that sends a plain command frame with data 0, while
    // this change has a client call of its own. The order of steps is the same.
    if (const int rc = session.setSta2Ap())
        return rc;
    return done(ctx, Sta2Ap, QStringLiteral("the device is back on its own access point"));
}

// Each entry gives the command's name, its usage, its help text and its handler; the lambdas
// capture nothing and only bind a shared handler to a type and a text. The ranges in the help
// texts are written out by hand, while valued() checks against DeviceLimits, so a changed limit
// needs both places. Some entries leave out the last field and get its default; decide on it for
// each new command.
const CliRegistration registrations[] = {
    CliRegistration({QStringLiteral("status"), QStringLiteral("status"),
                     QStringLiteral("show the device's status record"), runStatus, true}),
    CliRegistration({QStringLiteral("list"), QStringLiteral("list"),
                     QStringLiteral("show the play-list: INDEX, NAME, SIZE, TIMES"), runList}),
    CliRegistration({QStringLiteral("power"), QStringLiteral("power on|off"),
                     QStringLiteral("switch the display on or off"), runPower, true}),
    CliRegistration({QStringLiteral("play"), QStringLiteral("play"), QStringLiteral("continue playback"),
                     [](CliContext &c) { return simple(c, ContinuePlay, QStringLiteral("playback continued")); }, true}),
    CliRegistration({QStringLiteral("pause"), QStringLiteral("pause"), QStringLiteral("pause playback"),
                     [](CliContext &c) { return simple(c, PausePlay, QStringLiteral("playback paused")); }, true}),
    CliRegistration({QStringLiteral("play-index"), QStringLiteral("play-index N"),
                     QStringLiteral("play row N of the play-list (from 0)"),
                     [](CliContext &c) { return rowCommand(c, PlayIndex, QStringLiteral("playing row %1")); }}),
    CliRegistration({QStringLiteral("delete"), QStringLiteral("delete N"),
                     QStringLiteral("delete row N of the play-list (from 0)"),
                     [](CliContext &c) { return rowCommand(c, DeleteItem, QStringLiteral("row %1 deleted")); }}),
    CliRegistration({QStringLiteral("clear"), QStringLiteral("clear"), QStringLiteral("empty the play-list"),
                     [](CliContext &c) { return simple(c, ClearList, QStringLiteral("play-list cleared")); }}),
    CliRegistration({QStringLiteral("light"), QStringLiteral("light N"), QStringLiteral("set the brightness, 0 to 255"),
                     [](CliContext &c) { return valued(c, SetLight, DeviceLimits::kLightData, QStringLiteral("brightness")); }, true}),
    CliRegistration({QStringLiteral("volume"), QStringLiteral("volume N"), QStringLiteral("set the volume, 0 to 255"),
                     [](CliContext &c) { return valued(c, SetVolume, DeviceLimits::kVolumeData, QStringLiteral("volume")); }, true}),
    CliRegistration({QStringLiteral("angle"), QStringLiteral("angle N"),
                     QStringLiteral("set the display angle in degrees, 0 to 359"),
                     [](CliContext &c) { return valued(c, SetAngle, DeviceLimits::kAngle, QStringLiteral("angle")); }, true}),
    CliRegistration({QStringLiteral("bluetooth"), QStringLiteral("bluetooth on|off"),
                     QStringLiteral("switch bluetooth on or off"),
                     [](CliContext &c) { return switched(c, SetBlueTooth, DeviceLimits::switchData, QStringLiteral("bluetooth")); }, true}),
    CliRegistration({QStringLiteral("autostart"), QStringLiteral("autostart on|off"),
                     QStringLiteral("switch auto-start on or off"),
                     [](CliContext &c) { return switched(c, SetAutoStart, DeviceLimits::switchData, QStringLiteral("auto-start")); }, true}),
    CliRegistration({QStringLiteral("breath-lamp"), QStringLiteral("breath-lamp on|off"),
                     QStringLiteral("switch the breath lamp on or off"),
                     [](CliContext &c) { return switched(c, SetBreathLamp, DeviceLimits::breathLampData, QStringLiteral("breath lamp")); }, true}),
    CliRegistration({QStringLiteral("timer"), QStringLiteral("timer on HH:MM:SS HH:MM:SS | timer off"),
                     QStringLiteral("switch the on/off timer on (switch-on and switch-off time) or off"), runTimer, true}),
    CliRegistration({QStringLiteral("join-network"), QStringLiteral("join-network SSID PASSWORD"),
                     QStringLiteral("move the device from its own access point onto a Wi-Fi network; a PASSWORD of - "
                                    "is read from standard input, without echo on a terminal, and stays out of the "
                                    "process list that every user of the computer can read"),
                     runJoinNetwork}),
    CliRegistration({QStringLiteral("leave-network"), QStringLiteral("leave-network"),
                     QStringLiteral("move the device back to its own access point"), runLeaveNetwork}),
};

} // namespace
