/*
 * Parses one frame from the front of a growing buffer without changing it. The result is
 * Incomplete until the lengths and the name are in, so a caller adds data and parses again from
 * the start. Content is only announced, not waited for.
 */
#include "sim/simfileframe.h"

#include "core/byteorder.h"

#include <QStringDecoder>

namespace {

SimFileFrame invalid(const QString &why)
{
    SimFileFrame f;
    f.kind = SimFileFrame::Invalid;
    f.error = why;
    return f;
}

} // namespace

bool SimFileFrame::isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QStringLiteral(".."))
        && !name.contains(QChar(0));
}

SimFileFrame SimFileFrame::parse(const QByteArray &buffer)
{
    SimFileFrame f;
    if (buffer.isEmpty())
        return f;
    const quint8 first = quint8(buffer.at(0));
    const bool query = first == 0x81;
    const qsizetype lengthsEnd = query ? 9 : 17;
    if (buffer.size() < lengthsEnd)
        return f;
    const quint64 nameLength = ByteOrder::fromBigEndian<quint64>(buffer, query ? 1 : 9);
    // Refused before waiting for the name, so a huge length cannot keep the parser asking for
    // more; the later casts rely on this limit too.
    if (nameLength > quint64(maxNameLength))
        return invalid(QStringLiteral("name length %1 is too long").arg(nameLength));
    qint64 content = 0;
    if (!query) {
        const quint64 following = ByteOrder::fromBigEndian<quint64>(buffer, 1);
        // The lower bound stops the subtraction from wrapping, the upper one keeps the result
        // within qint64. A name of 8 bytes with 100 of content announces 124, and 124 - 8 - 16 =
        // 100.
        if (following < nameLength + 16 || following > (quint64(1) << 62))
            return invalid(QStringLiteral("length %1 does not fit a name of %2 bytes").arg(following).arg(nameLength));
        content = qint64(following - nameLength - 16);
    }
    if (buffer.size() < lengthsEnd + qsizetype(nameLength))
        return f;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArrayView(buffer.constData() + lengthsEnd, qsizetype(nameLength)));
    if (utf8.hasError())
        return invalid(QStringLiteral("the name is not UTF-8"));
    if (!isPlainName(name))
        return invalid(QStringLiteral("\"%1\" is not a plain file name").arg(name));
    f.kind = query ? Query : Header;
    f.consumed = lengthsEnd + qint64(nameLength);
    f.count = query ? 0 : first;
    f.contentLength = content;
    f.name = name;
    return f;
}
