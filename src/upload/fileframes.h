#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The frames of the file channel, as pure functions: nothing here touches a socket.
//
// Lengths that we send are unsigned 64-bit big-endian; texts are UTF-8 without terminator.
//
// File header, written once before a file's bytes (which follow as raw slices):
//   offset 0   1 byte   the job's file count, low 8 bits (the device acknowledges with it)
//   offset 1   8 bytes  L + N + 16: the bytes that follow byte 0 in the whole upload
//                       (L = the file's length, N = the name's length)
//   offset 9   8 bytes  N
//   offset 17  N bytes  the name
//
// Play-list frame, one write that carries the whole list file:
//   offset 0   1 byte   1
//   offset 1   8 bytes  L + N + 16
//   offset 9   8 bytes  N
//   offset 17  N bytes  the name, "playlist.txt"
//   17 + N     L bytes  the list file's bytes
//
// Written-length query, on a connection that resumes an interrupted file:
//   offset 0   1 byte   0x80 | k (k is always 1)
//   offset 1   8 bytes  N
//   offset 9   N bytes  the name
//
// The device's answers:
//   acknowledgement   1 byte   equal to the job's file count when the file was received
//   written length    4 bytes  signed 32-bit, little-endian (unlike everything we send): how many
//                              bytes of the named file the device holds
class FileFrames
{
public:
    static constexpr int headLength = 17;

    static QByteArray fileHeader(qint64 fileCount, qint64 fileLength, const QByteArray &name);
    static QByteArray playListFrame(const QByteArray &name, const QByteArray &content);
    static QByteArray writtenLengthQuery(qint32 k, const QByteArray &name);

    // The written-length answer: a little-endian signed 32-bit value, sign extended. Fewer than 4
    // bytes decode as 0 (the device holds nothing we could resume from).
    static qint64 ByteArrayTolong(const QByteArray &bytes);

    // Where a dropped file goes on from, by the written-length answer for a file of `fileLength`
    // bytes: from the bytes the device holds, or straight to the acknowledgement when it holds all
    // of them (or says it holds more), or nowhere when it holds none (or answers a negative count).
    struct ResumePoint
    {
        enum Kind { Resume, AllHeld, NothingHeld };
        Kind kind = NothingHeld;
        qint64 offset = 0; // where the rest starts (Resume); the file's length (AllHeld)
    };
    static ResumePoint resumePoint(const QByteArray &answer, qint64 fileLength);

    // The device's answer to a file: received when it is the one byte of the job's file count.
    static bool isAcknowledgement(const QByteArray &answer, qint64 fileCount);
    // The value's 8 bytes, least significant first.
    static QByteArray longToByteArray(qint64 value);

    // The file channel's own size text ("%.1f" and K, M or G, single precision): below 100 KiB in
    // K, below 100 MiB in M, else in G. 10000 bytes give "9.8K".
    static QString fileSizeToshow(qint64 size);
};
