<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_DisplayUnnamed</source>
        <translation>the display</translation>
    </message>
    <message>
        <source>txt_DisplayUnnamedHeading</source>
        <translation>The display</translation>
    </message>
    <message>
        <source>txt_WayAccessPoint</source>
        <translation>through its own access point</translation>
    </message>
    <message>
        <source>txt_WaySharedNetwork</source>
        <translation>on a shared network</translation>
    </message>
    <message>
        <source>txt_DisplayHeader</source>
        <translation>%1 at %2, %3</translation>
    </message>
    <message>
        <source>txt_ConnectedToDisplay</source>
        <translation>Connected to %1 at %2</translation>
    </message>
    <message>
        <source>txt_CouldNotReach</source>
        <translation>Could not reach %1 at %2: %3.</translation>
    </message>
    <message>
        <source>txt_ConnectionEnded</source>
        <translation>The connection to %1 at %2 ended: %3.</translation>
    </message>
    <message>
        <source>txt_ReachRefused</source>
        <translation>the connection was refused</translation>
    </message>
    <message>
        <source>txt_ReachTimedOut</source>
        <translation>no answer within %1 s</translation>
    </message>
    <message>
        <source>txt_ReachNoRoute</source>
        <translation>this computer has no route to that address</translation>
    </message>
    <message>
        <source>txt_ReachHostNotFound</source>
        <translation>that name is not known on this network</translation>
    </message>
    <message>
        <source>txt_ReachNoAddress</source>
        <translation>no address is known for it</translation>
    </message>
    <message>
        <source>txt_ReachClosedByPeer</source>
        <translation>the display closed the connection</translation>
    </message>
    <message>
        <source>txt_ReachReadTimedOut</source>
        <translation>the display did not answer within %1 s</translation>
    </message>
    <message>
        <source>txt_ReachWriteTimedOut</source>
        <translation>nothing could be sent to it within %1 s</translation>
    </message>
    <message>
        <source>txt_ReachClosedHere</source>
        <translation>the connection was closed on this computer</translation>
    </message>
    <message>
        <source>txt_ReachFailed</source>
        <translation>the connection failed</translation>
    </message>
    <message>
        <source>txt_NextPinned</source>
        <translation>Check that the display is switched on and that %1 is its address, then press Connect again.</translation>
    </message>
    <message>
        <source>txt_NextShared</source>
        <translation>Check that the display is switched on and on the same network as this computer, then search again.</translation>
    </message>
    <message>
        <source>txt_NextSharedAgain</source>
        <translation>Check that the display is switched on and still on the network, then search and connect again.</translation>
    </message>
    <message>
        <source>txt_NextAccessPointAgain</source>
        <translation>Check that the display is switched on and that this computer is still on its Wi-Fi network, then press Connect again.</translation>
    </message>
    <message>
        <source>txt_NextOnDisplayNetwork</source>
        <translation>This computer is on the display's own Wi-Fi network, %1: check that the display is switched on, then press Connect again.</translation>
    </message>
    <message>
        <source>txt_NextJoinNetwork</source>
        <translation>Join the display's own Wi-Fi network on this computer, then press Connect again.</translation>
    </message>
    <message>
        <source>txt_NextJoinNamedNetwork</source>
        <translation>Join the display's own Wi-Fi network, %1, on this computer, then press Connect again.</translation>
    </message>
    <message>
        <source>txt_NextComputerOnNetwork</source>
        <translation>This computer is on %1 now.</translation>
    </message>
</context>
</TS>
