#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A time of day as the device writes it: three texts of normally two digits each.
class Time
{
public:
    Time() = default; // 00:00:00
    Time(const QString &hour, const QString &minute, const QString &second);
    static Time initWithHour(const QString &hour, const QString &minute, const QString &second);
    // "HH:MM:SS". A missing or empty part is taken as "00", a one-character part gets a leading 0;
    // anything after the third part is ignored.
    static Time initWithString(const QString &text);

    QString getTimeString() const; // "Hour:Minute:Second"
    // The first and second character of Hour, Minute and Second, one text each (six in all).
    QStringList getTime() const;
    // The first and second character of that field; a field shorter than two characters reads as
    // if padded with leading zeros.
    QStringList getHour() const;
    QStringList getMinute() const;
    QStringList getSecond() const;

    QString Hour = QStringLiteral("00");
    QString Minute = QStringLiteral("00");
    QString Second = QStringLiteral("00");

    bool operator==(const Time &other) const = default;
};

// The device's answer to GetStatus, decoded.
//
// Status record:
//   0   3   not examined
//   3   1   display on          isRunning when 1
//   4   1   device generation   extraFuncLength; isNewDevice when 10 or 6
//   5   1   brightness          lightNum
//   6   2   playing row         playingIndex, signed 16-bit
//   8   1   resolution flag     resolution 512 when 1, else 256
//   9   1   timer               isTimerOpen when 1
//   10  8   storage in bytes    SDCapacity "%ldM" of the value / 1048576
//   18  1   L1                  length of the switch-on time
//   19  1   L2                  length of the switch-off time
//   20  L1  switch-on time      openTime, when L1 and L2 are both at least 5
//   20+L1 L2 switch-off time    closeTime, likewise
//   36  2   display angle       angleNum, signed 16-bit
//   38  1   volume              volumeNum
//   39  1   breath lamp         isBreathLight when not 1 (0 is on); only when isNewDevice
//   40  1   bluetooth           isBlueTooth when 1; only when isNewDevice
//   41  1   auto-start          isAutoStart when 1; only when isNewDevice
//   42  4   firmware            base major, minor, core major, minor; records of 46 bytes or more
//                               whose byte 4 is above 1
class DeviceStatus
{
public:
    static constexpr int kRecordLength = 42;
    static constexpr int kVersionedRecordLength = 46;

    DeviceStatus() = default;
    // Logs the bytes and decodes them. Never reads past the end: a field that is not there keeps
    // its fresh value. Whether a record is whole is ControlFrames::parseStatusRecord's question.
    static DeviceStatus initWithData(const QByteArray &data);

    static QString getStorageInfo(const QByteArray &data);
    static qint64 byteArrayToLong(const QByteArray &bytes);
    static qint16 ByteArrayToShort(quint8 high, quint8 low);

    bool isRunning = false;
    // Two rules tell a newer device, and both are the device family's own. The switch bytes 39..41
    // exist only in the layouts of generations 6 and 10 (isNewDevice); any generation above the
    // first (byte 4 > 1, isNewDeviceType) is a newer device whose record may carry the firmware
    // versions in 42..45. So a generation-2 record is newer, with versions, yet has no switches.
    bool isNewDevice = false;
    bool isAutoStart = false;
    bool isBlueTooth = false;
    bool isBreathLight = false;
    bool isTimerOpen = false;
    qint64 extraFuncLength = 0;
    qint64 lightNum = 0;
    qint64 angleNum = 0;
    qint64 volumeNum = 0;
    qint64 playingIndex = -1;
    qint64 resolution = 512;
    QString SDCapacity = QStringLiteral("4096M");
    Time openTime;
    Time closeTime;

    // What the shared state takes over when the record arrives (Utils' fields of the same names).
    bool isDeviceRunning = false; // byte 3 is not 0 (isRunning wants exactly 1)
    bool isNewDeviceType = false; // generation (byte 4, extraFuncLength) above 1
    bool isHaveVersion = false;   // a newer device's record of 46 bytes or more
    qint64 baseVersion0 = 0;      // bytes 42..45 when isHaveVersion: base major, minor,
    qint64 baseVersion1 = 0;      // core major, minor
    qint64 coreVersion0 = 0;
    qint64 coreVersion1 = 0;
};
