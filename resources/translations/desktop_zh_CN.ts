<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>tip_JoinAsking</source>
        <translation>正在加入 %1…</translation>
    </message>
    <message>
        <source>tip_JoinPreparing</source>
        <translation>正在加入 %1：正在连接网络…</translation>
    </message>
    <message>
        <source>tip_JoinAuthenticating</source>
        <translation>正在加入 %1：正在验证密码…</translation>
    </message>
    <message>
        <source>tip_JoinGettingAddress</source>
        <translation>正在加入 %1：正在获取地址…</translation>
    </message>
    <message>
        <source>tip_JoinConnected</source>
        <translation>已加入 %1。</translation>
    </message>
    <message>
        <source>tip_JoinWrongPassword</source>
        <translation>%1 不接受该 Wi-Fi 密码，请检查后重试。</translation>
    </message>
    <message>
        <source>tip_JoinTimedOut</source>
        <translation>未能及时加入 %1。显示屏是否已开启并在附近？</translation>
    </message>
    <message>
        <source>tip_JoinNotInRange</source>
        <translation>%1 不在本机 Wi-Fi 的范围内。</translation>
    </message>
    <message>
        <source>tip_JoinNotSaved</source>
        <translation>本机已不再记得网络 %1，请在系统的 Wi-Fi 设置中加入。</translation>
    </message>
    <message>
        <source>tip_JoinRefused</source>
        <translation>系统拒绝加入 %1：%2</translation>
    </message>
    <message>
        <source>tip_JoinFailed</source>
        <translation>无法加入 %1（%2）。</translation>
    </message>
    <message>
        <source>tip_JoinUnsupported</source>
        <translation>在本系统上无法从这里加入 %1，请在系统的 Wi-Fi 设置中加入。</translation>
    </message>
    <message>
        <source>tip_JoinNoService</source>
        <translation>NetworkManager 未运行，无法从这里加入 %1，请在系统的 Wi-Fi 设置中加入。</translation>
    </message>
    <message>
        <source>tip_JoinNoWifiDevice</source>
        <translation>本机没有 Wi-Fi 设备。</translation>
    </message>
    <message>
        <source>tip_JoinWifiOff</source>
        <translation>本机的 Wi-Fi 已关闭。</translation>
    </message>
    <message>
        <source>tip_JoinNoAnswer</source>
        <translation>NetworkManager 没有响应。</translation>
    </message>
</context>
</TS>
