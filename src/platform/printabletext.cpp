#include "platform/printabletext.h"

#include <algorithm>

namespace {

bool needsEscape(char16_t u)
{
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || u == u'\\';
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there does not begin one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
qsizetype utf8SequenceAt(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&bytes](qsizetype i) { return quint8(bytes.at(i)); };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80; // the range of the second byte
    quint8 high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    }
    return length;
}

} // namespace

QString printableText(const QString &text)
{
    // Most lines have nothing to escape: they are handed back as they are.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u >= 0x80 && u <= 0x9f)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString printableBytes(const QByteArray &bytes)
{
    QString out;
    qsizetype run = 0; // where the valid text that is not written yet begins
    qsizetype at = 0;
    // Every pass moves on by at least one byte.
    while (at < bytes.size()) {
        const qsizetype length = utf8SequenceAt(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        out += printableText(QString::fromUtf8(bytes.constData() + run, at - run));
        out += QStringLiteral("\\x%1").arg(uint(quint8(bytes.at(at))), 2, 16, QLatin1Char('0'));
        run = ++at;
    }
    out += printableText(QString::fromUtf8(bytes.constData() + run, bytes.size() - run));
    return out;
}
