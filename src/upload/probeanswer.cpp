#include "upload/probeanswer.h"

#include <QList>

namespace {

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

bool isName(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

// A width or height: digits only, else no size ("N/A", or more than kMaxSide).
qint64 sideOf(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > 9)
        return 0;
    qint64 n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

struct Stream
{
    QByteArray codecType;
    qint64 width = 0, height = 0;
};

} // namespace

const QStringList &ProbeAnswer::demuxers()
{
    // What ffmpeg 5.1 picks for each accepted extension: bmp_pipe, png_pipe and jpeg_pipe by the
    // content, image2 by the extension alone (a picture the pipes do not recognise, such as a
    // bitmap with unusual header bytes), gif, avi, asf (wmv), matroska (mkv, named
    // "matroska,webm"), rm (rmvb), mov (mp4 and mov, named "mov,mp4,m4a,3gp,3g2,mj2") and flv.
    static const QStringList names = {
        QStringLiteral("image2"), QStringLiteral("png_pipe"), QStringLiteral("bmp_pipe"), QStringLiteral("jpeg_pipe"),
        QStringLiteral("gif"),    QStringLiteral("avi"),      QStringLiteral("asf"),      QStringLiteral("matroska"),
        QStringLiteral("rm"),     QStringLiteral("mov"),      QStringLiteral("flv")};
    return names;
}

std::optional<ProbeAnswer> ProbeAnswer::parse(QByteArrayView text)
{
    ProbeAnswer answer;
    QList<QByteArrayView> open; // the sections we are in, innermost last
    Stream stream;
    bool formatSeen = false;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            const bool closing = line.startsWith("[/");
            const QByteArrayView name = line.sliced(closing ? 2 : 1, line.size() - (closing ? 3 : 2));
            if (!isName(name))
                return std::nullopt;
            if (!closing) {
                if (open.size() >= kMaxDepth)
                    return std::nullopt;
                open.append(name);
                if (name == "STREAM")
                    stream = Stream();
                continue;
            }
            if (open.isEmpty() || open.last() != name)
                return std::nullopt;
            open.removeLast();
            if (name == "STREAM") {
                ++answer.streams;
                if (stream.codecType == "video") {
                    ++answer.videoStreams;
                    if (answer.width == 0 && stream.width > 0 && stream.height > 0) {
                        answer.width = stream.width;
                        answer.height = stream.height;
                    }
                }
            } else if (name == "FORMAT") {
                if (formatSeen)
                    return std::nullopt;
                formatSeen = true;
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || !isName(line.first(eq)))
            return std::nullopt;
        const QByteArrayView key = line.first(eq);
        const QByteArrayView value = line.sliced(eq + 1);
        const QByteArrayView section = open.isEmpty() ? QByteArrayView() : open.last();
        if (section == "STREAM") {
            if (key == "codec_type")
                stream.codecType = value.toByteArray();
            else if (key == "width")
                stream.width = sideOf(value);
            else if (key == "height")
                stream.height = sideOf(value);
        } else if (section == "FORMAT" && key == "format_name") {
            answer.formatName = QString::fromUtf8(value);
        }
    }
    if (!open.isEmpty())
        return std::nullopt;
    return answer;
}

bool ProbeAnswer::isConvertible() const
{
    if (width <= 0 || height <= 0)
        return false;
    // A demuxer of several names ("mov,mp4,m4a,3gp,3g2,mj2") is allowed when one of them is, as
    // ffmpeg's own whitelist takes it.
    const QStringList names = formatName.split(QLatin1Char(','));
    for (const QString &name : names) {
        if (demuxers().contains(name))
            return true;
    }
    return false;
}
