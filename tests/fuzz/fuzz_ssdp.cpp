// A search answer as any sender on the network may make it (SSDPReply::decode and devices), and the
// answers the simulator's responder gives, which must name exactly the device it plays.
#include "discovery/ssdpreply.h"
#include "fuzzsupport.h"
#include "sim/simconfig.h"
#include "sim/simssdpresponder.h"
#include "sim/simstate.h"

#include <QStringList>

namespace {

const QString kSearchWord = QStringLiteral("quorvin_client");

bool sameDevices(const QList<SSDPInfo> &a, const QList<SSDPInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).name != b.at(i).name || a.at(i).ip != b.at(i).ip)
            return false;
    }
    return true;
}

void datagram(QByteArrayView bytes)
{
    const QString text = SSDPReply::decode(bytes);
    FUZZ_CHECK(text.isNull() == !bytes.isValidUtf8());
    if (text.isNull())
        return;
    // Only a leading byte order mark is dropped.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        FUZZ_CHECK(text.toUtf8() == bytes);

    const QList<SSDPInfo> found = SSDPReply::devices(text, kSearchWord);
    // One device at most per line looked at, each with a name and a literal address.
    FUZZ_CHECK(found.size() <= SSDPReply::kMaxLines);
    for (const SSDPInfo &d : found) {
        FUZZ_CHECK(!d.name.isEmpty() && SSDPReply::isLiteralIPv4(d.ip));
        // Believed for the host at that address, in either form, and for no other.
        const QString plain = SSDPReply::normalAddress(d.ip);
        FUZZ_CHECK(!plain.isEmpty() && SSDPReply::normalAddress(plain) == plain);
        const QHostAddress host(plain);
        FUZZ_CHECK(SSDPReply::isSender(d.ip, host));
        FUZZ_CHECK(SSDPReply::isSender(d.ip, QHostAddress(QStringLiteral("::ffff:") + plain)));
        FUZZ_CHECK(!SSDPReply::isSender(d.ip, QHostAddress(host.toIPv4Address() ^ 1u)));
    }
    FUZZ_CHECK(sameDevices(SSDPReply::devices(text, kSearchWord), found));
    // Lines after the ones looked at change nothing.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() > SSDPReply::kMaxLines) {
        const QString head = lines.mid(0, SSDPReply::kMaxLines).join(QStringLiteral("\r\n"));
        FUZZ_CHECK(sameDevices(SSDPReply::devices(head, kSearchWord), found));
    }
}

// The simulator's forms of its answer: only the well-formed one names a device.
const char *const kForms[] = {"", "lowercase-ok", "leading-blank", "st-blank", "st-first", "no-st", "not-utf8"};

void responder(QByteArrayView input)
{
    FuzzedDataProvider in(reinterpret_cast<const uint8_t *>(input.data()), size_t(input.size()));
    SimConfig config;
    config.name = Fuzz::text(in, 64);
    config.ssdpMalformed = QLatin1String(kForms[in.ConsumeIntegralInRange<size_t>(0, std::size(kForms) - 1)]);
    QString location;
    if (in.ConsumeBool()) {
        location = QStringLiteral("%1.%2.%3.%4")
                       .arg(in.ConsumeIntegral<quint8>())
                       .arg(in.ConsumeIntegral<quint8>())
                       .arg(in.ConsumeIntegral<quint8>())
                       .arg(in.ConsumeIntegral<quint8>());
    } else {
        location = Fuzz::text(in, 40);
    }
    SimState state;
    SimSsdpResponder sim(&config, nullptr);
    const QByteArray reply = sim.reply(location);
    const QList<SSDPInfo> found = SSDPReply::devices(SSDPReply::decode(reply), kSearchWord);
    // Line ends inside the name or the address make lines of their own (even further devices): only
    // what the device can announce is held to the round trip.
    const QString &name = config.name;
    const QLatin1String lineEnd("\r\n");
    if (name.contains(lineEnd) || location.contains(lineEnd))
        return;
    FUZZ_CHECK(found.size() <= 1);
    // A name that the answer's own words cannot get mixed up with: every line that contains
    // "LOCATION" is the address, and "SERVER:" is cut out of the name.
    const bool plainName =
        !name.isEmpty() && !name.contains(QLatin1String("LOCATION")) && !name.contains(QLatin1String("SERVER:"));
    // The address is the LOCATION line with every "LOCATION:" cut out, so "1.2.3.4LOCATION:5" reads
    // as 1.2.3.45: no other address than one the device could have written plainly.
    const QString address = QString(location).remove(QLatin1String("LOCATION:"));
    if (!SSDPReply::isLiteralIPv4(address) || config.ssdpMalformed != QLatin1String(""))
        FUZZ_CHECK(found.isEmpty());
    else if (plainName)
        FUZZ_CHECK(found.size() == 1 && found.at(0).name == name && found.at(0).ip == address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return Fuzz::dispatch(data, size, {datagram, responder});
}
