/*
 * Turns bytes into control frames and device state into reply bytes, keeping nothing between
 * calls. A caller passes its receive buffer to frameLength, takes off that many bytes when the
 * result is positive, and builds the reply from the frame's order byte. One table links order
 * bytes to command numbers and names, and an order byte missing from it counts as unknown. Record
 * offsets follow from the order of the appends alone.
 */
#include "sim/simcontrolframes.h"

#include "core/byteorder.h"

namespace {

constexpr char kHead0 = char(0x35);
constexpr char kHead1 = char(0xA4);

struct Command
{
    quint8 order;
    int number;
    const char *name;
};

using F = SimControlFrames;
constexpr Command kCommands[] = {
    {F::OrderOpen, 11, "OpenDevice"},
    {F::OrderClose, 12, "CloseDevice"},
    {F::OrderContinue, 13, "ContinuePlay"},
    {F::OrderList, 14, "GetList"},
    {F::OrderStatus, 15, "GetStatus"},
    {F::OrderDelete, 16, "DeleteItem"},
    {F::OrderPause, 17, "PausePlay"},
    {F::OrderPlayIndex, 18, "PlayIndex"},
    {F::OrderClear, 19, "ClearList"},
    {F::OrderAp2Sta, 22, "Ap2Sta"},
    {F::OrderSta2Ap, 23, "Sta2Ap"},
    {F::OrderAutoStart, 24, "SetAutoStart"},
    {F::OrderBlueTooth, 25, "SetBlueTooth"},
    {F::OrderBreathLamp, 26, "SetBreathLamp"},
    {F::OrderVolume, 27, "SetVolume"},
    {F::OrderLight, 28, "SetLight"},
    {F::OrderAngle, 29, "SetAngle"},
    {F::OrderTimerOn, 30, "OpenTimer"},
    {F::OrderTimerOff, 31, "CloseTimer"},
};
const Command *findCommand(quint8 order)
{
    for (const Command &c : kCommands) {
        if (c.order == order)
            return &c;
    }
    return nullptr;
}

// The record's time fields are 8 bytes wide whatever the state holds.
QByteArray fixed8(const QString &text)
{
    // Cuts by bytes, not characters, and pads with the digit '0', not NUL: "12:30" becomes
    // "12:30000" and an empty time "00000000".
    QByteArray bytes = text.toUtf8().left(8);
    while (bytes.size() < 8)
        bytes.append('0');
    return bytes;
}

} // namespace

qsizetype SimControlFrames::frameLength(const QByteArray &buffer)
{
    // Header bytes are checked as soon as they arrive, so a wrong stream is refused after two or
    // three bytes instead of after four.
    if (buffer.size() >= 2 && buffer.at(1) != kHead0)
        return -1;
    if (buffer.size() >= 3 && buffer.at(2) != kHead1)
        return -1;
    if (buffer.size() < 4)
        return 0;
    const qsizetype first = quint8(buffer.at(0));
    qsizetype total;
    // The network switch counts its own first byte: a 4-byte name and an 8-byte password give 6 +
    // 4 + 8 = 18. Other frames count what follows, so 5 means 6 bytes in all. The minimums keep
    // the order byte, and here both length bytes, inside the frame for code that indexes them.
    if (quint8(buffer.at(3)) == SimControlFrames::OrderAp2Sta) {
        if (first < 6)
            return -1;
        total = first;
    } else {
        if (first < 3)
            return -1;
        total = first + 1;
    }
    return buffer.size() >= total ? total : 0;
}

QByteArray SimControlFrames::plainReply(quint8 order)
{
    QByteArray out;
    out.append(kHead0).append(kHead1).append(char(order)).append('\0');
    return out;
}

QByteArray SimControlFrames::listHead(quint8 order, quint32 length)
{
    QByteArray out;
    out.append(kHead0).append(kHead1).append(char(order));
    ByteOrder::appendBigEndian<quint32>(out, length);
    return out;
}

QByteArray SimControlFrames::statusRecord(const SimState &s, quint8 order, bool oldDevice)
{
    QByteArray r;
    r.append(kHead0).append(kHead1).append(char(order));
    r.append(char(s.running ? 1 : 0));
    r.append(char(oldDevice ? 1 : 10));
    r.append(char(quint8(s.light)));
    ByteOrder::appendBigEndian<qint16>(r, qint16(s.playingIndex));
    r.append(char(s.resolution512 ? 1 : 0));
    r.append(char(s.timerOpen ? 1 : 0));
    ByteOrder::appendBigEndian<quint64>(r, s.storageBytes);
    r.append(char(8)).append(char(8));
    r.append(fixed8(s.openTime)).append(fixed8(s.closeTime));
    ByteOrder::appendBigEndian<qint16>(r, qint16(s.angle));
    r.append(char(quint8(s.volume)));
    if (oldDevice) {
        // Bytes 39..41 are there but mean nothing on an older device.
        r.append(3, '\0');
        return r;
    }
    // Inverted on the wire, unlike the flags around it; SimControlServer reads the command's data
    // the same way, 0 for on.
    r.append(char(s.breathLampOn ? 0 : 1));
    r.append(char(s.bluetooth ? 1 : 0));
    r.append(char(s.autoStart ? 1 : 0));
    r.append(char(quint8(s.baseMajor))).append(char(quint8(s.baseMinor)));
    r.append(char(quint8(s.coreMajor))).append(char(quint8(s.coreMinor)));
    return r;
}

QString SimControlFrames::commandName(quint8 order)
{
    const Command *c = findCommand(order);
    return c ? QString::fromLatin1(c->name) : QString();
}

int SimControlFrames::commandNumber(quint8 order)
{
    const Command *c = findCommand(order);
    return c ? c->number : 0;
}
