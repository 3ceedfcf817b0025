// ffprobe's answer as the transcoder reads it (ProbeAnswer::parse): any text, whose figures must
// stay sane and whose verdict must follow from them; answers written from known streams the way
// ffprobe writes them, which must read back as those streams, with either line end, and which
// cut short inside a section must be refused.
#include "fuzzsupport.h"
#include "upload/probeanswer.h"

#include <QList>

#include <iterator>

namespace {

void checkFigures(const ProbeAnswer &a, QByteArrayView text)
{
    FUZZ_CHECK(a.width >= 0 && a.width <= ProbeAnswer::kMaxSide);
    FUZZ_CHECK(a.height >= 0 && a.height <= ProbeAnswer::kMaxSide);
    FUZZ_CHECK((a.width > 0) == (a.height > 0));
    FUZZ_CHECK(a.videoStreams >= 0 && a.videoStreams <= a.streams);
    FUZZ_CHECK(a.streams <= text.count(QByteArrayView("[/STREAM]")));
    if (a.width > 0)
        FUZZ_CHECK(a.videoStreams > 0);
    if (a.isConvertible()) {
        FUZZ_CHECK(a.width > 0);
        bool allowed = false;
        for (const QString &name : a.formatName.split(QLatin1Char(',')))
            allowed = allowed || ProbeAnswer::demuxers().contains(name);
        FUZZ_CHECK(allowed);
    }
}

// A value that stays on its line and names no section.
QByteArray plain(QByteArray value)
{
    return value.replace('\n', ' ').replace('\r', ' ').replace('[', ' ');
}

// Any text.
void anyText(QByteArrayView input)
{
    const std::optional<ProbeAnswer> a = ProbeAnswer::parse(input);
    if (a)
        checkFigures(*a, input);
    // Line ends of two bytes read as those of one.
    if (!input.contains('\r')) {
        QByteArray crlf = input.toByteArray();
        crlf.replace("\n", "\r\n");
        const std::optional<ProbeAnswer> b = ProbeAnswer::parse(crlf);
        FUZZ_CHECK(a.has_value() == b.has_value());
        if (a && b)
            FUZZ_CHECK(a->formatName == b->formatName && a->streams == b->streams &&
                       a->videoStreams == b->videoStreams && a->width == b->width && a->height == b->height);
    }
}

// An answer written from known streams.
void writtenAnswer(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    static const char *const types[] = {"video", "audio", "subtitle", "data", "attachment", "unknown"};
    const int streams = in.ConsumeIntegralInRange(0, 12);
    QByteArray text;
    qint64 videos = 0, width = 0, height = 0;
    for (int i = 0; i < streams; ++i) {
        const char *type = types[in.ConsumeIntegralInRange<size_t>(0, std::size(types) - 1)];
        text += QByteArray("[STREAM]\ncodec_type=") + type + '\n';
        qint64 w = 0, h = 0;
        if (in.ConsumeBool()) {
            // A size as ffprobe writes it: a number (maybe 0), or N/A.
            const bool known = in.ConsumeBool();
            w = known ? in.ConsumeIntegralInRange<qint64>(0, ProbeAnswer::kMaxSide) : 0;
            h = known ? in.ConsumeIntegralInRange<qint64>(0, ProbeAnswer::kMaxSide) : 0;
            text += known ? "width=" + QByteArray::number(w) + "\nheight=" + QByteArray::number(h) + '\n'
                          : QByteArray("width=N/A\nheight=N/A\n");
        }
        if (in.ConsumeBool())
            text += "[SIDE_DATA]\nside_data_type=" + plain(Fuzz::bytes(in, 12)) + "\n[/SIDE_DATA]\n";
        text += "[/STREAM]\n";
        if (qstrcmp(type, "video") == 0) {
            ++videos;
            if (width == 0 && w > 0 && h > 0) {
                width = w;
                height = h;
            }
        }
    }
    const QStringList &allowed = ProbeAnswer::demuxers();
    QString format;
    if (in.ConsumeBool())
        format = allowed.at(in.ConsumeIntegralInRange<qsizetype>(0, allowed.size() - 1));
    else
        format = QString::fromUtf8(plain(Fuzz::text(in, 24).toUtf8()));
    if (in.ConsumeBool())
        format += QStringLiteral(",mp4");
    text += "[FORMAT]\nformat_name=" + format.toUtf8() + "\n[/FORMAT]\n";

    const bool crlf = in.ConsumeBool();
    QByteArray written = text;
    if (crlf)
        written.replace("\n", "\r\n");
    const std::optional<ProbeAnswer> a = ProbeAnswer::parse(written);
    FUZZ_CHECK(a.has_value());
    FUZZ_CHECK(a->streams == streams && a->videoStreams == videos && a->width == width && a->height == height);
    FUZZ_CHECK(a->formatName == QString::fromUtf8(format.toUtf8()));
    checkFigures(*a, written);
    bool named = false;
    for (const QString &name : a->formatName.split(QLatin1Char(',')))
        named = named || allowed.contains(name);
    FUZZ_CHECK(a->isConvertible() == (named && width > 0));

    // Cut short inside a section: refused.
    const qsizetype cut = in.ConsumeIntegralInRange<qsizetype>(0, written.size());
    const QByteArrayView head = QByteArrayView(written).first(cut);
    const qsizetype opened = head.count(QByteArrayView("[STREAM]")) + head.count(QByteArrayView("[FORMAT]")) +
                             head.count(QByteArrayView("[SIDE_DATA]"));
    const qsizetype closed = head.count(QByteArrayView("[/STREAM]")) + head.count(QByteArrayView("[/FORMAT]")) +
                             head.count(QByteArrayView("[/SIDE_DATA]"));
    const std::optional<ProbeAnswer> b = ProbeAnswer::parse(head);
    if (opened > closed)
        FUZZ_CHECK(!b.has_value());
    if (b)
        FUZZ_CHECK(b->streams <= a->streams && b->videoStreams <= a->videoStreams);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {anyText, writtenAnswer});
}
