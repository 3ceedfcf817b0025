// The device address a person gives: dotted quads read as decimal and written plainly, host names
// kept, and every text the system's resolver would read as some other number refused.
#include "core/deviceaddress.h"

#include <QTest>

// Qt Test calls parse() once for each row that parse_data() adds. Accepted and refused texts share
// the same three columns: an empty address column marks a refusal, so a row cannot expect an empty
// address to be accepted.
class TestDeviceAddress : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestDeviceAddress::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<QString>("why");     // a part of the reason

    QTest::newRow("plain") << "192.168.2.1"
                           << "192.168.2.1"
                           << "";
    // The resolver reads 002.010 as octal: 192.168.2.8.
    QTest::newRow("leading zeros are decimal") << "192.168.002.010"
                                               << "192.168.2.10"
                                               << "";
    // Digits are not counted, values are: 0000127 has seven digits and still reads as 127, and
    // 00001 as 1.
    QTest::newRow("many zeros") << "0000127.0.0.00001"
                                << "127.0.0.1"
                                << "";
    QTest::newRow("white space around") << " 10.0.0.7\t"
                                        << "10.0.0.7"
                                        << "";
    QTest::newRow("edges") << "0.0.0.0"
                           << "0.0.0.0"
                           << "";
    QTest::newRow("255") << "255.255.255.255"
                         << "255.255.255.255"
                         << "";
    QTest::newRow("host name") << "display-7.local"
                               << "display-7.local"
                               << "";
    QTest::newRow("single label") << "localhost"
                                  << "localhost"
                                  << "";
    // A host name keeps its final dot in the result, while the same dot behind four numbers is
    // refused further down.
    QTest::newRow("trailing dot") << "display.lan."
                                  << "display.lan."
                                  << "";
    QTest::newRow("underscore") << "shop_65z_10"
                                << "shop_65z_10"
                                << "";
    // One letter is enough to take a label out of the numbers: 7f.example is a name although it
    // starts with a digit.
    QTest::newRow("digits first in a label") << "7f.example"
                                             << "7f.example"
                                             << "";

    QTest::newRow("empty") << ""
                           << ""
                           << "the address is empty";
    QTest::newRow("blank") << "   "
                           << ""
                           << "the address is empty";
    // Forms the resolver takes for addresses of its own.
    QTest::newRow("three numbers") << "192.168.1"
                                   << ""
                                   << "192.168.1 is not an IPv4 address: an IPv4 address is four numbers";
    // The classic short form: a resolver fills the gap with zeros and reads 127.1 as 127.0.0.1.
    QTest::newRow("two numbers") << "127.1"
                                 << ""
                                 << "127.1 is not an IPv4 address";
    // The whole address as one 32-bit number: 192 * 16777216 + 168 * 65536 + 2 * 256 + 1 =
    // 3232236033, which a resolver takes for 192.168.2.1.
    QTest::newRow("one number") << "3232236033"
                                << ""
                                << "3232236033 is not an IPv4 address";
    QTest::newRow("five numbers") << "1.2.3.4.5"
                                  << ""
                                  << "is not an IPv4 address";
    QTest::newRow("empty part") << "192.168..1"
                                << ""
                                << "is not an IPv4 address";
    QTest::newRow("trailing dot on a quad") << "192.168.2.1."
                                            << ""
                                            << "is not an IPv4 address";
    QTest::newRow("above 255") << "192.168.256.1"
                               << ""
                               << "192.168.256.1 is not an IPv4 address: 256 is above 255";
    // Read as octal, 0256 would be 174 and pass. Read as decimal it is 256, and the reason quotes
    // the part with its zero, as typed.
    QTest::newRow("zeros before 256") << "192.168.0256.1"
                                      << ""
                                      << "0256 is above 255";
    // Twenty nines do not fit in 64 bits, so a number that overflows has to count as too large,
    // not as unreadable or as 0.
    QTest::newRow("huge part") << "1.99999999999999999999.1.1"
                               << ""
                               << "is above 255";
    // From here on the texts hold more than ASCII digits and dots, and the reason changes from "is
    // not an IPv4 address" to "neither an IPv4 address". A resolver would read 0x7f as 127.
    QTest::newRow("hexadecimal") << "0x7f.0.0.1"
                                 << ""
                                 << "neither an IPv4 address";
    QTest::newRow("hexadecimal last") << "10.0.0.0x1"
                                      << ""
                                      << "neither an IPv4 address";
    QTest::newRow("negative") << "-1.0.0.1"
                              << ""
                              << "neither an IPv4 address";
    QTest::newRow("inner blank") << "192.168.2 .1"
                                 << ""
                                 << "neither an IPv4 address";
    QTest::newRow("port") << "192.168.2.1:8000"
                          << ""
                          << "neither an IPv4 address";
    QTest::newRow("IPv6") << "::1"
                          << ""
                          << "neither an IPv4 address";
    // These are the Arabic-Indic digits of 192.168.2.1. QChar::isDigit() is true for them, so a
    // check built on it would let them through.
    QTest::newRow("other digits") << QString::fromUtf8("١٩٢.١٦٨.٢.١") << ""
                                  << "neither an IPv4 address";
    QTest::newRow("hyphen at a label's end") << "display-.lan"
                                             << ""
                                             << "neither an IPv4 address";
    QTest::newRow("empty label") << "display..lan"
                                 << ""
                                 << "neither an IPv4 address";
    // DNS allows 63 bytes in a label; this one is a single byte over.
    QTest::newRow("label of 64") << QString(64, QLatin1Char('a')) + ".lan"
                                 << ""
                                 << "neither an IPv4 address";
    // The escape ends at the dot because a dot is no hexadecimal digit; a letter from a to f there
    // would become part of it.
    QTest::newRow("control character") << "display\x1b.lan"
                                       << ""
                                       << "neither an IPv4 address";
}

void TestDeviceAddress::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QString, why);
    // The marker shows whether the parser wrote to the reason: a refusal must replace it, a
    // success must leave it alone.
    QString reason = QStringLiteral("untouched");
    const std::optional<QString> parsed = parseDeviceAddress(text, &reason);
    if (address.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed.value_or(QString())));
        // Rows give just a fragment of the reason, so the rest of its wording can change without
        // touching them.
        QVERIFY2(reason.contains(why), qPrintable(reason));
    } else {
        // QVERIFY2 returns from the function on failure, so the dereference below is not reached
        // with an empty optional.
        QVERIFY2(parsed, qPrintable(reason));
        QCOMPARE(*parsed, address);
        QCOMPARE(reason, QStringLiteral("untouched"));
    }
    // The reason is optional.
    QCOMPARE(parseDeviceAddress(text).has_value(), parsed.has_value());
}

QTEST_APPLESS_MAIN(TestDeviceAddress)
#include "tst_deviceaddress.moc"
