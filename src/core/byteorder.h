#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <type_traits>

// The byte order of the wire, in one place. The control channel and the lengths we send on the file
// channel are big-endian (most significant byte first); the file channel's written-length answer is
// little-endian. Pure functions of their arguments: the client's frame code and the simulator both
// use them without sharing anything else.
namespace ByteOrder {

// The integer in the sizeof(T) bytes at `offset`; 0 when those bytes are not all there.
template <typename T> T fromBigEndian(QByteArrayView bytes, qsizetype offset = 0)
{
    static_assert(std::is_integral_v<T>);
    if (offset < 0 || bytes.size() - offset < qsizetype(sizeof(T)))
        return T(0);
    return qFromBigEndian<T>(bytes.data() + offset);
}

template <typename T> T fromLittleEndian(QByteArrayView bytes, qsizetype offset = 0)
{
    static_assert(std::is_integral_v<T>);
    if (offset < 0 || bytes.size() - offset < qsizetype(sizeof(T)))
        return T(0);
    return qFromLittleEndian<T>(bytes.data() + offset);
}

// The value's sizeof(T) bytes; a new array on every call.
template <typename T> QByteArray toBigEndian(T value)
{
    static_assert(std::is_integral_v<T>);
    QByteArray out(qsizetype(sizeof(T)), Qt::Uninitialized);
    qToBigEndian<T>(value, out.data());
    return out;
}

template <typename T> QByteArray toLittleEndian(T value)
{
    static_assert(std::is_integral_v<T>);
    QByteArray out(qsizetype(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian<T>(value, out.data());
    return out;
}

template <typename T> void appendBigEndian(QByteArray &out, T value)
{
    static_assert(std::is_integral_v<T>);
    const qsizetype at = out.size();
    out.resize(at + qsizetype(sizeof(T)));
    qToBigEndian<T>(value, out.data() + at);
}

} // namespace ByteOrder
