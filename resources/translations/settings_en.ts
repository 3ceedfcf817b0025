<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_ConfigTitle</source>
        <translation>Adjustments</translation>
    </message>
    <message>
        <source>txt_ConfigHint</source>
        <translation>Brightness, volume and the angle of the picture. A change is sent when you let go of the slider.</translation>
    </message>
    <message>
        <source>txt_Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>txt_Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>txt_Angle</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>acc_Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>acc_Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>acc_Angle</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>acc_AnglePlus</source>
        <translation>Angle plus one</translation>
    </message>
    <message>
        <source>acc_AngleMinus</source>
        <translation>Angle minus one</translation>
    </message>
    <message>
        <source>tip_CommandRefused</source>
        <translation>The display did not accept the setting. It is shown as it was.</translation>
    </message>
    <message>
        <source>tip_SendFailed</source>
        <translation>The setting could not be sent to the display.</translation>
    </message>
    <message>
        <source>txt_TimerTitle</source>
        <translation>On/off timer</translation>
    </message>
    <message>
        <source>txt_OpenTime</source>
        <translation>Switch on at</translation>
    </message>
    <message>
        <source>txt_CloseTime</source>
        <translation>Switch off at</translation>
    </message>
    <message>
        <source>txt_TimerSwitch</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>txt_SwitchTitle</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>txt_BlueTooth</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>txt_AutoStart</source>
        <translation>Auto-start</translation>
    </message>
    <message>
        <source>txt_BreathLamp</source>
        <translation>Breath lamp</translation>
    </message>
    <message>
        <source>txt_NetworkTitle</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>txt_NetworkHint</source>
        <translation>Move the display onto a shared Wi-Fi network: pick the network, type its password and join it. The display then leaves its own access point.</translation>
    </message>
    <message>
        <source>txt_ApHint</source>
        <translation>On a shared network, the display can go back to its own access point.</translation>
    </message>
    <message>
        <source>btn_SaveTimer</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>btn_BackToAccessPoint</source>
        <translation>Back to own access point</translation>
    </message>
    <message>
        <source>acc_Timer</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>acc_BlueTooth</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>acc_AutoStart</source>
        <translation>Auto-start</translation>
    </message>
    <message>
        <source>acc_BreathLamp</source>
        <translation>Breath lamp</translation>
    </message>
    <message>
        <source>acc_SaveTimer</source>
        <translation>Save timer</translation>
    </message>
    <message>
        <source>acc_BackToAccessPoint</source>
        <translation>Back to the device's access point</translation>
    </message>
    <message>
        <source>acc_OpenTime</source>
        <translation>Switch-on time</translation>
    </message>
    <message>
        <source>acc_CloseTime</source>
        <translation>Switch-off time</translation>
    </message>
    <message>
        <source>acc_HourTens</source>
        <translation>hour, first digit</translation>
    </message>
    <message>
        <source>acc_HourUnits</source>
        <translation>hour, second digit</translation>
    </message>
    <message>
        <source>acc_MinuteTens</source>
        <translation>minute, first digit</translation>
    </message>
    <message>
        <source>acc_MinuteUnits</source>
        <translation>minute, second digit</translation>
    </message>
    <message>
        <source>acc_SecondTens</source>
        <translation>second, first digit</translation>
    </message>
    <message>
        <source>acc_SecondUnits</source>
        <translation>second, second digit</translation>
    </message>
    <message>
        <source>tip_TimerTimeInvalid</source>
        <translation>A time of day runs from 00:00:00 to 23:59:59. Correct the times first.</translation>
    </message>
    <message>
        <source>tip_NameAndPwdEmpty</source>
        <translation>Pick a Wi-Fi network and type its password.</translation>
    </message>
    <message>
        <source>tip_AlreadyNetworkMode</source>
        <translation>The display is already on a shared network.</translation>
    </message>
    <message>
        <source>tip_AlreadyNormalMode</source>
        <translation>The display is already on its own access point.</translation>
    </message>
    <message>
        <source>tip_WifiNameTooLong</source>
        <translation>A Wi-Fi network name has at most 32 bytes.</translation>
    </message>
    <message>
        <source>tip_WifiPwdTooLong</source>
        <translation>A Wi-Fi password has at most 63 bytes.</translation>
    </message>
    <message>
        <source>txt_WifiName</source>
        <translation>Wi-Fi network</translation>
    </message>
    <message>
        <source>txt_WifiPassword</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>btn_JoinNetwork</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>acc_WifiNetwork</source>
        <translation>Wi-Fi network</translation>
    </message>
    <message>
        <source>acc_WifiPassword</source>
        <translation>Wi-Fi password</translation>
    </message>
    <message>
        <source>acc_JoinNetwork</source>
        <translation>Join network</translation>
    </message>
    <message>
        <source>tip_WifiNoService</source>
        <translation>No Wi-Fi networks to offer: NetworkManager is not running on this computer.</translation>
    </message>
    <message>
        <source>tip_WifiNoDevice</source>
        <translation>No Wi-Fi networks to offer: this computer has no Wi-Fi device.</translation>
    </message>
    <message>
        <source>tip_WifiOff</source>
        <translation>No Wi-Fi networks to offer: Wi-Fi is switched off on this computer.</translation>
    </message>
    <message>
        <source>tip_WifiUnavailable</source>
        <translation>No Wi-Fi networks to offer: this computer has no Wi-Fi in use (no NetworkManager, no Wi-Fi device, or Wi-Fi switched off).</translation>
    </message>
</context>
</TS>
