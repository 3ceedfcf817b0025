/*
 * Words a refusal for the person and works out the replacement name that may go with it. text()
 * maps the reason to a localized message, and proposeBase() searches for a base that passes the
 * name vetting. A null base means that no rename helps, and both proposedName() and
 * renameOfferText() hand that on as a null string.
 */
#include "upload/filerefusal.h"

#include "platform/localize.h"
#include "platform/printabletext.h"
#include "upload/filetransinfo.h"

#include <QStringList>

namespace {

const QString kDeviceSuffix = QStringLiteral(".mp4");

// "BMP, PNG, JPG, JPEG": each extension once, as the capitals of the accepted ones.
QString extensionList(qint64 type)
{
    QStringList names;
    for (const QString &extension : fileTransInfo::allowedExtensions()) {
        if (fileTransInfo::mediaTypeOf(extension) == type && extension == extension.toUpper())
            names << extension;
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QString FileRefusal::proposedName() const
{
    // Without the null check, a refusal that cannot be mended would offer the bare name ".mp4".
    return proposedBase.isNull() ? QString() : proposedBase + kDeviceSuffix;
}

QString FileRefusal::text() const
{
    const QString file = printableText(fileName);
    switch (reason) {
    case Reason::NotReadable:
        return Localize::text("txt_RefusedNotReadable").arg(file);
    case Reason::TypeNotAccepted:
        if (extension.isEmpty())
            return Localize::text("txt_RefusedNoType")
                .arg(file, extensionList(MediaPicture), extensionList(MediaVideo));
        // All values go into a single arg() call, so a "%2" inside a file name is not taken for a
        // placeholder by a later substitution.
        return Localize::text("txt_RefusedType")
            .arg(file, printableText(extension), extensionList(MediaPicture), extensionList(MediaVideo));
    case Reason::Empty:
        return Localize::text("txt_RefusedEmpty").arg(file);
    case Reason::NoName:
        return Localize::text("txt_RefusedNoName").arg(file);
    case Reason::Character:
        if (character == u',')
            return Localize::text("txt_RefusedComma").arg(file);
        if (character == u'/' || character == u'\\')
            return Localize::text("txt_RefusedSeparator").arg(file, QString(QChar(character)));
        // The code is padded to four hex digits: a tab, value 9, is shown as "U+0009".
        return Localize::text("txt_RefusedControl")
            .arg(file, QStringLiteral("U+%1").arg(
                           QString::number(quint16(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    case Reason::Dot:
        return Localize::text("txt_RefusedDot").arg(file);
    case Reason::Space:
        return Localize::text("txt_RefusedSpace").arg(file);
    case Reason::OnDevice:
        return Localize::text("txt_RefusedOnDevice").arg(file, printableText(deviceName));
    case Reason::PickedTwice:
        return Localize::text("txt_RefusedPickedTwice").arg(file, printableText(deviceName));
    }
    return QString();
}

QString FileRefusal::renameOfferText() const
{
    return renamable() ? Localize::text("txt_RenameOffer").arg(printableText(proposedName())) : QString();
}

QString FileRefusal::proposeBase(const QString &base, const QString &listString, const QSet<QString> &taken)
{
    QString clean = base;
    // Each character is replaced one for one, so "my clip.v2" becomes "my_clip_v2" and the length
    // stays the same.
    for (QChar &c : clean) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('/') ||
            c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    // vetName() takes the base without its suffix, but `taken` holds full names, so ".mp4" is
    // added for that lookup only.
    const auto usable = [&](const QString &candidate) {
        const fileTransInfo::NameVetting v = fileTransInfo::vetName(candidate, listString);
        return v.legal() && !taken.contains(candidate + kDeviceSuffix);
    };
    const fileTransInfo::NameVetting v = fileTransInfo::vetName(clean, listString);
    // What a rename of this kind cannot mend.
    if (v.empty || v.forbidden || v.space)
        return QString();
    if (usable(clean))
        return clean;
    // Counting starts at 2 because the plain base stands for the first: when "clip" is taken,
    // "clip-2" is tried, then "clip-3", up to "clip-999".
    for (int n = 2; n <= kMaxSuffix; ++n) {
        const QString candidate = clean + QLatin1Char('-') + QString::number(n);
        if (usable(candidate))
            return candidate;
    }
    return QString();
}
