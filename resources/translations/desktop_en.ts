<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>tip_JoinAsking</source>
        <translation>Joining %1…</translation>
    </message>
    <message>
        <source>tip_JoinPreparing</source>
        <translation>Joining %1: reaching the network…</translation>
    </message>
    <message>
        <source>tip_JoinAuthenticating</source>
        <translation>Joining %1: checking the password…</translation>
    </message>
    <message>
        <source>tip_JoinGettingAddress</source>
        <translation>Joining %1: getting an address…</translation>
    </message>
    <message>
        <source>tip_JoinConnected</source>
        <translation>Joined %1.</translation>
    </message>
    <message>
        <source>tip_JoinWrongPassword</source>
        <translation>%1 did not take the Wi-Fi password. Check it and try again.</translation>
    </message>
    <message>
        <source>tip_JoinTimedOut</source>
        <translation>%1 could not be joined in time. Is the display switched on and near?</translation>
    </message>
    <message>
        <source>tip_JoinNotInRange</source>
        <translation>%1 is not in range of this computer's Wi-Fi.</translation>
    </message>
    <message>
        <source>tip_JoinNotSaved</source>
        <translation>This computer no longer knows the network %1. Join it in the system's Wi-Fi settings.</translation>
    </message>
    <message>
        <source>tip_JoinRefused</source>
        <translation>The system refused to join %1: %2</translation>
    </message>
    <message>
        <source>tip_JoinFailed</source>
        <translation>%1 could not be joined (%2).</translation>
    </message>
    <message>
        <source>tip_JoinUnsupported</source>
        <translation>%1 cannot be joined from here on this system. Join it in the system's Wi-Fi settings.</translation>
    </message>
    <message>
        <source>tip_JoinNoService</source>
        <translation>NetworkManager is not running, so %1 cannot be joined from here. Join it in the system's Wi-Fi settings.</translation>
    </message>
    <message>
        <source>tip_JoinNoWifiDevice</source>
        <translation>This computer has no Wi-Fi device.</translation>
    </message>
    <message>
        <source>tip_JoinWifiOff</source>
        <translation>Wi-Fi is switched off on this computer.</translation>
    </message>
    <message>
        <source>tip_JoinNoAnswer</source>
        <translation>NetworkManager does not answer.</translation>
    </message>
</context>
</TS>
