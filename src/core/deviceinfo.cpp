#include "core/deviceinfo.h"

#include <QLocale>
#include <QStringList>

DeviceInfo::DeviceInfo(const QString &name, const QString &ip, const QString &resolution, const QString &rate)
    : deviceName(name), deviceIP(ip), deviceResolution(resolution),
      deviceRate(rate.isEmpty() ? QStringLiteral("1.5M") : rate)
{
}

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
    {"50z", false, "512", "1.5M", "192.168.2.1"},
    {"65z", false, "512", "1.5M", "192.168.2.1"},
    {"65s", false, "720", "1.5M", "192.168.2.1"},
    {"65h", false, "720", "2M", "192.168.2.1"},
    {"100z", false, "768", "1.5M", "192.168.0.1"},
    {"1m768", true, "768", "1.5M", "192.168.0.1"},
    {"100s", false, "1024", "1.5M", "192.168.0.1"},
    {"1m1024", true, "1024", "1.5M", "192.168.0.1"},
    {"100h", false, "1024", "1.5M", "192.168.43.1"},
};

} // namespace

DeviceInfo DeviceInfo::fromDeviceName(const QString &name)
{
    const QString lower = name.isNull() ? QString() : QLocale().toLower(name);
    QString resolution = QStringLiteral("512");
    QString rate = QStringLiteral("1.5M");
    QString ip = QStringLiteral("192.168.2.1");

    const QStringList parts = lower.split(QLatin1Char('_'));
    if (!lower.isNull() && parts.size() >= 2) {
        const QString &code = parts.at(1);
        for (const ModelRow &row : kModels) {
            const QString rowCode = QLatin1String(row.code);
            const bool match = row.contained ? code.contains(rowCode) : code == rowCode;
            if (match) {
                resolution = QLatin1String(row.resolution);
                rate = QLatin1String(row.rate);
                ip = QLatin1String(row.ip);
                break;
            }
        }
    }
    return DeviceInfo(lower, ip, resolution, rate);
}
