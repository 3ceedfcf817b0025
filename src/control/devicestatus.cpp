/*
 * Turns the raw bytes of a status record into a DeviceStatus and splits its times of day into
 * single digits for display. initWithData logs the record, then reads each field at a fixed offset
 * behind a length check, so a short record leaves the fields it lacks at their defaults.
 * Multi-byte numbers go through the ByteOrder helpers, and the two timer texts through
 * Time::initWithString, which pads their parts.
 */
#include "control/devicestatus.h"

#include "core/byteorder.h"
#include "platform/log.h"

namespace {

// Missing part "00"; one character "0" + it; longer parts as they are.
QString twoDigits(const QString &part)
{
    if (part.isEmpty())
        return QStringLiteral("00");
    if (part.size() == 1)
        return QLatin1Char('0') + part;
    return part;
}

QStringList firstTwo(const QString &field)
{
    const QString f = twoDigits(field);
    // twoDigits has made f at least two characters long, so neither text is empty; "7" gives "0"
    // and "7".
    return {f.mid(0, 1), f.mid(1, 1)};
}

// The record's bytes as the system log shows a byte buffer: "<35a40a01 0a80...>".
QString recordText(const QByteArray &data)
{
    QString out = QStringLiteral("<");
    const QByteArray hex = data.toHex();
    // Eight hex digits are four bytes, so a 42-byte record ends in a group of only two bytes.
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i)
            out += QLatin1Char(' ');
        out += QString::fromLatin1(hex.mid(i, 8));
    }
    return out + QLatin1Char('>');
}

} // namespace

Time::Time(const QString &hour, const QString &minute, const QString &second) : Hour(hour), Minute(minute), Second(second) {}

Time Time::initWithHour(const QString &hour, const QString &minute, const QString &second)
{
    return Time(hour, minute, second);
}

Time Time::initWithString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The index check lets a short text through: "7:5" becomes 07, 05 and 00.
    auto part = [&parts](qsizetype i) { return twoDigits(i < parts.size() ? parts.at(i) : QString()); };
    return Time(part(0), part(1), part(2));
}

QString Time::getTimeString() const
{
    // The three-argument arg() replaces all the markers in one pass, so a "%1" inside a part is
    // not expanded again.
    return QStringLiteral("%1:%2:%3").arg(Hour, Minute, Second);
}

QStringList Time::getTime() const
{
    return getHour() + getMinute() + getSecond();
}

QStringList Time::getHour() const
{
    return firstTwo(Hour);
}

QStringList Time::getMinute() const
{
    return firstTwo(Minute);
}

QStringList Time::getSecond() const
{
    return firstTwo(Second);
}

DeviceStatus DeviceStatus::initWithData(const QByteArray &data)
{
    Log::line(recordText(data));
    DeviceStatus s;
    const qsizetype size = data.size();
    auto has = [size](qsizetype offset, qsizetype width) { return offset + width <= size; };
    // The cast keeps bytes above 127 positive where char is signed: 0xC8 reads as 200, not -56.
    auto byte = [&data](qsizetype offset) { return quint8(data.at(offset)); };

    if (has(3, 1)) {
        s.isRunning = byte(3) == 1;
        s.isDeviceRunning = byte(3) != 0;
    }
    if (has(8, 1))
        s.resolution = byte(8) == 1 ? 512 : 256;
    if (has(4, 1)) {
        s.extraFuncLength = byte(4);
        s.isNewDevice = byte(4) == 10 || byte(4) == 6;
        if (s.isNewDevice && has(39, 3)) {
            s.isBreathLight = byte(39) != 1;
            s.isBlueTooth = byte(40) == 1;
            s.isAutoStart = byte(41) == 1;
        }
        s.isNewDeviceType = byte(4) > 1;
        if (s.isNewDeviceType && has(42, 4)) {
            s.isHaveVersion = true;
            s.baseVersion0 = byte(42);
            s.baseVersion1 = byte(43);
            s.coreVersion0 = byte(44);
            s.coreVersion1 = byte(45);
        }
    }
    if (has(9, 1))
        s.isTimerOpen = byte(9) == 1;
    if (has(18, 2)) {
        const int l1 = byte(18);
        const int l2 = byte(19);
        // Both times are taken or neither. Two "HH:MM:SS" texts of 8 bytes fill offsets 20 to 35,
        // ending just before the angle at 36.
        if (l1 >= 5 && l2 >= 5 && has(20, l1 + l2)) {
            s.openTime = Time::initWithString(QString::fromUtf8(data.mid(20, l1)));
            s.closeTime = Time::initWithString(QString::fromUtf8(data.mid(20 + l1, l2)));
        }
    }
    if (has(10, 8))
        s.SDCapacity = getStorageInfo(data);
    if (has(5, 1))
        s.lightNum = byte(5);
    // High byte first: 1 and 14 give 256 + 14 = 270.
    if (has(36, 2))
        s.angleNum = ByteArrayToShort(byte(36), byte(37));
    if (has(38, 1))
        s.volumeNum = byte(38);
    if (has(6, 2))
        s.playingIndex = ByteArrayToShort(byte(6), byte(7));
    return s;
}

QString DeviceStatus::getStorageInfo(const QByteArray &data)
{
    // Fewer than eight bytes here read as 0 and give "0M"; initWithData checks the length first,
    // so its default capacity stays instead. The division drops any part of a megabyte.
    const qint64 bytes = byteArrayToLong(data.mid(10, 8));
    return QStringLiteral("%1M").arg(bytes / 1048576);
}

qint64 DeviceStatus::byteArrayToLong(const QByteArray &bytes)
{
    return ByteOrder::fromBigEndian<qint64>(bytes);
}

qint16 DeviceStatus::ByteArrayToShort(quint8 high, quint8 low)
{
    const char bytes[2] = {char(high), char(low)};
    return ByteOrder::fromBigEndian<qint16>(QByteArrayView(bytes, 2));
}
