/*
 * Turns text given for a device address or a port into a usable value, or refuses it.
 * parseDeviceAddress trims the text and then picks a path by its characters: digits and dots alone
 * go to dottedQuad, anything else has to pass isHostName. Address refusals go through refuse,
 * which fills in the reason when the caller wants one. No state is kept between calls.
 */
#include "core/deviceaddress.h"

#include <QStringList>

#include <algorithm>

namespace {

// ASCII digits only, unlike QChar::isDigit, which also takes digits of other scripts; the
// subtraction of '0' in dottedQuad relies on this.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

std::optional<QString> refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

const char kQuadForm[] = "four numbers from 0 to 255 with dots between them, such as 192.168.2.1";

// Four decimal numbers, each read as decimal whatever zeros it starts with.
std::optional<QString> dottedQuad(const QString &text, QString *why)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    const auto empty = [](const QString &part) { return part.isEmpty(); };
    // split keeps empty parts, so "1..2.3" has four parts and only the test for empty ones refuses
    // it.
    if (parts.size() != 4 || std::any_of(parts.cbegin(), parts.cend(), empty))
        return refuse(
            why,
            QStringLiteral("%1 is not an IPv4 address: an IPv4 address is %2").arg(text, QLatin1String(kQuadForm)));
    QStringList numbers;
    for (const QString &part : parts) {
        int value = 0;
        for (const QChar c : part) {
            value = value * 10 + (c.unicode() - '0');
            // Checked after every digit, so value is at most 255 * 10 + 9 = 2559 and cannot
            // overflow, however long the part is. "010" runs through 0, 1, 10 and comes out as
            // "10".
            if (value > 255)
                return refuse(why, QStringLiteral("%1 is not an IPv4 address: %2 is above 255").arg(text, part));
        }
        numbers << QString::number(value);
    }
    return numbers.join(QLatin1Char('.'));
}

// Labels of letters, digits, hyphens (and the underscores local names carry), none empty, none
// starting or ending with a hyphen; one trailing dot allowed. The last label starts with a letter,
// which keeps every numeric form the resolver knows ("10.0.0.0x1", "127.1") out.
bool isHostName(const QString &text)
{
    QString name = text;
    // Only one dot goes: "host.." keeps an empty last label, which the loop refuses.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            if (!isLetter(c) && !isDigit(c) && c != QLatin1Char('-') && c != QLatin1Char('_'))
                return false;
        }
    }
    // The loop has refused empty labels, so front() has a character to read.
    return isLetter(labels.last().front());
}

} // namespace

std::optional<QString> parseDeviceAddress(const QString &text, QString *why)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return refuse(why, QStringLiteral("the address is empty"));
    const auto digitOrDot = [](QChar c) { return isDigit(c) || c == QLatin1Char('.'); };
    // all_of is true for an empty text, so the empty case has to be answered before this.
    if (std::all_of(address.cbegin(), address.cend(), digitOrDot))
        return dottedQuad(address, why);
    if (isHostName(address))
        return address;
    return refuse(
        why,
        QStringLiteral("%1 is neither an IPv4 address (%2) nor a host name").arg(address, QLatin1String(kQuadForm)));
}

bool parsePort(const QString &text, quint16 *out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    // The range is tested before narrowing: 65536 would become 0 as a quint16.
    if (!ok || v == 0 || v > 65535)
        return false;
    *out = quint16(v);
    return true;
}
