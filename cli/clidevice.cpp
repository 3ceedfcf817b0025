#include "cli/clidevice.h"

#include "core/utils.h"

int cliSelectDevice(CliContext &context)
{
    Utils *utils = Utils::shareInstance();
    if (context.search)
        return cliError(ExitUsage, QStringLiteral("--search is not available in this build"));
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
