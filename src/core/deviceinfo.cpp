/*
 * Works out a display's address, frame side and bit rate from its name. The name is lowercased and
 * split at underscores, and its second part is looked up in a fixed table. fromDeviceName builds
 * the settings from the row found, or from fixed defaults, while isKnownModelName only reports
 * whether there was a row. displayNetworks uses that test to filter a Wi-Fi scan.
 */
#include "core/deviceinfo.h"

#include <QLocale>
#include <QStringList>

DeviceInfo::DeviceInfo(const QString &name, const QString &ip, const QString &resolution, const QString &rate)
    : deviceName(name), deviceIP(ip), deviceResolution(resolution),
      deviceRate(rate.isEmpty() ? QStringLiteral("1.5M") : rate)
{}

DeviceInfo DeviceInfo::initWithName(const QString &name, const QString &ip, const QString &resolution,
                                    const QString &rate)
{
    return DeviceInfo(name, ip, resolution, rate);
}

namespace {

struct ModelRow
{
    const char *code;
    bool contained; // the row matches when the code contains it, not only when it equals it
    const char *resolution;
    const char *rate;
    const char *ip;
};

// Tried from the top; the first row that matches decides.
constexpr ModelRow kModels[] = {
    {"50z", false, "512", "1.5M", "192.168.2.1"},    {"65z", false, "512", "1.5M", "192.168.2.1"},
    {"65s", false, "720", "1.5M", "192.168.2.1"},    {"65h", false, "720", "2M", "192.168.2.1"},
    {"100z", false, "768", "1.5M", "192.168.0.1"},   {"1m768", true, "768", "1.5M", "192.168.0.1"},
    {"100s", false, "1024", "1.5M", "192.168.0.1"},  {"1m1024", true, "1024", "1.5M", "192.168.0.1"},
    {"100h", false, "1024", "1.5M", "192.168.43.1"},
};

// A null name stays null, so deviceName can still tell that there was no name.
QString lowered(const QString &name)
{
    return name.isNull() ? QString() : QLocale().toLower(name);
}

// The row of the model that a (lowercased) device name names; null when none does.
const ModelRow *modelOf(const QString &lower)
{
    // "abc_65H_01" arrives as "abc_65h_01" and gives the code "65h": side 720, rate 2M. A name
    // without an underscore has one part and so no model.
    const QStringList parts = lower.split(QLatin1Char('_'));
    if (lower.isNull() || parts.size() < 2)
        return nullptr;
    const QString &code = parts.at(1);
    for (const ModelRow &row : kModels) {
        const QString rowCode = QLatin1String(row.code);
        // "x1m768b" matches the contained row "1m768", but "100zz" does not match "100z", which
        // has to be equal.
        const bool match = row.contained ? code.contains(rowCode) : code == rowCode;
        if (match)
            return &row;
    }
    return nullptr;
}

} // namespace

DeviceInfo DeviceInfo::fromDeviceName(const QString &name)
{
    const QString lower = lowered(name);
    if (const ModelRow *row = modelOf(lower))
        return DeviceInfo(lower, QLatin1String(row->ip), QLatin1String(row->resolution), QLatin1String(row->rate));
    // The same values as the "50z" row; a caller that must tell the two cases apart has to ask
    // isKnownModelName.
    return DeviceInfo(lower, QStringLiteral("192.168.2.1"), QStringLiteral("512"), QStringLiteral("1.5M"));
}

bool DeviceInfo::isKnownModelName(const QString &name)
{
    return modelOf(lowered(name)) != nullptr;
}

QList<QString> DeviceInfo::displayNetworks(const QList<QString> &scan)
{
    QList<QString> out;
    for (const QString &ssid : scan) {
        // The model test ignores case, but the duplicate test does not: "A_65h" and "a_65h" are
        // both listed, each as the scan spelled it.
        if (!ssid.isEmpty() && !out.contains(ssid) && isKnownModelName(ssid))
            out.append(ssid);
    }
    return out;
}
