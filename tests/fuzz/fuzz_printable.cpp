// The escaping of outside text for the terminal and the log (printableText) and its form for bytes
// that need not be UTF-8 (printableBytes, file names as the system gives them). Whatever comes in,
// what comes out has no character a terminal acts on; bytes that are UTF-8 are shown as their text
// is, Qt's decoder being the judge of what is; every byte that is not shows as an escape.
#include "fuzzsupport.h"
#include "platform/printabletext.h"

#include <QStringDecoder>

namespace {

bool actsOnTerminal(char16_t u)
{
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f);
}

void checkPrintable(const QString &shown)
{
    for (const QChar c : shown)
        FUZZ_CHECK(!actsOnTerminal(c.unicode()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString shown = printableBytes(bytes);
    checkPrintable(shown);

    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError()) {
        FUZZ_CHECK(shown == printableText(text));
        // Text without anything to escape comes back as it is.
        bool plain = true;
        for (const QChar c : text)
            plain = plain && !actsOnTerminal(c.unicode()) && c != QLatin1Char('\\');
        FUZZ_CHECK(plain == (printableText(text) == text));
    } else {
        // Some byte was not UTF-8, and shows as \xHH with HH of 80 or more (a control character of
        // the text is below that).
        bool escapedByte = false;
        for (qsizetype i = 0; i + 3 < shown.size() && !escapedByte; ++i)
            escapedByte = shown.at(i) == QLatin1Char('\\') && shown.at(i + 1) == QLatin1Char('x') &&
                          shown.at(i + 2) >= QLatin1Char('8') && shown.at(i + 2) <= QLatin1Char('f');
        FUZZ_CHECK(escapedByte);
    }
    checkPrintable(printableText(QString::fromUtf8(bytes)));
    return 0;
}
