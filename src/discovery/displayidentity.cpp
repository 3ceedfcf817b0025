#include "discovery/displayidentity.h"

#include "platform/localize.h"
#include "platform/printabletext.h"

QString DisplayIdentity::addressText() const
{
    const QString host = printableText(address);
    return port == kUsualPort || port == 0 ? host : host + QLatin1Char(':') + QString::number(port);
}

QString DisplayIdentity::nameText(bool heading) const
{
    if (name.isEmpty())
        return Localize::text(heading ? "txt_DisplayUnnamedHeading" : "txt_DisplayUnnamed");
    return printableText(name);
}

QString DisplayIdentity::wayText() const
{
    return Localize::text(accessPoint ? "txt_WayAccessPoint" : "txt_WaySharedNetwork");
}

QString DisplayIdentity::headerText() const
{
    return Localize::text("txt_DisplayHeader").arg(nameText(true), addressText(), wayText());
}

QString DisplayIdentity::connectedText() const
{
    return Localize::text("txt_ConnectedToDisplay").arg(nameText(), addressText());
}
