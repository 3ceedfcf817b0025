/*
 * Turns one datagram into device entries and compares an entry's address with the host that sent
 * it. decode gives the text, and devices walks its lines, carrying the latest name and address
 * forward until a matching ST line joins them. isLiteralIPv4 is the common gate: the other address
 * checks go through it before QHostAddress parses anything.
 */
#include "discovery/ssdpreply.h"

#include <QStringDecoder>

QString SSDPReply::decode(QByteArrayView datagram)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. The conversion runs on assignment to the QString, so hasError must be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(datagram);
    return decoder.hasError() ? QString() : text;
}

QList<SSDPInfo> SSDPReply::devices(QStringView text, QStringView searchWord)
{
    QList<SSDPInfo> found;
    if (text.isEmpty() || !text.startsWith(QLatin1String("HTTP/1.1 200 OK")))
        return found;
    const QString stLine = QStringLiteral("ST:ssdp:") + searchWord;
    const QLatin1String lineEnd("\r\n");
    // Name and address belong to this datagram only.
    QString name;
    QString address;
    qsizetype start = 0;
    // A last line without CR LF moves start past the size and ends the loop.
    for (int n = 0; n < kMaxLines && start <= text.size(); ++n) {
        qsizetype end = text.indexOf(lineEnd, start);
        if (end < 0)
            end = text.size();
        const QStringView line = text.sliced(start, end - start);
        start = end + lineEnd.size();
        if (line.contains(QLatin1String("LOCATION"))) {
            address = line.toString().remove(QStringLiteral("LOCATION:"));
            if (!isLiteralIPv4(address))
                address.clear();
        } else if (line.contains(QLatin1String("SERVER"))) {
            name = line.toString().remove(QStringLiteral("SERVER:"));
        } else if (line.contains(QLatin1String("ST"))) {
            // A device whose ST line came before its name or its usable address can be neither told
            // from the others nor reached: dropped.
            if (line == stLine && !name.isEmpty() && !address.isEmpty())
                found.append(SSDPInfo(name, address));
        }
    }
    return found;
}

bool SSDPReply::isLiteralIPv4(QStringView address)
{
    const QStringView a = address.trimmed();
    int parts = 0;
    qsizetype i = 0;
    while (parts < 4) {
        int value = 0;
        int digits = 0;
        const qsizetype first = i;
        // Stopping at a fourth digit keeps value at 9999 or less, so a long run of digits cannot
        // overflow it; "1234" is then refused by its digit count.
        while (i < a.size() && a.at(i) >= QLatin1Char('0') && a.at(i) <= QLatin1Char('9') && digits < 4) {
            value = value * 10 + (a.at(i).unicode() - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && a.at(first) == QLatin1Char('0')))
            return false;
        ++parts;
        if (parts < 4) {
            if (i >= a.size() || a.at(i) != QLatin1Char('.'))
                return false;
            ++i;
        }
    }
    return i == a.size();
}

bool SSDPReply::isSender(QStringView address, const QHostAddress &sender)
{
    if (!isLiteralIPv4(address))
        return false;
    bool ipv4 = false;
    const quint32 from = sender.toIPv4Address(&ipv4);
    return ipv4 && QHostAddress(address.trimmed().toString()).toIPv4Address() == from;
}

QString SSDPReply::normalAddress(QStringView address)
{
    return isLiteralIPv4(address) ? QHostAddress(address.trimmed().toString()).toString() : QString();
}
