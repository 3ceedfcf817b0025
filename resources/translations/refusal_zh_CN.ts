<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_RefusedNotReadable</source>
        <translation>%1 未添加：无法读取它（文件已不在，或当前用户无权读取）。</translation>
    </message>
    <message>
        <source>txt_RefusedType</source>
        <translation>%1 未添加：显示屏不接受 .%2 类型。它接受图片（%3）和视频（%4），扩展名须全部大写或全部小写。</translation>
    </message>
    <message>
        <source>txt_RefusedNoType</source>
        <translation>%1 未添加：文件名没有扩展名，无法确定类型。显示屏接受图片（%2）和视频（%3）。</translation>
    </message>
    <message>
        <source>txt_RefusedEmpty</source>
        <translation>%1 未添加：文件是空的。</translation>
    </message>
    <message>
        <source>txt_RefusedNoName</source>
        <translation>%1 未添加：扩展名前没有名称。</translation>
    </message>
    <message>
        <source>txt_RefusedComma</source>
        <translation>%1 未添加：名称中含有逗号，显示屏的播放列表无法保存。</translation>
    </message>
    <message>
        <source>txt_RefusedControl</source>
        <translation>%1 未添加：名称中含有控制字符（%2），显示屏的播放列表无法保存。</translation>
    </message>
    <message>
        <source>txt_RefusedSeparator</source>
        <translation>%1 未添加：名称中含有 %2，显示屏会把它当作文件夹。</translation>
    </message>
    <message>
        <source>txt_RefusedDot</source>
        <translation>%1 未添加：扩展名前的名称中含有点号，显示屏会在此处截断名称。</translation>
    </message>
    <message>
        <source>txt_RefusedSpace</source>
        <translation>%1 未添加：名称中含有空格，显示屏不接受。</translation>
    </message>
    <message>
        <source>txt_RefusedOnDevice</source>
        <translation>%1 未添加：显示屏上已有 %2。</translation>
    </message>
    <message>
        <source>txt_RefusedPickedTwice</source>
        <translation>%1 未添加：一同选择的另一个文件在显示屏上也将是 %2。</translation>
    </message>
    <message>
        <source>txt_RenameOffer</source>
        <translation>以 %1 添加</translation>
    </message>
</context>
</TS>
