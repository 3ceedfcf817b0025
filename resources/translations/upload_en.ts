<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>tip_Repeat</source>
        <translation>Cannot add (an unsupported format; a space, comma or control character in the name, or no name before the extension; or the name is on the list already or picked twice)</translation>
    </message>
    <message>
        <source>tip_NotReadableMedia</source>
        <translation>%1 is not a picture or video that can be read</translation>
    </message>
    <message>
        <source>tip_FolderNotWritable</source>
        <translation>the folder %1 cannot be written</translation>
    </message>
</context>
</TS>
