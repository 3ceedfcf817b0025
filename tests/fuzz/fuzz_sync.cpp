// What a person writes for a sync and for several displays: the lines of a manifest
// (SyncSource::parseManifestLine) and a password file (cliParsePasswordLines). A manifest line is
// nothing, an entry whose path and count read back the same when written again, or wrong with a
// reason; a password file gives lines of a key and an 8-character password, or a reason that names
// the line and never holds what the line says.
#include "cli/clidisplays.h"
#include "control/devicelimits.h"
#include "fuzzsupport.h"
#include "upload/syncsource.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

void manifest(QByteArrayView input)
{
    for (const QString &line : QString::fromUtf8(input).split(QLatin1Char('\n'))) {
        QString path, why;
        qint64 times = 0;
        switch (SyncSource::parseManifestLine(line, &path, &times, &why)) {
        case SyncSource::Line::Nothing:
            FUZZ_CHECK(line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')));
            break;
        case SyncSource::Line::Wrong:
            FUZZ_CHECK(!why.isEmpty());
            break;
        case SyncSource::Line::Entry: {
            FUZZ_CHECK(why.isEmpty());
            FUZZ_CHECK(!path.isEmpty() && path == path.trimmed() && !path.startsWith(QLatin1Char('#')));
            FUZZ_CHECK(DeviceLimits::kPlayCount.contains(times));
            QString again;
            qint64 againTimes = 0;
            FUZZ_CHECK(SyncSource::parseManifestLine(path + QLatin1Char(' ') + QString::number(times), &again,
                                                     &againTimes, &why) == SyncSource::Line::Entry);
            FUZZ_CHECK(again == path && againTimes == times);
            break;
        }
        }
    }
}

void passwords(QByteArrayView input)
{
    QString why;
    const std::optional<QList<CliPasswordLine>> lines =
        cliParsePasswordLines(input.toByteArray(), QStringLiteral("FILE"), &why);
    if (!lines) {
        static const QRegularExpression said(QStringLiteral(
            "^FILE:[0-9]+: (a display's name or address, then its password|the password has [0-9]+ characters, a "
            "device password has 8)$"));
        FUZZ_CHECK(said.match(why).hasMatch());
        return;
    }
    for (const CliPasswordLine &line : *lines) {
        FUZZ_CHECK(!line.key.isEmpty() && !line.key.startsWith(QLatin1Char('#')));
        for (const QChar c : line.key)
            FUZZ_CHECK(!c.isSpace());
        FUZZ_CHECK(DeviceLimits::isDevicePasswordText(line.password));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {manifest, passwords});
}
