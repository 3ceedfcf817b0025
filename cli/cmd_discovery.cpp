// discover and wifi: what a search finds, and what the computer's Wi-Fi sees.
#include "cli/clicontext.h"
#include "cli/clisearch.h"
#include "core/utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Compact form puts no line breaks between values, so a whole document stays on one line.
QString compact(const QJsonDocument &doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

int runDiscover(CliContext &ctx)
{
    // Told before the search starts, so a mistyped command does not wait it out.
    if (!ctx.args.isEmpty())
        return cliUsageError(ctx, QStringLiteral("discover takes no arguments"));
    QList<SSDPInfo> devices;
    // Any code but ExitOk is passed on as it is, and then nothing is printed as a list, not even
    // with --json.
    if (const int rc = cliSearch(&devices); rc != ExitOk)
        return rc;
    // Names go in unfiltered here because JSON quoting escapes control characters such as a tab or
    // a newline; the text form needs cliPrintable for that. No devices gives [] and still ExitOk.
    if (ctx.json) {
        QJsonArray list;
        for (const SSDPInfo &d : devices)
            list.append(QJsonObject{{QStringLiteral("name"), d.getName()}, {QStringLiteral("address"), d.getIP()}});
        cliOut(compact(QJsonDocument(list)));
        return ExitOk;
    }
    // Both come from whoever answered the search.
    for (const SSDPInfo &d : devices)
        cliOut(cliPrintable(d.getName()) + QLatin1Char('\t') + cliPrintable(d.getIP()));
    return ExitOk;
}

int runWifi(CliContext &ctx)
{
    if (!ctx.args.isEmpty())
        return cliUsageError(ctx, QStringLiteral("wifi takes no arguments"));
    Utils *utils = Utils::shareInstance();
    const QString current = utils->getWifiName();
    // The names are read from utils->wifiList afterwards, so this call has to stay ahead of both
    // loops.
    utils->getWifiList();
    if (ctx.json) {
        QJsonArray visible;
        for (const WifiInfo &w : utils->wifiList)
            visible.append(w.wifiName);
        // No current network is null here but the word "none" in the text form, so only JSON tells
        // it from a network really called "none".
        const QJsonObject out{
            {QStringLiteral("current"), current.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(current)},
            {QStringLiteral("visible"), visible}};
        cliOut(compact(QJsonDocument(out)));
        return ExitOk;
    }
    // Any access point nearby chooses its own name.
    cliOut(QStringLiteral("current: ") + (current.isEmpty() ? QStringLiteral("none") : cliPrintable(current)));
    for (const WifiInfo &w : utils->wifiList)
        cliOut(QStringLiteral("visible: ") + cliPrintable(w.wifiName));
    return ExitOk;
}

// Nothing else here uses this object: constructing it at static initialization is what hands over
// the name, usage, help text and handler.
const CliRegistration discoverCommand({
    QStringLiteral("discover"),
    QStringLiteral("discover"),
    QStringLiteral("search the network for devices (4 s) and print NAME<TAB>ADDRESS for each, in name order, one "
                   "name by address (--json: [{\"name\", \"address\"}]); a list cut at 256 devices and a name "
                   "that answers from more than one address are said on standard error"),
    runDiscover,
});

const CliRegistration wifiCommand({
    QStringLiteral("wifi"),
    QStringLiteral("wifi"),
    QStringLiteral("print the current Wi-Fi network (\"current: NAME\" or \"current: none\") and each visible one "
                   "(\"visible: NAME\"); --json: {\"current\", \"visible\"}"),
    runWifi,
});

} // namespace
