#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <algorithm>

// What the device accepts and how it wants its values written, in one place: the command-line tool
// and the window both read it, so that the two clients can never disagree about the device.
namespace DeviceLimits {

struct Range
{
    qint64 min;
    qint64 max;

    constexpr bool contains(qint64 v) const { return v >= min && v <= max; }
    constexpr qint64 clamp(qint64 v) const { return std::clamp(v, min, max); }
};

// The data word of SetLight and SetVolume: the device keeps each in one byte of its status record.
inline constexpr Range kLightData{0, 255};
inline constexpr Range kVolumeData{0, 255};
// The part of that range the window's sliders offer; the device's own tools use 0 to 100.
inline constexpr Range kLightSlider{0, 100};
inline constexpr Range kVolumeSlider{0, 100};

// The display angle in whole degrees; stepping past either end wraps around.
inline constexpr Range kAngle{0, 359};
constexpr qint64 wrapAngle(qint64 degrees)
{
    const qint64 r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

// The Wi-Fi network the device is sent onto (Ap2Sta). Wi-Fi itself allows a network name of at
// most 32 bytes and a passphrase of at most 63; the network-switch frame's length byte (6 + s + p)
// holds at most 249 bytes of name and password together, which those two limits always keep. All
// counted in UTF-8, as the frame carries them.
inline constexpr qsizetype kMaxSsidBytes = 32;
inline constexpr qsizetype kMaxPassphraseBytes = 63;
inline constexpr qsizetype kMaxNetworkSwitchBytes = 249;
static_assert(kMaxSsidBytes + kMaxPassphraseBytes <= kMaxNetworkSwitchBytes,
              "a name and a password within the Wi-Fi limits always fit the network-switch frame");

// What is wrong with a network name and password, checked in this order: either one empty, then
// the name's length, then the password's. Both clients refuse anything but None before they send.
enum class WifiProblem { None, EmptyName, EmptyPassword, NameTooLong, PasswordTooLong };
inline WifiProblem wifiCredentialsProblem(const QString &name, const QString &password)
{
    if (name.isEmpty())
        return WifiProblem::EmptyName;
    if (password.isEmpty())
        return WifiProblem::EmptyPassword;
    if (name.toUtf8().size() > kMaxSsidBytes)
        return WifiProblem::NameTooLong;
    if (password.toUtf8().size() > kMaxPassphraseBytes)
        return WifiProblem::PasswordTooLong;
    return WifiProblem::None;
}

// The device password asked on a shared network: 8 characters, counted as the text holds them
// (UTF-16 code units), and written to the device as the UTF-8 bytes of the text, nothing else. Both
// clients check and encode it here, so a password the window takes the tool takes too, byte for byte.
inline constexpr qsizetype kDevicePasswordLength = 8;
inline bool isDevicePasswordText(const QString &text)
{
    return text.size() == kDevicePasswordLength;
}
inline QByteArray devicePasswordBytes(const QString &text)
{
    return text.toUtf8();
}

// A play count: -1 to 100 (the device's own meaning of -1 is "no count").
inline constexpr Range kPlayCount{-1, 100};

// The data word of the on/off switches. Bluetooth and auto-start take 1 for on; the breath lamp is
// the other way round on the wire, 0 switches it on.
constexpr qint16 switchData(bool on)
{
    return on ? 1 : 0;
}
constexpr qint16 breathLampData(bool lampOn)
{
    return lampOn ? 0 : 1;
}

// Moving row `row` of a list of `count` rows by one: up needs a row above it, down one below it.
constexpr bool canMoveUp(qint64 row, qint64 count)
{
    return row >= 1 && row <= count - 1;
}
constexpr bool canMoveDown(qint64 row, qint64 count)
{
    return row >= 0 && row < count - 1;
}

// The row index of PlayIndex and DeleteItem travels as a signed 16-bit word.
inline constexpr Range kRowIndex{0, 32767};

// The timer: the device's clock is set from the computer's local date and time, always 19
// characters ("2024-12-30 08:05:09"), and the two times are 8 characters each ("08:00:00").
inline constexpr int kDateTimeTextLength = 19;
inline constexpr int kTimeTextLength = 8;
inline QString timerDateTimeText(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
// "HH:MM:SS" of a time of day, 00:00:00 to 23:59:59; the device knows no other.
inline bool isTimeOfDayText(const QString &text)
{
    if (text.size() != kTimeTextLength || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return false;
    const auto field = [&text](int at, int max) {
        const char16_t tens = text.at(at).unicode(), units = text.at(at + 1).unicode();
        return tens >= u'0' && tens <= u'9' && units >= u'0' && units <= u'9' &&
               (tens - u'0') * 10 + (units - u'0') <= max;
    };
    return field(0, 23) && field(3, 59) && field(6, 59);
}

// The longest play-list text we take from the device: 1 MiB. A record is "name,size,times," and a
// line break; with a name of at most 255 bytes it is under 300 bytes, so 1 MiB holds more than 3,500
// records of the longest names (some 30,000 of the usual ones), where a device's storage holds a few
// hundred short videos. A longer announcement is no play-list, and would not arrive within the read's
// 3 s time-out on a weak Wi-Fi link anyway.
inline constexpr qint64 kMaxListBodyBytes = qint64(1) << 20;

} // namespace DeviceLimits
