#include "sim/simcontrolframes.h"

#include "core/utils.h"

#include <QtEndian>

namespace {

constexpr char kHead0 = char(0x35);
constexpr char kHead1 = char(0xA4);
constexpr quint8 kOrderNetworkSwitch = 0x12;

struct Command
{
    quint8 order;
    int number;
    const char *name;
};

constexpr Command kCommands[] = {
    {0x01, 11, "OpenDevice"},   {0x02, 12, "CloseDevice"},   {0x07, 13, "ContinuePlay"},
    {0x0B, 14, "GetList"},      {0x0A, 15, "GetStatus"},     {0x04, 16, "DeleteItem"},
    {0x06, 17, "PausePlay"},    {0x08, 18, "PlayIndex"},     {0x05, 19, "ClearList"},
    {0x12, 22, "Ap2Sta"},       {0x18, 23, "Sta2Ap"},        {0x17, 24, "SetAutoStart"},
    {0x16, 25, "SetBlueTooth"}, {0x15, 26, "SetBreathLamp"}, {0x14, 27, "SetVolume"},
    {0x03, 28, "SetLight"},     {0x11, 29, "SetAngle"},      {0x0D, 30, "OpenTimer"},
    {0x0E, 31, "CloseTimer"},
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
    QByteArray bytes = text.toUtf8().left(8);
    while (bytes.size() < 8)
        bytes.append('0');
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian<quint64>(value, out.data());
    return out;
}

} // namespace

qsizetype SimControlFrames::frameLength(const QByteArray &buffer)
{
    if (buffer.size() >= 2 && buffer.at(1) != kHead0)
        return -1;
    if (buffer.size() >= 3 && buffer.at(2) != kHead1)
        return -1;
    if (buffer.size() < 4)
        return 0;
    const qsizetype first = quint8(buffer.at(0));
    qsizetype total;
    if (quint8(buffer.at(3)) == kOrderNetworkSwitch) {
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
    out.resize(7);
    qToBigEndian<quint32>(length, out.data() + 3);
    return out;
}

QByteArray SimControlFrames::statusRecord(const SimState &s, quint8 order, bool oldDevice)
{
    QByteArray r;
    r.append(kHead0).append(kHead1).append(char(order));
    r.append(char(s.running ? 1 : 0));
    r.append(char(oldDevice ? 1 : 10));
    r.append(char(quint8(s.light)));
    r.append(Utils::shortToByteArray(qint16(s.playingIndex)));
    r.append(char(s.resolution512 ? 1 : 0));
    r.append(char(s.timerOpen ? 1 : 0));
    r.append(be64(s.storageBytes));
    r.append(char(8)).append(char(8));
    r.append(fixed8(s.openTime)).append(fixed8(s.closeTime));
    r.append(Utils::shortToByteArray(qint16(s.angle)));
    r.append(char(quint8(s.volume)));
    if (oldDevice) {
        // Bytes 39..41 are there but mean nothing on an older device.
        r.append(3, '\0');
        return r;
    }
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
