<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>tip_Repeat</source>
        <translation>Cannot add (unsupported format, a space in the name, or already on the list)</translation>
    </message>
</context>
</TS>
