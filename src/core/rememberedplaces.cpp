/*
 * Saves and restores what the window remembers, one user defaults key per value. Setters write
 * through store, which removes the key for an empty value, and then synchronize. Getters turn
 * whatever they cannot use into an empty or default result. A display or a network is spread over
 * several keys, and its getter first checks the identifying ones before it reads the rest.
 * offersReconnect touches no storage and judges only its arguments.
 */
#include "core/rememberedplaces.h"

#include "core/deviceinfo.h"
#include "platform/userdefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kAccessPoint = QStringLiteral("accessPoint");
const QString kSharedNetwork = QStringLiteral("sharedNetwork");

// A missing value, or one that cannot become a string, reads as an empty string, so callers need a
// single test.
QString text(const char *key)
{
    const QVariant v = UserDefaults::standard().objectForKey(QLatin1String(key));
    return v.canConvert<QString>() ? v.toString() : QString();
}

// Writes `value` under `key`, or removes the key for an empty value.
void store(const char *key, const QVariant &value, bool empty)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (empty)
        defaults.removeObjectForKey(QLatin1String(key));
    else
        defaults.setObject(value, QLatin1String(key));
}

} // namespace

QByteArray RememberedPlaces::windowGeometry()
{
    const QVariant v = UserDefaults::standard().objectForKey(QLatin1String(kWindowGeometry));
    // The type has to be exactly a byte array; a string under this key is not converted but counts
    // as nothing stored.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void RememberedPlaces::setWindowGeometry(const QByteArray &geometry)
{
    store(kWindowGeometry, geometry, geometry.isEmpty());
    UserDefaults::standard().synchronize();
}

QString RememberedPlaces::lastFolder()
{
    const QString folder = text(kLastFolder);
    // Checked at each reading, as the folder may have gone since it was stored. The stored value
    // is left alone, so a folder that comes back is found again.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberedPlaces::setLastFolder(const QString &folderOrFile)
{
    const QFileInfo picked(folderOrFile);
    // Whatever is not an existing folder is treated as a file: "/a/b.png" stores "/a", also when
    // b.png no longer exists.
    const QString folder = folderOrFile.isEmpty() ? QString()
                           : picked.isDir()       ? picked.absoluteFilePath()
                                                  : picked.absolutePath();
    store(kLastFolder, QDir::cleanPath(folder), folder.isEmpty());
    UserDefaults::standard().synchronize();
}

FillMode RememberedPlaces::fillMode()
{
    return FillModes::fromName(text(kFillMode)).value_or(FillModes::kDefault);
}

void RememberedPlaces::setFillMode(FillMode mode)
{
    // Never empty, so the default mode is stored as a word too and does not remove the key.
    store(kFillMode, FillModes::name(mode), false);
    UserDefaults::standard().synchronize();
}

LastDisplay RememberedPlaces::lastDisplay()
{
    LastDisplay d;
    d.name = text(kLastDisplayName);
    // The name decides: without it, an address or way left in the defaults is ignored.
    if (d.name.isEmpty())
        return {};
    d.address = text(kLastDisplayAddress);
    // Any word but "sharedNetwork", a missing one included, reads as the access point.
    d.way = text(kLastDisplayWay) == kSharedNetwork ? LastDisplay::Way::SharedNetwork : LastDisplay::Way::AccessPoint;
    return d;
}

void RememberedPlaces::setLastDisplay(const LastDisplay &display)
{
    const bool none = display.isNull();
    store(kLastDisplayName, display.name, none);
    // A named display without an address still removes this key; otherwise the previous display's
    // address would be read back with the new name.
    store(kLastDisplayAddress, display.address, none || display.address.isEmpty());
    store(kLastDisplayWay, display.way == LastDisplay::Way::SharedNetwork ? kSharedNetwork : kAccessPoint, none);
    UserDefaults::standard().synchronize();
}

WifiNetwork RememberedPlaces::networkBefore()
{
    WifiNetwork n;
    n.id = text(kNetworkBeforeId);
    n.uuid = text(kNetworkBeforeUuid);
    // Asked before ssid is filled in, so a stored ssid alone has no say in whether there is a
    // network.
    if (n.isNull())
        return {};
    n.ssid = text(kNetworkBeforeSsid);
    return n;
}

void RememberedPlaces::setNetworkBefore(const WifiNetwork &network)
{
    const bool none = network.isNull();
    store(kNetworkBeforeId, network.id, none || network.id.isEmpty());
    store(kNetworkBeforeUuid, network.uuid, none || network.uuid.isEmpty());
    store(kNetworkBeforeSsid, network.ssid, none || network.ssid.isEmpty());
    UserDefaults::standard().synchronize();
}

bool RememberedPlaces::offersReconnect(const LastDisplay &last, const QString &currentWifi)
{
    if (last.isNull())
        return false;
    // Decided before currentWifi is looked at, so a shared network is offered even when the
    // current one is unknown.
    if (last.way == LastDisplay::Way::SharedNetwork)
        return true;
    // fromDeviceName serves only to lowercase both names here: "Disp_65H" equals "disp_65h", and
    // the model found plays no part.
    return !currentWifi.isEmpty() &&
           DeviceInfo::fromDeviceName(currentWifi).deviceName == DeviceInfo::fromDeviceName(last.name).deviceName;
}
