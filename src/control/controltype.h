#pragma once

#include <QtGlobal>

// The commands of the control channel. Each value is also the tag of the command's socket write and
// of the read of its reply, and the value of controlSocket::currentIns while it is in flight.
enum ControlType : qint64 {
    OpenDevice = 11,
    CloseDevice = 12,
    ContinuePlay = 13,
    GetList = 14,
    GetStatus = 15,
    DeleteItem = 16,
    PausePlay = 17,
    PlayIndex = 18,
    ClearList = 19,
    ListData = 20, // nothing is sent under it: the tag of the list body's read
    Password = 21,
    Ap2Sta = 22,
    Sta2Ap = 23,
    SetAutoStart = 24,
    SetBlueTooth = 25,
    SetBreathLamp = 26,
    SetVolume = 27,
    SetLight = 28,
    SetAngle = 29,
    OpenTimer = 30,
    CloseTimer = 31,
};

// What the control client reports to its delegate. No event carries data: what a reply brings is in
// the shared state or in the client before the event is reported. 38 is not used.
enum ControlEvent : qint64 {
    Disconnected = -2,
    ReplyError = 30,
    SendFailed = 31,
    WriteTimeout = 32,
    ReadTimeout = 33,
    DeviceOpened = 34,
    DeviceClosed = 35,
    PlayContinued = 36,
    ListUpdated = 37,
    StatusReceived = 39,
    ItemDeleted = 40,
    PlayPaused = 41,
    PlayStarted = 42,
    ListCleared = 43,
    PasswordAccepted = 44,
    PasswordRejected = 45,
    Ap2StaDone = 46,
    Sta2ApDone = 47,
    AutoStartSet = 48,
    BlueToothSet = 49,
    BreathLampSet = 50,
    VolumeSet = 51,
    LightSet = 52,
    AngleSet = 53,
    TimerOpened = 54,
    TimerClosed = 55,
    Connected = 56,
};

// The enumerator's name ("PlayIndex"), for traces and messages; "" for a value that has none.
const char *controlTypeName(qint64 type);
const char *controlEventName(qint64 event);

// The command whose good reply produces `event`: the inverse of the reply table
// (ControlFrames::getStatusFromControltype). ListUpdated is GetList's (the body's read, ListData, is
// part of that command); PasswordAccepted and PasswordRejected are Password's. -1 for an event that
// answers no command (Connected, Disconnected, the failures and time-outs).
qint64 controlTypeOfEvent(qint64 event);
