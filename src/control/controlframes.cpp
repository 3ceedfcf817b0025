/*
 * Builds the control channel's outgoing frames and judges the replies. It keeps no state: a
 * builder returns a null array when texts don't fit the frame's length bytes, and a reader gets
 * all bytes collected so far and answers with a Parse. While that is Incomplete, the caller reads
 * on, appends and asks again.
 */
#include "control/controlframes.h"

#include "control/controltype.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/byteorder.h"

#include <iterator>

namespace {

constexpr char kHead0 = char(0x35);
constexpr char kHead1 = char(0xA4);

// One entry per type, OpenDevice (11) first.
constexpr quint8 kOrders[] = {
    0x01, 0x02, 0x07, 0x0B, 0x0A, 0x04, 0x06, 0x08, 0x05, 0x00, 0x00,
    0x12, 0x18, 0x17, 0x16, 0x15, 0x14, 0x03, 0x11, 0x0D, 0x0E,
};
constexpr qint64 kEvents[] = {
    DeviceOpened, DeviceClosed, PlayContinued, ListUpdated, StatusReceived, ItemDeleted, PlayPaused,
    PlayStarted,  ListCleared,  ListUpdated,   -1,          Ap2StaDone,     Sta2ApDone, AutoStartSet,
    BlueToothSet, BreathLampSet, VolumeSet,    LightSet,    AngleSet,       TimerOpened, TimerClosed,
};
// Lookups index both tables by type - OpenDevice, so a table shorter than the range would be read
// past its end. Only the count is checked here; the order of the entries must follow the types by
// hand.
static_assert(std::size(kOrders) == CloseTimer - OpenDevice + 1);
static_assert(std::size(kEvents) == CloseTimer - OpenDevice + 1);
static_assert(ControlFrames::kMaxNetworkText == DeviceLimits::kMaxNetworkSwitchBytes);

bool inRange(qint64 type)
{
    return type >= OpenDevice && type <= CloseTimer;
}

} // namespace

quint8 ControlFrames::getOrderFromType(qint64 type)
{
    return inRange(type) ? kOrders[type - OpenDevice] : 0;
}

qint64 ControlFrames::getStatusFromControltype(qint64 type)
{
    return inRange(type) ? kEvents[type - OpenDevice] : -1;
}

QByteArray ControlFrames::commandFrame(qint64 type, qint16 data)
{
    QByteArray frame;
    frame.reserve(6);
    frame.append(char(0x05)).append(kHead0).append(kHead1).append(char(getOrderFromType(type)));
    ByteOrder::appendBigEndian<qint16>(frame, data);
    return frame;
}

QByteArray ControlFrames::networkSwitchFrame(const QByteArray &name, const QByteArray &password)
{
    const qsizetype s = name.size();
    const qsizetype p = password.size();
    // One byte holds at most 255, and 6 + 249 reaches it; with 250 the total in byte 0 would wrap
    // to 0.
    if (s + p > kMaxNetworkText)
        return QByteArray();
    QByteArray frame;
    frame.reserve(6 + s + p);
    frame.append(char(6 + s + p)).append(kHead0).append(kHead1).append(char(0x12));
    frame.append(char(s)).append(char(p)).append(name).append(password);
    return frame;
}

QByteArray ControlFrames::timerFrame(const QString &dateTime, const QString &startTime, const QString &endTime)
{
    const QByteArray clock = dateTime.toUtf8();
    const QByteArray on = startTime.toUtf8();
    const QByteArray off = endTime.toUtf8();
    // Sizes count UTF-8 bytes, so a text with the right number of characters still fails if one of
    // them takes two bytes.
    if (clock.size() != DeviceLimits::kDateTimeTextLength || on.size() != DeviceLimits::kTimeTextLength
        || off.size() != DeviceLimits::kTimeTextLength)
        return QByteArray();
    QByteArray frame = QByteArray::fromHex("2935a40d130808");
    frame.append(clock).append(on).append(off);
    return frame;
}

QByteArray ControlFrames::passwordFrame(const QString &password)
{
    return DeviceLimits::devicePasswordBytes(password);
}

bool ControlFrames::checkRecvData(const QByteArray &data, qint64 type)
{
    return data.size() >= 3 && data.at(0) == kHead0 && data.at(1) == kHead1
        && quint8(data.at(2)) == getOrderFromType(type);
}

ControlFrames::Parse ControlFrames::parseStatusRecord(QByteArrayView received)
{
    Parse p;
    const qsizetype size = received.size();
    if (size < DeviceStatus::kRecordLength) {
        p.missing = DeviceStatus::kRecordLength - size;
        return p;
    }
    // Without the cast, a length above 127 would turn negative where char is signed.
    const int l1 = quint8(received.at(18));
    const int l2 = quint8(received.at(19));
    // The texts are only cut out when both are at least 5 long.
    if (l1 >= 5 && l2 >= 5 && 20 + l1 + l2 > size) {
        // With 42 bytes received, 22 are left for the texts: lengths 11 and 11 pass, 12 and 11
        // would need 43.
        p.outcome = Parse::Invalid;
        return p;
    }
    p.outcome = Parse::Complete;
    p.consumed = size;
    return p;
}

ControlFrames::Parse ControlFrames::parseListHead(QByteArrayView received)
{
    Parse p;
    const char header[3] = {kHead0, kHead1, char(getOrderFromType(GetList))};
    // Checks whatever has come, so a wrong first byte ends the wait at once instead of after all
    // 7.
    for (qsizetype i = 0; i < 3 && i < received.size(); ++i) {
        if (received.at(i) != header[i]) {
            p.outcome = Parse::Invalid;
            return p;
        }
    }
    if (received.size() < kListHeadLength) {
        p.missing = kListHeadLength - received.size();
        return p;
    }
    const quint32 n = ByteOrder::fromBigEndian<quint32>(received, 3);
    if (qint64(n) > DeviceLimits::kMaxListBodyBytes) {
        p.outcome = Parse::Invalid;
        // Set even though the outcome is Invalid: dealWithRecvListHead() tells an over-long list
        // from a wrong header by it, which leaves it 0.
        p.bodyLength = n;
        return p;
    }
    p.outcome = Parse::Complete;
    p.consumed = kListHeadLength;
    p.bodyLength = n;
    return p;
}

ControlFrames::Parse ControlFrames::parseListBody(QByteArrayView received, qint64 announced)
{
    Parse p;
    // Must precede the size test, which a negative length would pass, giving a negative
    // `consumed`.
    if (announced < 0 || announced > DeviceLimits::kMaxListBodyBytes) {
        p.outcome = Parse::Invalid;
        return p;
    }
    if (received.size() < announced) {
        p.missing = qsizetype(announced) - received.size();
        return p;
    }
    p.outcome = Parse::Complete;
    // Surplus bytes are left out of the count; the caller cuts them off.
    p.consumed = qsizetype(announced);
    return p;
}

bool ControlFrames::isPasswordAccepted(const QByteArray &reply)
{
    return !reply.isEmpty() && reply.at(0) == '1';
}
