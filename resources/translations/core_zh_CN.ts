<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>deviceType_50</source>
        <translation>显示屏 50</translation>
    </message>
</context>
</TS>
