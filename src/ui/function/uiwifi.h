#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The window's access to the computer's Wi-Fi facts. The answer always comes later, on the main
// queue (dropped when `context` is gone), so a slow or hung system service never freezes the window.
namespace UiWifi {
// The names of the networks of the last scan, one per scan result, in the system's order (hidden
// networks left out). When the computer has no usable Wi-Fi the list is empty and `whyEmpty` says
// why in the person's language; otherwise `whyEmpty` is empty (an empty list then means the scan saw
// nothing).
void visibleNetworks(const QObject *context,
                     std::function<void(const QStringList &names, const QString &whyEmpty)> done);
} // namespace UiWifi
