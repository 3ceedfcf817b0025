// The control channel's readers, on what a device may send: the status record and its time texts,
// the list head and body, the plain replies of every command and the password answer. The first
// byte picks the reader, the rest is the reply; one mode builds the device's own replies with the
// simulator's encoders and checks that the client reads back what went in.
#include "control/controlframes.h"
#include "control/controltype.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/byteorder.h"
#include "fuzzsupport.h"
#include "sim/simcontrolframes.h"
#include "sim/simstate.h"

#include <QRegularExpression>

namespace {

using Parse = ControlFrames::Parse;

quint8 at(QByteArrayView b, qsizetype i)
{
    return quint8(b.at(i));
}

bool sameParse(const Parse &a, const Parse &b)
{
    return a.outcome == b.outcome && a.consumed == b.consumed && a.missing == b.missing && a.bodyLength == b.bodyLength;
}

// What holds for any reader's answer on `size` bytes.
void checkParse(const Parse &p, qsizetype size)
{
    FUZZ_CHECK(p.consumed >= 0 && p.consumed <= size);
    FUZZ_CHECK(p.outcome == Parse::Complete || p.consumed == 0);
    FUZZ_CHECK(p.outcome == Parse::Incomplete ? p.missing > 0 : p.missing == 0);
}

// A time as the record's texts give it: every part at least two characters, and reading its own
// text again gives the same time.
void checkTime(const Time &t)
{
    for (const QString *part : {&t.Hour, &t.Minute, &t.Second})
        FUZZ_CHECK(part->size() >= 2 && !part->contains(QLatin1Char(':')));
    const QStringList digits = t.getTime();
    FUZZ_CHECK(digits.size() == 6);
    for (const QString &d : digits)
        FUZZ_CHECK(d.size() == 1);
    FUZZ_CHECK(Time::initWithString(t.getTimeString()) == t);
}

void statusRecord(QByteArrayView bytes)
{
    const QByteArray data = bytes.toByteArray();
    const qsizetype size = data.size();
    const Parse p = ControlFrames::parseStatusRecord(data);
    checkParse(p, size);
    if (size < DeviceStatus::kRecordLength)
        FUZZ_CHECK(p.outcome == Parse::Incomplete && p.missing == DeviceStatus::kRecordLength - size);
    else
        FUZZ_CHECK(p.outcome != Parse::Incomplete);
    if (p.outcome == Parse::Complete) {
        // A record takes every byte received, and the same bytes read again are the same record.
        FUZZ_CHECK(p.consumed == size);
        FUZZ_CHECK(sameParse(ControlFrames::parseStatusRecord(data.left(p.consumed)), p));
    }

    // The decoder is called on complete records only, but it must stay inside any buffer.
    const DeviceStatus s = DeviceStatus::initWithData(data);
    FUZZ_CHECK(s.isRunning == (size > 3 && at(data, 3) == 1));
    FUZZ_CHECK(s.isDeviceRunning == (size > 3 && at(data, 3) != 0));
    FUZZ_CHECK(s.lightNum == (size > 5 ? at(data, 5) : 0));
    FUZZ_CHECK(s.playingIndex == (size >= 8 ? ByteOrder::fromBigEndian<qint16>(data, 6) : -1));
    FUZZ_CHECK(s.angleNum == ByteOrder::fromBigEndian<qint16>(data, 36));
    FUZZ_CHECK(s.volumeNum == (size > 38 ? at(data, 38) : 0));
    FUZZ_CHECK(s.isNewDeviceType == (size > 4 && at(data, 4) > 1));
    FUZZ_CHECK(s.isHaveVersion == (s.isNewDeviceType && size >= DeviceStatus::kVersionedRecordLength));
    FUZZ_CHECK(!(s.isBlueTooth || s.isAutoStart || s.isBreathLight) || (s.isNewDevice && size >= 42));
    if (size >= 18)
        FUZZ_CHECK(s.SDCapacity == QStringLiteral("%1M").arg(ByteOrder::fromBigEndian<qint64>(data, 10) / 1048576));
    checkTime(s.openTime);
    checkTime(s.closeTime);
    if (p.outcome == Parse::Complete) {
        const int l1 = at(data, 18);
        const int l2 = at(data, 19);
        if (l1 >= 5 && l2 >= 5) {
            FUZZ_CHECK(s.openTime == Time::initWithString(QString::fromUtf8(data.mid(20, l1))));
            FUZZ_CHECK(s.closeTime == Time::initWithString(QString::fromUtf8(data.mid(20 + l1, l2))));
        }
    }
}

void listReply(QByteArrayView stream)
{
    const qsizetype size = stream.size();
    const int headLength = ControlFrames::kListHeadLength;
    // The head as it arrives byte by byte: never complete early, and once invalid it stays so.
    bool invalid = false;
    for (qsizetype k = 0; k <= qMin<qsizetype>(size, headLength); ++k) {
        const Parse h = ControlFrames::parseListHead(stream.first(k));
        checkParse(h, k);
        if (k < headLength)
            FUZZ_CHECK(h.outcome != Parse::Complete);
        if (h.outcome == Parse::Incomplete)
            FUZZ_CHECK(h.missing == headLength - k);
        FUZZ_CHECK(!invalid || h.outcome == Parse::Invalid);
        invalid = h.outcome == Parse::Invalid;
    }
    if (size < headLength)
        return;
    const Parse head = ControlFrames::parseListHead(stream.first(headLength));
    // Bytes behind the head are the body's: they change nothing about the head.
    FUZZ_CHECK(sameParse(ControlFrames::parseListHead(stream), head));
    const bool headerOk =
        at(stream, 0) == 0x35 && at(stream, 1) == 0xA4 && at(stream, 2) == ControlFrames::getOrderFromType(GetList);
    const quint32 announced = ByteOrder::fromBigEndian<quint32>(stream, 3);
    if (head.outcome == Parse::Invalid) {
        FUZZ_CHECK(!headerOk || qint64(announced) > DeviceLimits::kMaxListBodyBytes);
        return;
    }
    FUZZ_CHECK(headerOk && head.outcome == Parse::Complete && head.consumed == headLength);
    FUZZ_CHECK(head.bodyLength == qint64(announced) && head.bodyLength <= DeviceLimits::kMaxListBodyBytes);

    const QByteArrayView body = stream.sliced(headLength);
    const Parse b = ControlFrames::parseListBody(body, head.bodyLength);
    checkParse(b, body.size());
    if (body.size() < head.bodyLength) {
        FUZZ_CHECK(b.outcome == Parse::Incomplete && b.missing == head.bodyLength - body.size());
    } else {
        FUZZ_CHECK(b.outcome == Parse::Complete && b.consumed == head.bodyLength);
        FUZZ_CHECK(sameParse(ControlFrames::parseListBody(body.first(b.consumed), head.bodyLength), b));
    }
}

// A body against an announced length that no head would let through.
void listBodyAnyLength(QByteArrayView input)
{
    const qint64 announced = ByteOrder::fromBigEndian<qint64>(input);
    const QByteArrayView body = input.size() > 8 ? input.sliced(8) : QByteArrayView();
    const Parse b = ControlFrames::parseListBody(body, announced);
    checkParse(b, body.size());
    if (announced < 0 || announced > DeviceLimits::kMaxListBodyBytes)
        FUZZ_CHECK(b.outcome == Parse::Invalid);
    else
        FUZZ_CHECK(b.outcome != Parse::Invalid);
}

void plainReplies(QByteArrayView bytes)
{
    const QByteArray data = bytes.toByteArray();
    const bool header = data.size() >= 3 && at(data, 0) == 0x35 && at(data, 1) == 0xA4;
    for (qint64 type = -2; type <= 60; ++type) {
        const bool inRange = type >= OpenDevice && type <= CloseTimer;
        if (!inRange) {
            FUZZ_CHECK(ControlFrames::getOrderFromType(type) == 0);
            FUZZ_CHECK(ControlFrames::getStatusFromControltype(type) == -1);
        }
        const bool passes = ControlFrames::checkRecvData(data, type);
        FUZZ_CHECK(passes == (header && at(data, 2) == ControlFrames::getOrderFromType(type)));
        // The device's table names the same command for the order byte (the two commands without
        // an order of their own, the list body and the password, aside).
        if (passes && inRange && type != ListData && type != Password)
            FUZZ_CHECK(SimControlFrames::commandNumber(at(data, 2)) == type);
    }
    FUZZ_CHECK(ControlFrames::isPasswordAccepted(data) == (!data.isEmpty() && data.at(0) == '1'));
}

void timeText(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const Time t = Time::initWithString(text);
    checkTime(t);
    // What stands before the first colon is the hour, padded to two characters when shorter.
    const QString hour = text.section(QLatin1Char(':'), 0, 0);
    FUZZ_CHECK(t.Hour == (hour.isEmpty() ? QStringLiteral("00") : hour.size() == 1 ? QLatin1Char('0') + hour : hour));
}

// The record's 8-byte time field as the device fills it.
QByteArray deviceTimeField(const QString &text)
{
    QByteArray bytes = text.toUtf8().left(8);
    while (bytes.size() < 8)
        bytes.append('0');
    return bytes;
}

QString clockText(FuzzedDataProvider &in)
{
    if (in.ConsumeBool())
        return Fuzz::text(in, 12);
    const int h = in.ConsumeIntegralInRange(0, 23);
    const int m = in.ConsumeIntegralInRange(0, 59);
    const int s = in.ConsumeIntegralInRange(0, 59);
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

void deviceEncoders(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    SimState st;
    st.running = in.ConsumeBool();
    st.light = in.ConsumeIntegral<int>();
    st.volume = in.ConsumeIntegral<int>();
    st.angle = in.ConsumeIntegral<int>();
    st.playingIndex = in.ConsumeIntegral<int>();
    st.resolution512 = in.ConsumeBool();
    st.timerOpen = in.ConsumeBool();
    st.bluetooth = in.ConsumeBool();
    st.autoStart = in.ConsumeBool();
    st.breathLampOn = in.ConsumeBool();
    st.storageBytes = in.ConsumeIntegral<quint64>();
    st.baseMajor = in.ConsumeIntegral<int>();
    st.baseMinor = in.ConsumeIntegral<int>();
    st.coreMajor = in.ConsumeIntegral<int>();
    st.coreMinor = in.ConsumeIntegral<int>();
    st.openTime = clockText(in);
    st.closeTime = clockText(in);
    const bool old = in.ConsumeBool();

    const QByteArray record = SimControlFrames::statusRecord(st, SimControlFrames::OrderStatus, old);
    FUZZ_CHECK(record.size() == (old ? DeviceStatus::kRecordLength : DeviceStatus::kVersionedRecordLength));
    const Parse p = ControlFrames::parseStatusRecord(record);
    FUZZ_CHECK(p.outcome == Parse::Complete && p.consumed == record.size());
    FUZZ_CHECK(ControlFrames::checkRecvData(record, GetStatus));

    const DeviceStatus s = DeviceStatus::initWithData(record);
    FUZZ_CHECK(s.isRunning == st.running && s.isDeviceRunning == st.running);
    FUZZ_CHECK(s.lightNum == quint8(st.light));
    FUZZ_CHECK(s.volumeNum == quint8(st.volume));
    FUZZ_CHECK(s.angleNum == qint16(st.angle));
    FUZZ_CHECK(s.playingIndex == qint16(st.playingIndex));
    FUZZ_CHECK(s.resolution == (st.resolution512 ? 512 : 256));
    FUZZ_CHECK(s.isTimerOpen == st.timerOpen);
    FUZZ_CHECK(s.SDCapacity == QStringLiteral("%1M").arg(qint64(st.storageBytes) / 1048576));
    FUZZ_CHECK(s.openTime == Time::initWithString(QString::fromUtf8(deviceTimeField(st.openTime))));
    FUZZ_CHECK(s.closeTime == Time::initWithString(QString::fromUtf8(deviceTimeField(st.closeTime))));
    static const QRegularExpression clock(QStringLiteral("^[0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    if (clock.match(st.openTime).hasMatch())
        FUZZ_CHECK(s.openTime.getTimeString() == st.openTime);
    FUZZ_CHECK(s.extraFuncLength == (old ? 1 : 10));
    FUZZ_CHECK(s.isNewDevice == !old && s.isNewDeviceType == !old && s.isHaveVersion == !old);
    if (!old) {
        FUZZ_CHECK(s.isBreathLight == st.breathLampOn);
        FUZZ_CHECK(s.isBlueTooth == st.bluetooth);
        FUZZ_CHECK(s.isAutoStart == st.autoStart);
        FUZZ_CHECK(s.baseVersion0 == quint8(st.baseMajor) && s.baseVersion1 == quint8(st.baseMinor));
        FUZZ_CHECK(s.coreVersion0 == quint8(st.coreMajor) && s.coreVersion1 == quint8(st.coreMinor));
    }

    const quint32 length = in.ConsumeIntegral<quint32>();
    const Parse head = ControlFrames::parseListHead(SimControlFrames::listHead(SimControlFrames::OrderList, length));
    if (qint64(length) <= DeviceLimits::kMaxListBodyBytes)
        FUZZ_CHECK(head.outcome == Parse::Complete && head.bodyLength == qint64(length));
    else
        FUZZ_CHECK(head.outcome == Parse::Invalid);

    for (qint64 type = OpenDevice; type <= CloseTimer; ++type)
        FUZZ_CHECK(
            ControlFrames::checkRecvData(SimControlFrames::plainReply(ControlFrames::getOrderFromType(type)), type));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size,
                          {statusRecord, listReply, listBodyAnyLength, plainReplies, timeText, deviceEncoders});
}
