<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_DisplayUnnamed</source>
        <translation>显示屏</translation>
    </message>
    <message>
        <source>txt_DisplayUnnamedHeading</source>
        <translation>显示屏</translation>
    </message>
    <message>
        <source>txt_WayAccessPoint</source>
        <translation>通过显示屏自己的接入点</translation>
    </message>
    <message>
        <source>txt_WaySharedNetwork</source>
        <translation>通过共享网络</translation>
    </message>
    <message>
        <source>txt_DisplayHeader</source>
        <translation>%1（%2），%3</translation>
    </message>
    <message>
        <source>txt_ConnectedToDisplay</source>
        <translation>已连接到 %1（%2）</translation>
    </message>
    <message>
        <source>txt_CouldNotReach</source>
        <translation>无法连接到 %1（%2）：%3。</translation>
    </message>
    <message>
        <source>txt_ConnectionEnded</source>
        <translation>与 %1（%2）的连接已断开：%3。</translation>
    </message>
    <message>
        <source>txt_ReachRefused</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>txt_ReachTimedOut</source>
        <translation>%1 秒内没有应答</translation>
    </message>
    <message>
        <source>txt_ReachNoRoute</source>
        <translation>本机没有通往该地址的路由</translation>
    </message>
    <message>
        <source>txt_ReachHostNotFound</source>
        <translation>网络中找不到这个名称</translation>
    </message>
    <message>
        <source>txt_ReachNoAddress</source>
        <translation>不知道它的地址</translation>
    </message>
    <message>
        <source>txt_ReachClosedByPeer</source>
        <translation>显示屏关闭了连接</translation>
    </message>
    <message>
        <source>txt_ReachReadTimedOut</source>
        <translation>显示屏在 %1 秒内没有应答</translation>
    </message>
    <message>
        <source>txt_ReachWriteTimedOut</source>
        <translation>%1 秒内无法向它发送数据</translation>
    </message>
    <message>
        <source>txt_ReachClosedHere</source>
        <translation>连接已在本机上关闭</translation>
    </message>
    <message>
        <source>txt_ReachFailed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>txt_NextPinned</source>
        <translation>请确认显示屏已开机，且它的地址是 %1，然后再次点击“连接”。</translation>
    </message>
    <message>
        <source>txt_NextShared</source>
        <translation>请确认显示屏已开机，并且与本机在同一网络中，然后重新搜索。</translation>
    </message>
    <message>
        <source>txt_NextSharedAgain</source>
        <translation>请确认显示屏已开机并且仍在网络中，然后重新搜索并连接。</translation>
    </message>
    <message>
        <source>txt_NextAccessPointAgain</source>
        <translation>请确认显示屏已开机，且本机仍连接着它的 Wi-Fi 网络，然后再次点击“连接”。</translation>
    </message>
    <message>
        <source>txt_NextOnDisplayNetwork</source>
        <translation>本机已连接显示屏自己的 Wi-Fi 网络 %1：请确认显示屏已开机，然后再次点击“连接”。</translation>
    </message>
    <message>
        <source>txt_NextJoinNetwork</source>
        <translation>请让本机连接显示屏自己的 Wi-Fi 网络，然后再次点击“连接”。</translation>
    </message>
    <message>
        <source>txt_NextJoinNamedNetwork</source>
        <translation>请让本机连接显示屏自己的 Wi-Fi 网络 %1，然后再次点击“连接”。</translation>
    </message>
    <message>
        <source>txt_NextComputerOnNetwork</source>
        <translation>本机当前连接的是 %1。</translation>
    </message>
</context>
</TS>
