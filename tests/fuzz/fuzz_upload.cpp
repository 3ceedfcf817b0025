// What the upload takes from the person's files and from the device's file channel: the vetting of
// a picked file's name (fileTransInfo::vetName, checkFileNameLegal, getInfoFromPath, getType and a
// whole job's prepareForTransform), and the device's one-byte acknowledgement and written-length
// answer (FileFrames), with the size text made of what it holds.
#include "fuzzsupport.h"
#include "upload/fileframes.h"
#include "upload/filetransinfo.h"

#include <QSet>

#include <limits>

namespace {

bool forbiddenCharacter(QChar c)
{
    return c == QLatin1Char(',') || c.category() == QChar::Other_Control;
}

void vetting(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    const QString base = Fuzz::text(in, 64);
    const QString list = Fuzz::text(in, 2048);
    const fileTransInfo::NameVetting v = fileTransInfo::vetName(base, list);
    FUZZ_CHECK(v.empty == base.isEmpty());
    FUZZ_CHECK(v.space == base.contains(QLatin1Char(' ')));
    qsizetype first = -1;
    for (qsizetype i = 0; i < base.size() && first < 0; ++i) {
        if (forbiddenCharacter(base.at(i)))
            first = i;
    }
    FUZZ_CHECK(v.forbidden == (first >= 0));
    if (v.forbidden) {
        FUZZ_CHECK(v.character == base.at(first).unicode());
        FUZZ_CHECK(!fileTransInfo::describeCharacter(v.character).isEmpty());
    }
    FUZZ_CHECK(v.legal() == (!v.onList && !v.empty && !v.space && !v.forbidden));
    FUZZ_CHECK((fileTransInfo::checkFileNameLegal(base, list) != 0) == v.legal());
    // On the list means: the name is a record's first field.
    if (v.onList)
        FUZZ_CHECK(list.contains(base + QLatin1String(".mp4")));
}

// The last path component split at its dots; the parts make the component again.
void pathParts(const QString &path)
{
    const QStringList parts = fileTransInfo::getInfoFromPath(path);
    FUZZ_CHECK(!parts.isEmpty());
    FUZZ_CHECK(parts.join(QLatin1Char('.')) == path.section(QLatin1Char('/'), -1));
    for (const QString &part : parts)
        FUZZ_CHECK(!part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('.')));
    if (parts.size() > 1) {
        const qint64 type = fileTransInfo::getType(parts.at(1));
        FUZZ_CHECK(type == fileTransInfo::mediaTypeOf(parts.at(1)));
        FUZZ_CHECK(type == MediaPicture || type == MediaVideo || type == MediaUnsupported);
    }
}

// A job of picked files (one path a line): every file it takes has a legal, new name, a supported
// extension, and comes in the order picked.
void job(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    const QString list = Fuzz::text(in, 512);
    const QStringList paths = QString::fromUtf8(Fuzz::bytes(in, 4096)).split(QLatin1Char('\n'));
    for (const QString &path : paths)
        pathParts(path);

    fileTransInfo info(1, list);
    info.prepareForTransform(paths);
    FUZZ_CHECK(info.fileInfoArray.size() <= paths.size());
    QSet<QString> names;
    qsizetype from = 0;
    for (const fileInfo &e : std::as_const(info.fileInfoArray)) {
        FUZZ_CHECK(e.fileName.endsWith(QLatin1String(".mp4")));
        FUZZ_CHECK(fileTransInfo::vetName(e.fileName.chopped(4), list).legal());
        FUZZ_CHECK(e.fileType == MediaPicture || e.fileType == MediaVideo);
        FUZZ_CHECK(!names.contains(e.fileName));
        names.insert(e.fileName);
        const qsizetype at = paths.indexOf(e.filePath, from);
        FUZZ_CHECK(at >= 0);
        const QStringList parts = fileTransInfo::getInfoFromPath(e.filePath);
        FUZZ_CHECK(parts.size() > 1 && e.fileName == parts.at(0) + QLatin1String(".mp4"));
        FUZZ_CHECK(e.fileType == fileTransInfo::mediaTypeOf(parts.at(1)));
        from = at + 1;
    }
}

void path(QByteArrayView input)
{
    pathParts(QString::fromUtf8(input));
}

void answers(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    const qint64 fileCount = in.ConsumeIntegralInRange<qint64>(1, 127);
    const qint64 fileLength = in.ConsumeIntegralInRange<qint64>(1, std::numeric_limits<qint64>::max());
    const QByteArray answer = Fuzz::bytes(in, 16);

    FUZZ_CHECK(FileFrames::isAcknowledgement(answer, fileCount) ==
               (answer.size() == 1 && quint8(answer.at(0)) == fileCount));
    const qint64 held = FileFrames::ByteArrayTolong(answer);
    FUZZ_CHECK(held >= std::numeric_limits<qint32>::min() && held <= std::numeric_limits<qint32>::max());
    if (answer.size() < 4)
        FUZZ_CHECK(held == 0);
    const FileFrames::ResumePoint point = FileFrames::resumePoint(answer, fileLength);
    switch (point.kind) {
    case FileFrames::ResumePoint::NothingHeld:
        FUZZ_CHECK(held <= 0 && point.offset == 0);
        break;
    case FileFrames::ResumePoint::AllHeld:
        FUZZ_CHECK(held >= fileLength && point.offset == fileLength);
        break;
    case FileFrames::ResumePoint::Resume:
        FUZZ_CHECK(point.offset == held && held > 0 && held < fileLength);
        break;
    }
    for (const qint64 size : {held, fileLength, point.offset, -held}) {
        const QString shown = FileFrames::fileSizeToshow(size);
        FUZZ_CHECK(shown.size() >= 2 && QStringLiteral("KMG").contains(shown.back()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {vetting, job, path, answers});
}
