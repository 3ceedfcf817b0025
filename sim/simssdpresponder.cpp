/*
 * Answers SSDP searches for one search target over UDP. start() binds the socket and, unless the
 * address is loopback, joins the multicast group; after that readPending() passes each datagram to
 * handle(), which drops what does not ask for the target. An answer is built from the
 * configuration and the interface the search came in on, then sent at once or from a timer, and
 * sendBurst() may follow with answers under further names. Both kinds of answer leave through
 * answerSocket().
 */
#include "sim/simssdpresponder.h"

#include "platform/asyncudpsocket.h"
#include "sim/simlog.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUuid>

namespace {

const QHostAddress kGroup(QStringLiteral("239.255.255.250"));
const QString kSearchTarget = QStringLiteral("ssdp:quorvin_client");
// A burst goes out a few answers at a time, as the answers of many devices spread over a search's
// wait do, so that the searcher's receive buffer is not simply overrun.
constexpr int kBurstSlice = 16;
constexpr int kBurstGapMs = 5;

// Whether the datagram is an M-SEARCH whose ST header asks for our search target.
bool asksForUs(const QByteArray &data)
{
    // The first ST header decides. Its name may be in any case, but the value must match exactly.
    // Splitting at the first colon keeps the one inside the value: "st: ssdp:quorvin_client" gives
    // the name "st" and the value "ssdp:quorvin_client".
    const QString text = QString::fromUtf8(data);
    if (!text.startsWith(QLatin1String("M-SEARCH * HTTP/1.1")))
        return false;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines with no colon, such as the request line, and lines with nothing before it.
        if (colon <= 0)
            continue;
        if (line.left(colon).trimmed().compare(QLatin1String("ST"), Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed() == kSearchTarget;
    }
    return false;
}

} // namespace

// The configuration is kept by pointer and read again for each search, so it must outlive this
// object.
SimSsdpResponder::SimSsdpResponder(const SimConfig *config, QObject *parent)
    : QObject(parent), m_config(config)
{
    // A device answers searches the same way in every mode: its state does not enter the answer.
    QObject::connect(&m_socket, &QUdpSocket::readyRead, this, [this] { readPending(); });
}

// On failure the reason is written through error without a check, so the caller must pass a valid
// pointer.
bool SimSsdpResponder::start(QString *error)
{
    const quint16 wanted = m_config->ssdpPort;
    // This branch returns before an answer socket is made, so replies leave from m_socket, which
    // is itself bound to the loopback address.
    if (m_config->bind.isLoopback()) {
        if (!m_socket.bind(m_config->bind, wanted, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            *error = QStringLiteral("cannot listen for searches on %1 UDP port %2: %3")
                         .arg(m_config->bind.toString())
                         .arg(wanted)
                         .arg(m_socket.errorString());
            return false;
        }
        SimLog::line(QStringLiteral("ssdp: listening on %1:%2 for searches sent to it (no group joined) as %3")
                         .arg(m_config->bind.toString())
                         .arg(port())
                         .arg(m_config->name));
        return true;
    }
    if (!m_socket.bind(QHostAddress::AnyIPv4, wanted,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = QStringLiteral("cannot listen for searches on UDP port %1: %2").arg(wanted).arg(m_socket.errorString());
        return false;
    }
    // A device answers from its own address: the group's socket listens on every address, and what
    // it sent would leave from whichever the system picks for the searcher.
    if (!m_config->bind.isEqual(QHostAddress::AnyIPv4) && !m_config->bind.isEqual(QHostAddress::Any)) {
        m_answerSocket = std::make_unique<QUdpSocket>();
        // Port 0 lets the system choose, so these replies come from a different source port than
        // the one searches are sent to.
        if (!m_answerSocket->bind(m_config->bind, 0)) {
            *error = QStringLiteral("cannot answer searches from %1: %2")
                         .arg(m_config->bind.toString(), m_answerSocket->errorString());
            m_socket.close();
            return false;
        }
    }
    QStringList joined;
    QStringList failed;
    const QList<QNetworkInterface> interfaces = AsyncUdpSocket::multicastInterfaces();
    // One interface that refuses the group is not fatal; start() fails only if none could be
    // joined, and then lists the reason for each.
    for (const QNetworkInterface &iface : interfaces) {
        if (m_socket.joinMulticastGroup(kGroup, iface))
            joined << iface.name();
        else
            failed << QStringLiteral("%1 (%2)").arg(iface.name(), m_socket.errorString());
    }
    // With no interface to go through, the choice is left to the system. A failure here adds
    // nothing to failed, so the message below then ends without a list.
    if (interfaces.isEmpty() && m_socket.joinMulticastGroup(kGroup))
        joined << QStringLiteral("default");
    if (joined.isEmpty()) {
        *error = QStringLiteral("cannot join %1 on any interface%2")
                     .arg(kGroup.toString(),
                          failed.isEmpty() ? QString() : QStringLiteral(": ") + failed.join(QStringLiteral(", ")));
        m_socket.close();
        return false;
    }
    SimLog::line(QStringLiteral("ssdp: listening on port %1 in %2 on %3 as %4")
                     .arg(port())
                     .arg(kGroup.toString(), joined.join(QStringLiteral(", ")), m_config->name));
    return true;
}

void SimSsdpResponder::readPending()
{
    // Several datagrams can be waiting behind one readyRead, and QUdpSocket does not signal again
    // while some are left unread, so the queue is emptied here.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!datagram.isValid())
            return;
        handle(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()),
               int(datagram.interfaceIndex()));
    }
}

void SimSsdpResponder::handle(const QByteArray &data, const QHostAddress &from, quint16 fromPort, int interfaceIndex)
{
    const QString sender = QStringLiteral("%1:%2").arg(from.toString()).arg(fromPort);
    if (!asksForUs(data)) {
        SimLog::line(QStringLiteral("ssdp: ignored %1 bytes from %2").arg(data.size()).arg(sender));
        return;
    }
    SimLog::line(QStringLiteral("ssdp: M-SEARCH from %1").arg(sender));
    const QByteArray answer = reply(location(interfaceIndex));
    const int copies = m_config->ssdpTwice ? 2 : 1;
    // Everything is captured by value because the timer may run this after handle() has returned
    // and its reference parameters are gone. With this as the timer's context, a pending answer is
    // cancelled if the responder is destroyed.
    auto send = [this, answer, from, fromPort, copies, sender, interfaceIndex] {
        for (int i = 0; i < copies; ++i) {
            if (answerSocket().writeDatagram(answer, from, fromPort) != answer.size()) {
                SimLog::line(QStringLiteral("ssdp: could not answer %1: %2").arg(sender, answerSocket().errorString()));
                return;
            }
        }
        // Counts searches, not datagrams: with ssdpTwice it still rises by one, and not at all if
        // either copy fails to go out.
        ++m_answered;
        SimLog::line(
            QStringLiteral("ssdp: answered %1 (%2 bytes%3%4)")
                .arg(sender)
                .arg(answer.size())
                .arg(copies > 1 ? QStringLiteral(", twice") : QString())
                .arg(m_config->ssdpMalformed.isEmpty() ? QString() : QStringLiteral(", ") + m_config->ssdpMalformed));
        if (m_config->ssdpBurst > 0)
            sendBurst(location(interfaceIndex), from, fromPort, 1);
    };
    if (m_config->ssdpDelayMs > 0)
        QTimer::singleShot(m_config->ssdpDelayMs, this, send);
    else
        send();
}

// Sends one slice and leaves the rest to a timer, so the event loop runs between slices. For a
// burst of 40, next = 1 gives last = 16, followed by 17 to 32 and 33 to 40, with a gap of 5 ms
// before each later slice. A failed send ends the whole burst.
void SimSsdpResponder::sendBurst(const QString &location, const QHostAddress &to, quint16 toPort, int next)
{
    const int last = qMin(next + kBurstSlice - 1, m_config->ssdpBurst);
    for (int i = next; i <= last; ++i) {
        const QByteArray answer = replyAs(location, QStringLiteral("%1_%2").arg(m_config->name).arg(i));
        if (answerSocket().writeDatagram(answer, to, toPort) != answer.size()) {
            SimLog::line(QStringLiteral("ssdp: burst to %1:%2 stopped at %3: %4")
                             .arg(to.toString())
                             .arg(toPort)
                             .arg(i)
                             .arg(answerSocket().errorString()));
            return;
        }
    }
    if (last < m_config->ssdpBurst) {
        QTimer::singleShot(kBurstGapMs, this,
                           [this, location, to, toPort, last] { sendBurst(location, to, toPort, last + 1); });
        return;
    }
    SimLog::line(QStringLiteral("ssdp: answered %1:%2 as %3 more devices")
                     .arg(to.toString())
                     .arg(toPort)
                     .arg(m_config->ssdpBurst));
}

QString SimSsdpResponder::location(int interfaceIndex) const
{
    // The order sets the priority: an explicit advertise address wins, then a specific bind
    // address, and only then is the receiving interface consulted.
    if (!m_config->advertise.isEmpty())
        return m_config->advertise;
    if (!m_config->bind.isEqual(QHostAddress::AnyIPv4) && !m_config->bind.isEqual(QHostAddress::Any))
        return m_config->bind.toString();
    // Listening everywhere: announce an address of the interface the search came in on.
    const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(interfaceIndex);
    // An index that matches no interface gives an invalid QNetworkInterface with no entries, so
    // the loop is skipped and the loopback address is returned.
    const QList<QNetworkAddressEntry> entries = iface.addressEntries();
    for (const QNetworkAddressEntry &e : entries) {
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return e.ip().toString();
    }
    return QStringLiteral("127.0.0.1");
}

QByteArray SimSsdpResponder::reply(const QString &location) const
{
    return replyAs(location, m_config->name);
}

QByteArray SimSsdpResponder::replyAs(const QString &location, const QString &name) const
{
    // Each form alters one detail of the reply, and a value that matches none of them leaves the
    // regular reply.
    const QString &form = m_config->ssdpMalformed;
    QByteArray start = "HTTP/1.1 200 OK";
    if (form == QLatin1String("lowercase-ok"))
        start = "HTTP/1.1 200 ok";
    else if (form == QLatin1String("leading-blank"))
        start = " HTTP/1.1 200 OK";
    const QByteArray st = form == QLatin1String("st-blank") ? QByteArray("ST: ") + kSearchTarget.toUtf8()
                                                            : QByteArray("ST:") + kSearchTarget.toUtf8();
    QByteArray server = "SERVER:" + name.toUtf8();
    if (form == QLatin1String("not-utf8"))
        server += "\xff\xfe"; // never valid in UTF-8
    // A version 5 UUID is computed from the name, so a device keeps its USN across searches and
    // restarts, while burst devices, having other names, get different ones.
    const QByteArray usn = "USN:uuid:" + QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces).toUtf8();

    QList<QByteArray> lines{start, "CACHE-CONTROL: max-age=1800"};
    if (form == QLatin1String("st-first"))
        lines << st;
    lines << "LOCATION:" + location.toUtf8() << server << "EXT:" << usn;
    if (form != QLatin1String("st-first") && form != QLatin1String("no-st"))
        lines << st;
    // join() puts line ends only between the lines. The first pair added here ends the last header
    // and the second makes the blank line that closes the header block.
    return lines.join("\r\n") + "\r\n\r\n";
}
