<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_MessageAt</source>
        <translation>%1  %2</translation>
    </message>
    <message>
        <source>txt_MessageRepeated</source>
        <translation>%1（%2 次）</translation>
    </message>
</context>
</TS>
