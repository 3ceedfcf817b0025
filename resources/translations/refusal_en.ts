<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_RefusedNotReadable</source>
        <translation>%1 is not added: it cannot be read (it is gone, or this user may not read it).</translation>
    </message>
    <message>
        <source>txt_RefusedType</source>
        <translation>%1 is not added: .%2 is not a type the display takes. It takes pictures (%3) and videos (%4), their extensions in capitals or in small letters.</translation>
    </message>
    <message>
        <source>txt_RefusedNoType</source>
        <translation>%1 is not added: its name has no extension, so its type is not known. The display takes pictures (%2) and videos (%3).</translation>
    </message>
    <message>
        <source>txt_RefusedEmpty</source>
        <translation>%1 is not added: the file is empty.</translation>
    </message>
    <message>
        <source>txt_RefusedNoName</source>
        <translation>%1 is not added: its name has nothing before the extension.</translation>
    </message>
    <message>
        <source>txt_RefusedComma</source>
        <translation>%1 is not added: its name has a comma, which the display's play-list cannot hold.</translation>
    </message>
    <message>
        <source>txt_RefusedControl</source>
        <translation>%1 is not added: its name has a control character (%2), which the display's play-list cannot hold.</translation>
    </message>
    <message>
        <source>txt_RefusedSeparator</source>
        <translation>%1 is not added: the name has a %2, which the display would take for a folder.</translation>
    </message>
    <message>
        <source>txt_RefusedDot</source>
        <translation>%1 is not added: its name has a dot before the extension, where the display would cut it.</translation>
    </message>
    <message>
        <source>txt_RefusedSpace</source>
        <translation>%1 is not added: its name has a space, which the display does not take.</translation>
    </message>
    <message>
        <source>txt_RefusedOnDevice</source>
        <translation>%1 is not added: the display holds %2 already.</translation>
    </message>
    <message>
        <source>txt_RefusedPickedTwice</source>
        <translation>%1 is not added: another file picked with it becomes %2 on the display too.</translation>
    </message>
    <message>
        <source>txt_RenameOffer</source>
        <translation>Add it as %1</translation>
    </message>
</context>
</TS>
