/*
 * Builds the frames written on the file channel and decodes the device's answers, keeping no state
 * between calls. An upload header and a play-list frame share the 17-byte start made by head(),
 * while the written-length query has a shorter layout of its own. On the way back, resumePoint()
 * decodes the answer with ByteArrayTolong() and turns the count into one of three ways to go on.
 */
#include "upload/fileframes.h"

#include "core/byteorder.h"

namespace {

// Byte 0, then the two 64-bit big-endian lengths.
QByteArray head(quint8 first, qint64 followingLength, qint64 nameLength, qsizetype reserve)
{
    QByteArray out;
    out.reserve(reserve);
    out.append(char(first));
    ByteOrder::appendBigEndian<quint64>(out, quint64(followingLength));
    ByteOrder::appendBigEndian<quint64>(out, quint64(nameLength));
    return out;
}

} // namespace

QByteArray FileFrames::fileHeader(qint64 fileCount, qint64 fileLength, const QByteArray &name)
{
    // The 16 stands for the two 8-byte length fields: a 1000-byte file named "a.mp4" gives 1000 +
    // 5 + 16 = 1021. The reserve leaves the file's length out because its bytes are not put into
    // this frame.
    QByteArray out = head(quint8(fileCount & 0xff), fileLength + name.size() + 16, name.size(),
                          headLength + name.size());
    out.append(name);
    return out;
}

QByteArray FileFrames::playListFrame(const QByteArray &name, const QByteArray &content)
{
    QByteArray out = head(1, content.size() + name.size() + 16, name.size(),
                          headLength + name.size() + content.size());
    out.append(name);
    out.append(content);
    return out;
}

QByteArray FileFrames::writtenLengthQuery(qint32 k, const QByteArray &name)
{
    QByteArray out;
    out.reserve(9 + name.size());
    out.append(char(0x80 | k));
    ByteOrder::appendBigEndian<quint64>(out, quint64(name.size()));
    out.append(name);
    return out;
}

qint64 FileFrames::ByteArrayTolong(const QByteArray &bytes)
{
    // The signed 32-bit type matters: the bytes FF FF FF FF become -1, which resumePoint() takes
    // as nothing held.
    return ByteOrder::fromLittleEndian<qint32>(bytes);
}

FileFrames::ResumePoint FileFrames::resumePoint(const QByteArray &answer, qint64 fileLength)
{
    const qint64 held = ByteArrayTolong(answer);
    if (held <= 0)
        return {ResumePoint::NothingHeld, 0};
    if (held >= fileLength)
        return {ResumePoint::AllHeld, fileLength};
    return {ResumePoint::Resume, held};
}

bool FileFrames::isAcknowledgement(const QByteArray &answer, qint64 fileCount)
{
    // The cast to quint8 comes first because char may be signed: the byte 0x80 must compare as
    // 128, not as -128.
    return answer.size() == 1 && qint64(quint8(answer.at(0))) == fileCount;
}

QByteArray FileFrames::longToByteArray(qint64 value)
{
    return ByteOrder::toLittleEndian<qint64>(value);
}

QString FileFrames::fileSizeToshow(qint64 size)
{
    // Single precision with exact power-of-two scale factors: the figures the device's own list
    // shows for the files we send.
    const float s = float(size);
    // The unit is chosen on the exact integer, before rounding: 102399 gives "100.0K" and 102400
    // gives "0.1M".
    if (size < 102400)
        return QString::asprintf("%.1fK", double(s * (1.0f / 1024.0f)));
    if (size <= 104857599)
        return QString::asprintf("%.1fM", double(s * (1.0f / 1048576.0f)));
    return QString::asprintf("%.1fG", double(s * (1.0f / 1073741824.0f)));
}
