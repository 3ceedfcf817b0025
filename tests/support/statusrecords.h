#pragma once

#include <QByteArray>

#include <initializer_list>
#include <utility>

// A 46-byte status record of a newer device: display on, brightness 128, row 0, 512, timer off,
// 4096M, 08:00:00 to 22:00:00, angle 0, volume 3, lamp on, bluetooth on, auto-start off, 1.2 / 3.4.
inline QByteArray statusRecord46()
{
    return QByteArray::fromHex("35a40a 01 0a 80 0000 01 00 0000000100000000 08 08") + "08:00:00" + "22:00:00"
        + QByteArray::fromHex("0000 03 00 01 00 01020304");
}

// The record with some bytes replaced: {{offset, value}, ...}.
inline QByteArray patched(QByteArray record, std::initializer_list<std::pair<int, int>> bytes)
{
    for (const auto &[offset, value] : bytes)
        record[offset] = char(value);
    return record;
}
