<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>tip_Repeat</source>
        <translation>无法添加（格式不支持；名称含空格、逗号或控制字符，或扩展名前没有名称；或名称已在列表中或重复选择）</translation>
    </message>
    <message>
        <source>tip_NotReadableMedia</source>
        <translation>%1 不是可以读取的图片或视频</translation>
    </message>
    <message>
        <source>tip_FolderNotWritable</source>
        <translation>无法写入文件夹 %1</translation>
    </message>
</context>
</TS>
