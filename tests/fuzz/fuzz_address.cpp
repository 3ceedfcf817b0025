// The two readers of a device address: the one for what a person types (parseDeviceAddress, the
// tool's and the window's --device) and the one for a search answer's LOCATION
// (SSDPReply::isLiteralIPv4). Each is checked against the rule it states, and against the other:
// a literal address is taken as it stands, and every numeric address that parseDeviceAddress gives
// back is one that the search would take too.
#include "core/deviceaddress.h"
#include "discovery/ssdpreply.h"
#include "fuzzsupport.h"

#include <QStringList>

namespace {

// The rule of a literal IPv4 address, written the plain way: four parts of one to three ASCII
// digits, none above 255, no zero in front of another digit, blanks around the whole allowed.
bool literalByRule(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool digitsAndDots(const QString &text)
{
    for (const QChar c : text) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool literal = SSDPReply::isLiteralIPv4(text);
    FUZZ_CHECK(literal == literalByRule(text));

    QString why;
    const std::optional<QString> address = parseDeviceAddress(text, &why);
    if (literal)
        FUZZ_CHECK(address && *address == text.trimmed());
    if (!address) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(why.isEmpty());
    FUZZ_CHECK(!address->isEmpty() && *address == address->trimmed());
    // What comes back is its own plain form.
    const std::optional<QString> again = parseDeviceAddress(*address);
    FUZZ_CHECK(again && *again == *address);
    if (digitsAndDots(*address)) {
        FUZZ_CHECK(SSDPReply::isLiteralIPv4(*address));
    } else {
        // A host name: nothing a resolver would read as a number, nothing but name characters.
        for (const QChar c : *address)
            FUZZ_CHECK(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'));
        FUZZ_CHECK(address->size() <= 254);
    }
    return 0;
}
