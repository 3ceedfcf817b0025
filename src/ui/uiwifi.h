#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The window's access to the computer's Wi-Fi facts. The answer always comes later, on the main
// queue (dropped when `context` is gone), so a slow or hung system service never freezes the window.
namespace UiWifi {
void currentNetworkName(const QObject *context, std::function<void(const QString &)> done);
}
