// The play-list text as the device sends it (and the local playlist.txt keeps it): read into
// entries (PlaylistText::analyzeListString), loaded into the table (PlaylistModel) and written back
// (getListString). The device's own reading of a text (the simulator's SimState) must give the
// same entries; entries written as text must read back as themselves; a play count typed by a
// person stays within what the device takes.
#include "control/devicelimits.h"
#include "fuzzsupport.h"
#include "sim/simstate.h"
#include "upload/filetransinfo.h"
#include "upload/playlistmodel.h"
#include "upload/playlisttext.h"

#include <QStringDecoder>

namespace {

// The list body as the control client turns it into text: UTF-8 or nothing, a byte order mark kept.
std::optional<QString> listText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool sameEntries(const QList<fileInfo> &entries, const QList<SimEntry> &device)
{
    if (entries.size() != device.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const fileInfo &e = entries.at(i);
        const SimEntry &d = device.at(i);
        if (e.fileName != d.name || e.fileSize != d.size || e.fileTimes != d.times)
            return false;
    }
    return true;
}

// The table shows each entry's fields, row by row, and writes the same text as the entries.
void checkModel(const std::optional<QString> &text, const QList<fileInfo> &entries)
{
    PlaylistModel model;
    model.analyzeListString(text);
    FUZZ_CHECK(model.rowCount() == entries.size() && model.entries() == entries);
    for (int row = 0; row < model.rowCount(); ++row) {
        const fileInfo &e = entries.at(row);
        FUZZ_CHECK(model.data(model.index(row, PlaylistModel::ColIndex)).toString() == QString::number(row + 1));
        FUZZ_CHECK(model.data(model.index(row, PlaylistModel::ColName)).toString() == e.fileName);
        FUZZ_CHECK(model.data(model.index(row, PlaylistModel::ColSize)).toString() == e.fileSize);
        FUZZ_CHECK(model.data(model.index(row, PlaylistModel::ColTimes)).toString() == e.fileTimes);
        FUZZ_CHECK(model.data(model.index(row, PlaylistModel::ColType), PlaylistModel::MediaTypeRole).toLongLong() ==
                   MediaUnsupported);
        for (int column = 0; column < PlaylistModel::ColumnCount; ++column)
            model.data(model.index(row, column), Qt::AccessibleTextRole);
    }
    FUZZ_CHECK(!model.data(model.index(model.rowCount(), PlaylistModel::ColName)).isValid());
    FUZZ_CHECK(model.getListString() == PlaylistText::getListString(entries));
}

void receivedText(QByteArrayView bytes)
{
    const std::optional<QString> text = listText(bytes);
    QList<fileInfo> entries;
    PlaylistText::analyzeListString(text, entries);
    if (!text) {
        FUZZ_CHECK(entries.isEmpty());
        checkModel(text, entries);
        return;
    }
    // One entry per three commas; no field can hold a comma.
    const qsizetype commas = text->count(QLatin1Char(','));
    FUZZ_CHECK(entries.size() == commas / 3);
    for (const fileInfo &e : std::as_const(entries)) {
        for (const QString *field : {&e.fileName, &e.fileSize, &e.fileTimes})
            FUZZ_CHECK(!field->contains(QLatin1Char(',')) && !field->isNull());
        FUZZ_CHECK(e.fileType == MediaUnsupported && e.filePath.isNull());
    }
    // Appended, not replaced.
    QList<fileInfo> more = entries;
    PlaylistText::analyzeListString(text, more);
    FUZZ_CHECK(more.size() == 2 * entries.size());
    checkModel(text, entries);

    // The device reads its list the same way (QString::fromUtf8 drops a leading byte order mark,
    // which the client keeps in the first name).
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        SimState device;
        device.setPlaylistText(bytes.toByteArray());
        FUZZ_CHECK(sameEntries(entries, device.playlist));
    }
}

QString field(FuzzedDataProvider &in)
{
    // Commas and line ends are what the text is cut by; no entry can carry them.
    QString f = Fuzz::text(in, 24);
    f.remove(QLatin1Char(','));
    while (f.contains(QLatin1String("\r\n")))
        f.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return f;
}

void entriesRoundTrip(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    QList<fileInfo> entries;
    while (in.remaining_bytes() > 0 && entries.size() < 40) {
        const QString name = field(in);
        const QString size = field(in);
        entries.append(fileInfo::initWithName(name, size, field(in)));
    }
    const QString text = PlaylistText::getListString(entries);
    QList<fileInfo> back;
    PlaylistText::analyzeListString(text, back);
    FUZZ_CHECK(back == entries);
    if (!text.startsWith(QChar(0xFEFF))) {
        SimState device;
        device.setPlaylistText(text.toUtf8());
        FUZZ_CHECK(sameEntries(entries, device.playlist));
        FUZZ_CHECK(device.playlistText() == text.toUtf8());
    }
    // A name on the list is refused for an upload.
    for (const fileInfo &e : std::as_const(entries)) {
        if (e.fileName.endsWith(QLatin1String(".mp4")))
            FUZZ_CHECK(fileTransInfo::vetName(e.fileName.chopped(4), text).onList);
    }
}

void playCount(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const qint64 count = PlaylistModel::playCountFromInput(text);
    FUZZ_CHECK(DeviceLimits::kPlayCount.contains(count));
    bool ok = false;
    const qint64 exact = text.trimmed().toLongLong(&ok);
    if (ok)
        FUZZ_CHECK(count == DeviceLimits::kPlayCount.clamp(exact));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {receivedText, entriesRoundTrip, playCount});
}
