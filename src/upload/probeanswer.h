#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// What ffprobe says of a picked file, read from its default output with only the entries that
// Transcoder::probeArguments asks for:
//
//   [STREAM]
//   codec_type=video
//   width=720
//   height=480
//   [/STREAM]
//   [STREAM]
//   codec_type=audio
//   [/STREAM]
//   [FORMAT]
//   format_name=mov,mp4,m4a,3gp,3g2,mj2
//   [/FORMAT]
//
// A value may be "N/A" (no size known), a line may end in "\r\n". Pure: text in, figures out;
// nothing here runs a process.
struct ProbeAnswer
{
    // The demuxers that read what the vetting accepts (bmp png jpg jpeg, avi wmv mkv rmvb gif mp4
    // mov flv), as ffmpeg names them: the picture pipes for pictures it knows by their content,
    // image2 for those it knows only by their extension, and one for each kind of video. Every
    // other demuxer is refused: some of them read other files or other places (a play-list, a
    // concatenation list) than the one that was picked.
    static const QStringList &demuxers();

    // Nothing when the text is not such an answer: a section that is never closed, or closed
    // without being opened, or nested too deep; a line that is neither a section nor a key=value
    // pair; a second format section.
    static std::optional<ProbeAnswer> parse(QByteArrayView text);

    // A picture or a video ffmpeg can convert: read by one of demuxers(), with a video stream whose
    // picture has a size.
    bool isConvertible() const;

    static constexpr qint64 kMaxSide = 999999999; // a larger width or height reads as no size
    static constexpr int kMaxDepth = 4;           // sections inside sections

    QString formatName; // "png_pipe", "matroska,webm"; empty when there was no format section
    qint64 streams = 0; // of every kind
    qint64 videoStreams = 0;
    qint64 width = 0, height = 0; // of the first video stream with a size; 0 when none has one
};
