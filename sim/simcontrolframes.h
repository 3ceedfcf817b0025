#pragma once

#include "sim/simstate.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The device's side of the control channel's bytes, without a socket: how it cuts the incoming
// stream into frames and what it answers. (The application's encoders live in src/control; the
// device keeps its own so that each side is checked against the other, not against itself.)
class SimControlFrames
{
public:
    // The order byte of each command, as the device knows them.
    enum Order : quint8 {
        OrderOpen = 0x01,
        OrderClose = 0x02,
        OrderLight = 0x03,
        OrderDelete = 0x04,
        OrderClear = 0x05,
        OrderPause = 0x06,
        OrderContinue = 0x07,
        OrderPlayIndex = 0x08,
        OrderStatus = 0x0A,
        OrderList = 0x0B,
        OrderTimerOn = 0x0D,
        OrderTimerOff = 0x0E,
        OrderAngle = 0x11,
        OrderAp2Sta = 0x12,
        OrderVolume = 0x14,
        OrderBreathLamp = 0x15,
        OrderBlueTooth = 0x16,
        OrderAutoStart = 0x17,
        OrderSta2Ap = 0x18,
    };

    // The length of the frame at the start of `buffer`: > 0 a whole frame of that many bytes,
    // 0 not complete yet, -1 not a frame (no 35 A4 header, or a length that cannot be right).
    //   command frame   byte 0 = bytes that follow (5), 35 A4, order, data (2)
    //   timer frame     byte 0 = bytes that follow (0x29 = 41), 35 A4 0D ...
    //   network switch  byte 0 = length of the whole frame, 35 A4 12, s, p, name, password
    static qsizetype frameLength(const QByteArray &buffer);

    // 35 A4 ORDER 00: every command but GetList and GetStatus is answered so.
    static QByteArray plainReply(quint8 order);

    // 35 A4 ORDER N (32-bit): the head of the play-list download.
    static QByteArray listHead(quint8 order, quint32 length);

    // The answer to GetStatus. A newer device sends 46 bytes with byte 4 = 10 and the firmware
    // versions in bytes 42..45; an older one 42 bytes with byte 4 = 1.
    //   0 35 A4 order | 3 display on | 4 generation | 5 brightness | 6 playing row (16-bit)
    //   8 resolution 512 flag | 9 timer on | 10 storage bytes (64-bit) | 18 L1 = 8 | 19 L2 = 8
    //   20 on time | 28 off time | 36 angle (16-bit) | 38 volume | 39 breath lamp (0 = on)
    //   40 bluetooth | 41 auto-start | 42 base major, minor, core major, minor
    static QByteArray statusRecord(const SimState &state, quint8 order, bool oldDevice);

    // The name of the command with this order byte ("PlayIndex") and its command number (18);
    // "" and 0 for an order byte the device does not know.
    static QString commandName(quint8 order);
    static int commandNumber(quint8 order);
};
