<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_MessageAt</source>
        <translation>%1  %2</translation>
    </message>
    <message>
        <source>txt_MessageRepeated</source>
        <translation>%1 (%2 times)</translation>
    </message>
</context>
</TS>
