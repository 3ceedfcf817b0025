#pragma once

#include "core/fillmode.h"
#include "platform/wifiinterface.h"

#include <QByteArray>
#include <QString>

// The display the window last connected to, and how it was reached.
struct LastDisplay
{
    enum class Way { AccessPoint, SharedNetwork };
    QString name;    // the device's name (on its own access point: the network's name)
    QString address; // where it answered
    Way way = Way::AccessPoint;
    bool isNull() const { return name.isEmpty(); }
    bool operator==(const LastDisplay &other) const = default;
};

// What the window remembers between runs, in the user defaults under the keys below: the window's
// size and place, the folder the file dialog was last left in, how pictures fill the square, the
// display last connected to, and the network the computer was on before it joined a display's.
// Each setter writes through at once (a crash keeps what was set); a getter reads the stored value
// and answers the default for a missing or unreadable one, so a stored value from a later version
// never breaks a start.
class RememberedPlaces
{
public:
    static constexpr char kWindowGeometry[] = "WindowGeometry"; // QWidget::saveGeometry's bytes
    static constexpr char kLastFolder[] = "LastFolder";
    static constexpr char kFillMode[] = "FillMode"; // "stretch", "fill" or "fit"
    static constexpr char kLastDisplayName[] = "LastDisplayName";
    static constexpr char kLastDisplayAddress[] = "LastDisplayAddress";
    static constexpr char kLastDisplayWay[] = "LastDisplayWay"; // "accessPoint" or "sharedNetwork"
    static constexpr char kNetworkBeforeId[] = "NetworkBeforeId";
    static constexpr char kNetworkBeforeUuid[] = "NetworkBeforeUuid";
    static constexpr char kNetworkBeforeSsid[] = "NetworkBeforeSsid";

    // Empty when none was stored.
    static QByteArray windowGeometry();
    static void setWindowGeometry(const QByteArray &geometry);

    // The folder, when it still exists; otherwise empty (the dialog then opens where it would).
    static QString lastFolder();
    // The folder of what was picked; a file's path stores the folder it is in.
    static void setLastFolder(const QString &folderOrFile);

    static FillMode fillMode(); // FillModes::kDefault when none (or an unknown word) was stored
    static void setFillMode(FillMode mode);

    // Null when none was stored; a null display forgets it.
    static LastDisplay lastDisplay();
    static void setLastDisplay(const LastDisplay &display);

    // Null when none was stored; a null network forgets it.
    static WifiNetwork networkBefore();
    static void setNetworkBefore(const WifiNetwork &network);

    // Whether the connect screen offers "Reconnect to NAME" as its main button at start: the last
    // display was reached on a shared network (where it stays reachable), or through its own access
    // point and that is the network the computer is on now (`currentWifi`, null when none or
    // unknown). Names are compared as the connect attempt reads a network's name: case aside.
    static bool offersReconnect(const LastDisplay &last, const QString &currentWifi);
};
