// The simulator's readers of what a client sends: the control stream cut into frames
// (SimControlFrames::frameLength, the way its server loops over a buffer) and the file channel's
// header and written-length query (SimFileFrame::parse). Two modes send the client's own encoders
// through them: every frame the client can build must come out whole, with the fields that went
// in, and the device's answers on the file channel must read back as what it meant.
#include "control/controlframes.h"
#include "control/controltype.h"
#include "core/byteorder.h"
#include "fuzzsupport.h"
#include "sim/simcontrolframes.h"
#include "sim/simfileframe.h"
#include "upload/fileframes.h"

#include <QList>
#include <QStringDecoder>

namespace {

// The server's loop: frames cut off the front until the buffer is empty, incomplete or garbage.
// Returns the lengths cut.
QList<qsizetype> cutFrames(QByteArray buffer)
{
    QList<qsizetype> cut;
    const qsizetype total = buffer.size();
    while (!buffer.isEmpty()) {
        const qsizetype n = SimControlFrames::frameLength(buffer);
        FUZZ_CHECK(n >= -1 && n <= buffer.size());
        if (n <= 0)
            break;
        // The server reads the order byte and the data word; a frame always has the order byte.
        FUZZ_CHECK(n >= 4);
        const QByteArray frame = buffer.left(n);
        FUZZ_CHECK(SimControlFrames::frameLength(frame) == n);
        // A frame that has not fully arrived is waited for, never dropped as garbage.
        for (qsizetype k = 0; k < n; ++k)
            FUZZ_CHECK(SimControlFrames::frameLength(frame.left(k)) == 0);
        const quint8 order = quint8(frame.at(3));
        FUZZ_CHECK(SimControlFrames::commandName(order).isEmpty() == (SimControlFrames::commandNumber(order) == 0));
        cut.append(n);
        buffer.remove(0, n);
        FUZZ_CHECK(cut.size() <= total);
    }
    return cut;
}

void controlStream(QByteArrayView input)
{
    cutFrames(input.toByteArray());
}

bool sameFrame(const SimFileFrame &a, const SimFileFrame &b)
{
    return a.kind == b.kind && a.consumed == b.consumed && a.count == b.count && a.contentLength == b.contentLength &&
           a.name == b.name;
}

void fileFrame(QByteArrayView input)
{
    const QByteArray buffer = input.toByteArray();
    const SimFileFrame f = SimFileFrame::parse(buffer);
    FUZZ_CHECK(f.consumed >= 0 && f.consumed <= buffer.size());
    switch (f.kind) {
    case SimFileFrame::Incomplete:
        FUZZ_CHECK(f.consumed == 0 && f.name.isEmpty());
        if (!buffer.isEmpty())
            FUZZ_CHECK(SimFileFrame::parse(buffer.chopped(1)).kind == SimFileFrame::Incomplete);
        break;
    case SimFileFrame::Invalid:
        // More bytes cannot mend it: the server closes the connection at once.
        FUZZ_CHECK(f.consumed == 0 && !f.error.isEmpty());
        FUZZ_CHECK(SimFileFrame::parse(buffer + QByteArray(64, '\0')).kind == SimFileFrame::Invalid);
        break;
    case SimFileFrame::Header:
    case SimFileFrame::Query: {
        const bool query = f.kind == SimFileFrame::Query;
        const qsizetype lengthsEnd = query ? 9 : 17;
        const quint64 nameLength = ByteOrder::fromBigEndian<quint64>(buffer, query ? 1 : 9);
        FUZZ_CHECK(query == (quint8(buffer.at(0)) == 0x81));
        FUZZ_CHECK(f.consumed == lengthsEnd + qint64(nameLength));
        FUZZ_CHECK(f.count == (query ? 0 : quint8(buffer.at(0))));
        FUZZ_CHECK(f.contentLength >= 0);
        if (!query)
            FUZZ_CHECK(quint64(f.contentLength) + nameLength + 16 == ByteOrder::fromBigEndian<quint64>(buffer, 1));
        // The name becomes a file in the store: a plain name, exactly the bytes sent.
        FUZZ_CHECK(SimFileFrame::isPlainName(f.name) && !f.name.contains(QLatin1Char('/')));
        FUZZ_CHECK(f.name.toUtf8() == buffer.mid(lengthsEnd, qsizetype(nameLength)));
        FUZZ_CHECK(sameFrame(SimFileFrame::parse(buffer.left(f.consumed)), f));
        FUZZ_CHECK(SimFileFrame::parse(buffer.left(f.consumed - 1)).kind == SimFileFrame::Incomplete);
        FUZZ_CHECK(SimFileFrame::parse(buffer.left(lengthsEnd - 1)).kind == SimFileFrame::Incomplete);
        break;
    }
    }
}

// Every control frame the client can build, back to back in one stream.
void clientControlFrames(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    QByteArray stream;
    QList<qsizetype> sent;
    while (in.remaining_bytes() > 0 && sent.size() < 64) {
        QByteArray frame;
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const qint64 type = in.ConsumeIntegralInRange<qint64>(OpenDevice, CloseTimer);
            // Neither is sent as a command frame: Ap2Sta has a frame of its own, the list body is
            // only a read tag, the password is its bare bytes.
            if (type == Ap2Sta || type == ListData || type == Password)
                continue;
            frame = ControlFrames::commandFrame(type, in.ConsumeIntegral<qint16>());
            FUZZ_CHECK(frame.size() == 6);
            FUZZ_CHECK(SimControlFrames::commandNumber(quint8(frame.at(3))) == type);
            break;
        }
        case 1: {
            const QString clock = Fuzz::text(in, 24);
            const QString on = Fuzz::text(in, 12);
            const QString off = Fuzz::text(in, 12);
            frame = ControlFrames::timerFrame(clock, on, off);
            FUZZ_CHECK(frame.isNull() !=
                       (clock.toUtf8().size() == 19 && on.toUtf8().size() == 8 && off.toUtf8().size() == 8));
            if (frame.isNull())
                continue;
            // The lengths the device cuts the texts by are those of the texts.
            FUZZ_CHECK(frame.size() == 42 && 7 + quint8(frame.at(4)) + quint8(frame.at(5)) + quint8(frame.at(6)) == 42);
            FUZZ_CHECK(frame.mid(7, 19) == clock.toUtf8() && frame.mid(26, 8) == on.toUtf8() &&
                       frame.mid(34, 8) == off.toUtf8());
            break;
        }
        default: {
            const QByteArray name = Fuzz::bytes(in, 260);
            const QByteArray password = Fuzz::bytes(in, 260);
            frame = ControlFrames::networkSwitchFrame(name, password);
            FUZZ_CHECK(frame.isNull() == (name.size() + password.size() > ControlFrames::kMaxNetworkText));
            if (frame.isNull())
                continue;
            FUZZ_CHECK(quint8(frame.at(4)) == name.size() && quint8(frame.at(5)) == password.size());
            FUZZ_CHECK(frame.mid(6, name.size()) == name && frame.sliced(6 + name.size()) == password);
            break;
        }
        }
        FUZZ_CHECK(SimControlFrames::frameLength(frame) == frame.size());
        stream += frame;
        sent.append(frame.size());
    }
    FUZZ_CHECK(cutFrames(stream) == sent);
}

bool isPlainUtf8Name(const QByteArray &name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(name);
    return !utf8.hasError() && name.size() <= SimFileFrame::maxNameLength && SimFileFrame::isPlainName(text);
}

// The file channel: the client's frames read by the device, the device's answers read by the client.
void fileChannel(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    // A job has at most 127 files: the count byte never looks like a written-length query.
    const qint64 count = in.ConsumeIntegralInRange<qint64>(1, 127);
    const qint64 length = in.ConsumeIntegralInRange<qint64>(1, qint64(1) << 40);
    const QByteArray name = Fuzz::bytes(in, 1100);
    const QByteArray content = Fuzz::bytes(in, 300);
    const bool plain = isPlainUtf8Name(name);

    const QByteArray header = FileFrames::fileHeader(count, length, name);
    const SimFileFrame h = SimFileFrame::parse(header + content);
    if (plain) {
        FUZZ_CHECK(h.kind == SimFileFrame::Header && h.consumed == header.size());
        FUZZ_CHECK(h.count == count && h.contentLength == length && h.name.toUtf8() == name);
    } else {
        FUZZ_CHECK(h.kind == SimFileFrame::Invalid);
    }

    const SimFileFrame q = SimFileFrame::parse(FileFrames::writtenLengthQuery(1, name));
    FUZZ_CHECK(q.kind == (plain ? SimFileFrame::Query : SimFileFrame::Invalid));
    if (plain)
        FUZZ_CHECK(q.name.toUtf8() == name);

    const QByteArray listName("playlist.txt");
    const QByteArray list = FileFrames::playListFrame(listName, content);
    const SimFileFrame l = SimFileFrame::parse(list);
    FUZZ_CHECK(l.kind == SimFileFrame::Header && l.count == 1 && l.name == QLatin1String(listName));
    FUZZ_CHECK(l.contentLength == content.size() && list.sliced(l.consumed) == content);

    // The device's acknowledgement is the job's count byte; its written-length answer 32 bits,
    // little-endian, of what it holds.
    FUZZ_CHECK(FileFrames::isAcknowledgement(QByteArray(1, char(count)), count));
    const qint64 held = in.ConsumeIntegralInRange<qint64>(0, 0x7fffffff);
    const QByteArray answer = ByteOrder::toLittleEndian<qint32>(qint32(held));
    FUZZ_CHECK(FileFrames::ByteArrayTolong(answer) == held);
    const FileFrames::ResumePoint point = FileFrames::resumePoint(answer, length);
    if (held == 0)
        FUZZ_CHECK(point.kind == FileFrames::ResumePoint::NothingHeld);
    else if (held >= length)
        FUZZ_CHECK(point.kind == FileFrames::ResumePoint::AllHeld && point.offset == length);
    else
        FUZZ_CHECK(point.kind == FileFrames::ResumePoint::Resume && point.offset == held);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {controlStream, fileFrame, clientControlFrames, fileChannel});
}
