#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The start of what a client sends on the device's file channel, parsed from the front of a buffer:
//
//   file header / play-list frame   byte 0: the job's file count (1 for a play-list)
//                                   8 bytes: L + N + 16, big-endian   8 bytes: N, big-endian
//                                   N bytes: the name; then L bytes of content follow
//   written-length query            byte 0: 0x81   8 bytes: N, big-endian   N bytes: the name
//
// The name comes from the network and becomes a file name in the store: it must be a plain name
// (not empty, valid UTF-8, no "/", no "..", no NUL), or the frame is invalid.
struct SimFileFrame
{
    enum Kind { Incomplete, Invalid, Header, Query };

    Kind kind = Incomplete;
    qint64 consumed = 0; // bytes of the buffer that the frame took (Header, Query)
    quint8 count = 0;    // byte 0 of a header
    qint64 contentLength = 0; // L of a header
    QString name;
    QString error; // why it is invalid

    static constexpr qint64 maxNameLength = 1024;

    static SimFileFrame parse(const QByteArray &buffer);
    static bool isPlainName(const QString &name);
};
