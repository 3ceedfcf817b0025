<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_ProgressOfJob</source>
        <translation> (%1 of %2)</translation>
    </message>
    <message>
        <source>txt_ProgressConverting</source>
        <translation>Converting %1%2: %3%</translation>
    </message>
    <message>
        <source>txt_ProgressSending</source>
        <translation>Sending %1%2: %3%</translation>
    </message>
    <message>
        <source>txt_ProgressSendingRate</source>
        <translation>Sending %1%2: %3% at %4, %5</translation>
    </message>
    <message>
        <source>txt_ProgressWaiting</source>
        <translation>Waiting for the display to take %1%2</translation>
    </message>
    <message>
        <source>txt_ProgressQueued</source>
        <translation>Waiting to be sent: %1</translation>
    </message>
    <message>
        <source>txt_ListSeparator</source>
        <translation>, </translation>
    </message>
    <message>
        <source>txt_TransferRate</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>txt_SecondsLeft</source>
        <translation>about %1 s left</translation>
    </message>
    <message>
        <source>txt_MinutesLeft</source>
        <translation>about %1 min left</translation>
    </message>
    <message>
        <source>txt_FileAdded</source>
        <translation>%1 is on the display.</translation>
    </message>
    <message>
        <source>txt_FileNotConverted</source>
        <translation>%1 could not be converted for the display (%2).</translation>
    </message>
    <message>
        <source>txt_FileNotSent</source>
        <translation>%1 could not be sent to the display (%2).</translation>
    </message>
    <message>
        <source>txt_FileNotAdded</source>
        <translation>%1 could not be added to the display (%2).</translation>
    </message>
    <message>
        <source>txt_NoReasonGiven</source>
        <translation>no reason was given</translation>
    </message>
</context>
</TS>
