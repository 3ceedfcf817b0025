#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The bytes of the control channel, both directions, without a socket. Every multi-byte integer is
// big-endian, every text UTF-8.
class ControlFrames
{
public:
    // --- lookups, indexed by type - 11 over OpenDevice (11) .. CloseTimer (31) ---

    // The order byte a command carries on the wire; 0 for a type outside 11..31.
    static quint8 getOrderFromType(qint64 type);
    // The event that a good reply to the type produces (ListData: ListUpdated, Password: -1);
    // -1 for a type outside 11..31.
    static qint64 getStatusFromControltype(qint64 type);

    // --- frames the application sends ---

    // Command frame, 6 bytes:
    //   0  1  0x05        bytes that follow
    //   1  1  0x35        header
    //   2  1  0xA4        header
    //   3  1  order byte  getOrderFromType(type)
    //   4  2  data        signed 16-bit, high byte first
    static QByteArray commandFrame(qint64 type, qint16 data);

    // Network-switch frame (Ap2Sta), 6 + s + p bytes:
    //   0  1  6 + s + p   length of the whole frame, these 6 bytes included
    //   1  1  0x35        header
    //   2  1  0xA4        header
    //   3  1  0x12        order byte of Ap2Sta
    //   4  1  s           bytes of the network name
    //   5  1  p           bytes of the password
    //   6  s  name        UTF-8
    //   6+s p  password   UTF-8
    // Byte 0 must hold the total, so name and password together have at most 249 bytes; longer
    // input gives a null array.
    static constexpr int kMaxNetworkText = 249;
    static QByteArray networkSwitchFrame(const QByteArray &name, const QByteArray &password);

    // Timer frame (OpenTimer), 42 bytes:
    //   0  1  0x29        bytes that follow (41)
    //   1  1  0x35        header
    //   2  1  0xA4        header
    //   3  1  0x0D        order byte of OpenTimer
    //   4  1  0x13        length of the date-time text (19)
    //   5  1  0x08        length of the switch-on time
    //   6  1  0x08        length of the switch-off time
    //   7  19 date-time   "yyyy-MM-dd HH:mm:ss", the computer's local clock
    //   26 8  on          "HH:mm:ss"
    //   34 8  off         "HH:mm:ss"
    // Bytes 0 and 4..6 are constants, not computed, so texts whose UTF-8 lengths are not 19, 8 and 8
    // would make them lie: such texts give a null array.
    static QByteArray timerFrame(const QString &dateTime, const QString &startTime, const QString &endTime);

    // Password write: the UTF-8 bytes of the 8 characters typed, nothing else (no length, no header).
    static QByteArray passwordFrame(const QString &password);

    // --- frames the device sends (no length byte in front; one reply is the bytes of one read) ---

    // Plain reply, the answer to every command but GetList, GetStatus and Password:
    //   0  1  0x35        header
    //   1  1  0xA4        header
    //   2  1  order byte  of the command answered
    //   3  …  ignored
    // Passes when the three bytes are there and the order byte is that of `type`.
    static bool checkRecvData(const QByteArray &data, qint64 type);

    // --- reading the device's stream ---
    //
    // The readers below look at the bytes received so far for the reply in flight (a status record,
    // a list head, a list body) and say how much of it the reply takes. None of them touches a
    // socket: the control client reads, collects and calls them.
    struct Parse
    {
        enum Outcome {
            Complete,   // the reply is the first `consumed` bytes
            Incomplete, // more bytes are needed, at least `missing` more
            Invalid,    // no further bytes can make this a good reply
        };
        Outcome outcome = Incomplete;
        qsizetype consumed = 0;
        qsizetype missing = 0;
        qint64 bodyLength = 0; // a list head: the body length it announces (also one over the bound)
    };

    // Status record, the answer to GetStatus (layout in devicestatus.h). It has no length of its
    // own: every record has at least 42 bytes, a newer device's may go on with its firmware versions,
    // so a record is complete at 42 bytes and then takes every byte received. Time texts that run past
    // the bytes received when 42 are there cannot be a record (they would run into the fixed fields
    // from byte 36 on): invalid.
    static Parse parseStatusRecord(QByteArrayView received);

    // List head, the first answer to GetList, exactly 7 bytes:
    //   0  1  0x35        header
    //   1  1  0xA4        header
    //   2  1  0x0B        order byte of GetList
    //   3  4  N           bytes of list body that follow, unsigned; 0: empty list, no body
    // Invalid as soon as a header byte is wrong, or when N is over DeviceLimits::kMaxListBodyBytes.
    static constexpr int kListHeadLength = 7;
    static Parse parseListHead(QByteArrayView received);

    // List body: exactly the `announced` bytes of the head (which never exceeds the bound).
    static Parse parseListBody(QByteArrayView received, qint64 announced);

    // Password reply: accepted when byte 0 is the character '1', whatever follows.
    static bool isPasswordAccepted(const QByteArray &reply);
};
