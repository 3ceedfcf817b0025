<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_ConnectStatus_YES</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>txt_ConnectStatus_NO</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>txt_StorageInfo</source>
        <translation>Storage: </translation>
    </message>
    <message>
        <source>txt_ConnectTitle</source>
        <translation>Connect to the display</translation>
    </message>
    <message>
        <source>txt_ConnectHintAp</source>
        <translation>Join the display's own Wi-Fi network on this computer, then press Connect.</translation>
    </message>
    <message>
        <source>txt_ConnectHintSearch</source>
        <translation>Search the shared Wi-Fi network for displays, pick one, then press Connect.</translation>
    </message>
    <message>
        <source>txt_DeviceList</source>
        <translation>Displays found</translation>
    </message>
    <message>
        <source>btn_Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>btn_PlayList</source>
        <translation>Play-list</translation>
    </message>
    <message>
        <source>btn_Function</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>btn_Configuration</source>
        <translation>Adjustments</translation>
    </message>
    <message>
        <source>btn_Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>btn_VideoStore</source>
        <translation>Video store</translation>
    </message>
    <message>
        <source>btn_Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>btn_ConnectDevice</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>btn_ChangeToSearchView</source>
        <translation>Search a shared network…</translation>
    </message>
    <message>
        <source>btn_Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>btn_SearchDevice</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>btn_OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>acc_ConnectScreen</source>
        <translation>Connect screen</translation>
    </message>
    <message>
        <source>acc_PlayListScreen</source>
        <translation>Play-list screen</translation>
    </message>
    <message>
        <source>acc_FunctionScreen</source>
        <translation>Function screen</translation>
    </message>
    <message>
        <source>acc_ConfigurationScreen</source>
        <translation>Adjustment screen</translation>
    </message>
    <message>
        <source>acc_CurrentScreen</source>
        <translation>shown now</translation>
    </message>
    <message>
        <source>acc_Power</source>
        <translation>Power</translation>
    </message>
    <message>
        <source>acc_PlayPause</source>
        <translation>Play or pause</translation>
    </message>
    <message>
        <source>acc_Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>acc_Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>acc_Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>acc_Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>acc_SearchSharedNetwork</source>
        <translation>Search a shared network</translation>
    </message>
    <message>
        <source>acc_Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>acc_Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>acc_Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>acc_Searching</source>
        <translation>Searching</translation>
    </message>
    <message>
        <source>acc_Connecting</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>acc_OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>acc_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>acc_DevicePassword</source>
        <translation>Device password</translation>
    </message>
    <message>
        <source>tip_InsSocketDisconnect</source>
        <translation>The connection to the display is closed.</translation>
    </message>
    <message>
        <source>txt_DeviceSentUnasked</source>
        <translation>the display sent data it was not asked for</translation>
    </message>
    <message>
        <source>tip_InsSocketConnect</source>
        <translation>Connected to the display.</translation>
    </message>
    <message>
        <source>tip_OpenDevice</source>
        <translation>The display is switched on.</translation>
    </message>
    <message>
        <source>tip_CloseDevice</source>
        <translation>The display is switched off.</translation>
    </message>
    <message>
        <source>tip_ContinuePlay</source>
        <translation>Playback continues.</translation>
    </message>
    <message>
        <source>tip_StopPlay</source>
        <translation>Playback is paused.</translation>
    </message>
    <message>
        <source>tip_StartPlay</source>
        <translation>Playing the selected entry.</translation>
    </message>
    <message>
        <source>tip_UpdateList</source>
        <translation>The play-list is up to date.</translation>
    </message>
    <message>
        <source>tip_DeleteItem</source>
        <translation>The entry is deleted.</translation>
    </message>
    <message>
        <source>tip_ClearList</source>
        <translation>The play-list is cleared.</translation>
    </message>
    <message>
        <source>tip_PwdError</source>
        <translation>The device password is wrong. It has 8 characters.</translation>
    </message>
    <message>
        <source>tip_EnsurePwd</source>
        <translation>Enter the device password (8 characters):</translation>
    </message>
    <message>
        <source>tip_NetworkDisconnect</source>
        <translation>The display is not connected. Connect to it first.</translation>
    </message>
    <message>
        <source>tip_DeviceIsConnected</source>
        <translation>The display is connected already.</translation>
    </message>
    <message>
        <source>tip_UnselectDevice</source>
        <translation>Pick a display from the list first (search if the list is empty).</translation>
    </message>
    <message>
        <source>tip_IsUploading</source>
        <translation>Files are being uploaded. Wait until the upload has finished.</translation>
    </message>
    <message>
        <source>tip_WaitForOperation</source>
        <translation>The display is still busy with the last command. Try again in a moment.</translation>
    </message>
    <message>
        <source>tip_SetAP2StaSuccess</source>
        <translation>The display is joining the shared network. Connect to it there.</translation>
    </message>
    <message>
        <source>tip_SetSta2ApSuccess</source>
        <translation>The display is back on its own access point. Connect to it there.</translation>
    </message>
    <message>
        <source>tip_SetAutoStartSuccess</source>
        <translation>Auto-start is set.</translation>
    </message>
    <message>
        <source>tip_SetBlueToothSuccess</source>
        <translation>Bluetooth is set.</translation>
    </message>
    <message>
        <source>tip_SetBreathLightSuccess</source>
        <translation>The breath lamp is set.</translation>
    </message>
    <message>
        <source>tip_SetVolumeSuccess</source>
        <translation>The volume is set.</translation>
    </message>
    <message>
        <source>tip_SetLightSuccess</source>
        <translation>The brightness is set.</translation>
    </message>
    <message>
        <source>tip_SetAngleSuccess</source>
        <translation>The angle is set.</translation>
    </message>
    <message>
        <source>tip_OpenTimerSuccess</source>
        <translation>The on/off timer is on.</translation>
    </message>
    <message>
        <source>tip_CloseTimerSuccess</source>
        <translation>The on/off timer is off.</translation>
    </message>
    <message>
        <source>tip_SharedDeviceName</source>
        <translation>More than one display answers with the name %1: check the address beside it before you connect.</translation>
    </message>
    <message>
        <source>tip_SearchListCut</source>
        <translation>More displays answered than one search lists; only the first %1 are shown.</translation>
    </message>
    <message>
        <source>txt_CommandNotConfirmed</source>
        <translation>The display did not confirm %1.</translation>
    </message>
    <message>
        <source>cmd_OpenDevice</source>
        <translation>switching it on</translation>
    </message>
    <message>
        <source>cmd_CloseDevice</source>
        <translation>switching it off</translation>
    </message>
    <message>
        <source>cmd_ContinuePlay</source>
        <translation>continuing playback</translation>
    </message>
    <message>
        <source>cmd_PausePlay</source>
        <translation>pausing playback</translation>
    </message>
    <message>
        <source>cmd_PlayIndex</source>
        <translation>playing the chosen entry</translation>
    </message>
    <message>
        <source>cmd_DeleteItem</source>
        <translation>deleting the entry</translation>
    </message>
    <message>
        <source>cmd_ClearList</source>
        <translation>clearing the play-list</translation>
    </message>
    <message>
        <source>cmd_SetLight</source>
        <translation>setting the brightness</translation>
    </message>
    <message>
        <source>cmd_SetVolume</source>
        <translation>setting the volume</translation>
    </message>
    <message>
        <source>cmd_SetAngle</source>
        <translation>setting the angle</translation>
    </message>
    <message>
        <source>cmd_SetBlueTooth</source>
        <translation>switching Bluetooth</translation>
    </message>
    <message>
        <source>cmd_SetAutoStart</source>
        <translation>switching auto-start</translation>
    </message>
    <message>
        <source>cmd_SetBreathLamp</source>
        <translation>switching the breath lamp</translation>
    </message>
    <message>
        <source>cmd_OpenTimer</source>
        <translation>switching the timer on</translation>
    </message>
    <message>
        <source>cmd_CloseTimer</source>
        <translation>switching the timer off</translation>
    </message>
    <message>
        <source>cmd_Ap2Sta</source>
        <translation>joining the Wi-Fi network</translation>
    </message>
    <message>
        <source>cmd_Sta2Ap</source>
        <translation>going back to its own access point</translation>
    </message>
    <message>
        <source>cmd_GetStatus</source>
        <translation>reading its status</translation>
    </message>
</context>
</TS>
