#include "cli/clidevice.h"

#include "cli/clisearch.h"
#include "core/utils.h"

int cliSelectDevice(CliContext &context)
{
    Utils *utils = Utils::shareInstance();
    if (context.search) {
        // The search names the device and gives its address; a pin or a name would contradict it.
        if (!context.device.isEmpty() || context.nameGiven)
            return cliError(ExitUsage,
                            QStringLiteral("--search finds the device itself; leave out --device and --name"));
        QList<SSDPInfo> devices;
        qint64 selected = -1;
        if (const int rc = cliSearch(&devices, &selected); rc != ExitOk)
            return rc;
        if (devices.isEmpty())
            return cliError(ExitUnreachable, QStringLiteral("no device answered the search"));
        // Two hosts with the first name: the password would go to whichever sorts first.
        if (selected < 0 || selected >= devices.size())
            return cliError(ExitRefused, QStringLiteral("--search cannot tell which of the devices named %1 is meant; "
                                                        "pick one with --device ADDRESS")
                                             .arg(cliPrintable(devices.first().getName())));
        // As the search view selects a found device: the model from its name, its own address.
        const SSDPInfo &found = devices.at(selected);
        utils->initIPAndResolutionWithName(found.getName());
        utils->deviceInfo.setDeviceIP(found.getIP());
        return ExitOk;
    }
    // A pinned address with no name keeps the model defaults: the Wi-Fi name says nothing about a
    // device that is reached elsewhere.
    QString name;
    if (context.nameGiven)
        name = context.name;
    else if (context.device.isEmpty())
        name = utils->getWifiName();
    utils->initIPAndResolutionWithName(name);
    return ExitOk;
}

QString cliControlEndpoint()
{
    const Utils *utils = Utils::shareInstance();
    return QStringLiteral("%1:%2").arg(utils->controlHost()).arg(utils->controlPort());
}

QString cliFileEndpoint()
{
    const Utils *utils = Utils::shareInstance();
    return QStringLiteral("%1:%2").arg(utils->fileHost()).arg(utils->filePort());
}
