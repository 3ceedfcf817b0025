/*
 * Turns the control channel's command and event numbers into names for traces and leads an event
 * back to the command it answers. The two kinds of number overlap: 30 is OpenTimer as a command
 * and ReplyError as an event, so a caller must pick the lookup that fits its number. The way back
 * searches the reply table in ControlFrames instead of keeping a second table that would have to
 * be kept in step.
 */
#include "control/controltype.h"

#include "control/controlframes.h"

const char *controlTypeName(qint64 type)
{
    // Indexed by type - OpenDevice, so the entries must follow the enum's order without a gap:
    // PlayIndex is 18 and finds names[7].
    static const char *const names[] = {
        "OpenDevice", "CloseDevice", "ContinuePlay", "GetList", "GetStatus", "DeleteItem", "PausePlay",
        "PlayIndex", "ClearList", "ListData", "Password", "Ap2Sta", "Sta2Ap", "SetAutoStart",
        "SetBlueTooth", "SetBreathLamp", "SetVolume", "SetLight", "SetAngle", "OpenTimer", "CloseTimer",
    };
    // Numbers outside 11 to 31, the idle value -1 among them, must not reach the index below.
    if (type < OpenDevice || type > CloseTimer)
        return "";
    return names[type - OpenDevice];
}

const char *controlEventName(qint64 event)
{
    switch (event) {
    case Disconnected: return "Disconnected";
    case ReplyError: return "ReplyError";
    case SendFailed: return "SendFailed";
    case WriteTimeout: return "WriteTimeout";
    case ReadTimeout: return "ReadTimeout";
    case DeviceOpened: return "DeviceOpened";
    case DeviceClosed: return "DeviceClosed";
    case PlayContinued: return "PlayContinued";
    case ListUpdated: return "ListUpdated";
    case StatusReceived: return "StatusReceived";
    case ItemDeleted: return "ItemDeleted";
    case PlayPaused: return "PlayPaused";
    case PlayStarted: return "PlayStarted";
    case ListCleared: return "ListCleared";
    case PasswordAccepted: return "PasswordAccepted";
    case PasswordRejected: return "PasswordRejected";
    case Ap2StaDone: return "Ap2StaDone";
    case Sta2ApDone: return "Sta2ApDone";
    case AutoStartSet: return "AutoStartSet";
    case BlueToothSet: return "BlueToothSet";
    case BreathLampSet: return "BreathLampSet";
    case VolumeSet: return "VolumeSet";
    case LightSet: return "LightSet";
    case AngleSet: return "AngleSet";
    case TimerOpened: return "TimerOpened";
    case TimerClosed: return "TimerClosed";
    case Connected: return "Connected";
    default: return "";
    }
}

qint64 controlTypeOfEvent(qint64 event)
{
    // One slot of the reply table cannot hold both outcomes of Password, so they are matched
    // before the search.
    if (event == PasswordAccepted || event == PasswordRejected)
        return Password;
    // Password's slot in the table is -1, which is no event.
    if (event < 0)
        return -1;
    // The first type that answers with it: GetList comes before ListData.
    for (qint64 type = OpenDevice; type <= CloseTimer; ++type) {
        if (ControlFrames::getStatusFromControltype(type) == event)
            return type;
    }
    return -1;
}
