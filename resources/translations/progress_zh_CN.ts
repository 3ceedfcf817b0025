<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_ProgressOfJob</source>
        <translation>（第 %1 个，共 %2 个）</translation>
    </message>
    <message>
        <source>txt_ProgressConverting</source>
        <translation>正在转换 %1%2：%3%</translation>
    </message>
    <message>
        <source>txt_ProgressSending</source>
        <translation>正在发送 %1%2：%3%</translation>
    </message>
    <message>
        <source>txt_ProgressSendingRate</source>
        <translation>正在发送 %1%2：%3%，%4，%5</translation>
    </message>
    <message>
        <source>txt_ProgressWaiting</source>
        <translation>等待显示屏确认 %1%2</translation>
    </message>
    <message>
        <source>txt_ProgressQueued</source>
        <translation>等待发送：%1</translation>
    </message>
    <message>
        <source>txt_ListSeparator</source>
        <translation>、</translation>
    </message>
    <message>
        <source>txt_TransferRate</source>
        <translation>%1/秒</translation>
    </message>
    <message>
        <source>txt_SecondsLeft</source>
        <translation>约剩 %1 秒</translation>
    </message>
    <message>
        <source>txt_MinutesLeft</source>
        <translation>约剩 %1 分钟</translation>
    </message>
    <message>
        <source>txt_FileAdded</source>
        <translation>%1 已在显示屏上。</translation>
    </message>
    <message>
        <source>txt_FileNotConverted</source>
        <translation>%1 无法转换为显示屏可用的格式（%2）。</translation>
    </message>
    <message>
        <source>txt_FileNotSent</source>
        <translation>%1 无法发送到显示屏（%2）。</translation>
    </message>
    <message>
        <source>txt_FileNotAdded</source>
        <translation>%1 无法添加到显示屏（%2）。</translation>
    </message>
    <message>
        <source>txt_NoReasonGiven</source>
        <translation>未给出原因</translation>
    </message>
</context>
</TS>
