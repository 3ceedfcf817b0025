#include "discovery/ssdpdiscovery.h"

#include "core/utils.h"
#include "platform/log.h"
#include "platform/mainqueue.h"

#include <QPointer>
#include <QStringDecoder>

#include <algorithm>

void SSDPDiscoveryDelegate::ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd) {}
void SSDPDiscoveryDelegate::ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64, const QString &) {}

namespace {

bool codeUnitLess(const QString &a, const QString &b)
{
    // QString's own order compares plain UTF-16 code units: case-sensitive and independent of the
    // locale, so the order is the same on every computer.
    return a < b;
}

} // namespace

SSDPDiscovery::SSDPDiscovery(SSDPDiscoveryDelegate *delegate, SocketFactory factory)
    : m_delegate(delegate), m_factory(std::move(factory))
{}

SSDPDiscovery::~SSDPDiscovery() = default;

void SSDPDiscovery::InitSSDP()
{
    ssdpList.clear();
    listContent.clear();
    ssdpAddress = QStringLiteral("239.255.255.250");
    ssdpPort = 1901;
    ssdpST = QStringLiteral("quorvin_client");
    // The HOST line carries our own port, not the group's 1900: the devices expect it that way.
    ssdpData =
        QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: %1:%2\r\nMAN: \"ssdp:discover\"\r\nMX: 4\r\nST: ssdp:%3\r\n\r\n")
            .arg(ssdpAddress)
            .arg(ssdpPort)
            .arg(ssdpST);
    createSocket();
    bindUdpPort();
}

void SSDPDiscovery::createSocket()
{
    ssdpSocket = m_factory ? m_factory(this) : std::make_unique<AsyncUdpSocket>(this);
}

void SSDPDiscovery::bindUdpPort()
{
    if (!ssdpSocket)
        return;
    // Neither failure stops searching: without the port the send goes out from one the system
    // picks, and the devices answer the sender's port.
    if (!ssdpSocket->bindToPort(ssdpPort))
        Log::line(QStringLiteral("udp绑定端口错误"));
    if (!ssdpSocket->joinMulticastGroup(ssdpAddress))
        Log::line(QStringLiteral("udp加入广播组错误"));
}

void SSDPDiscovery::UPnPDiscovery()
{
    if (IsSearchDevice)
        return;
    if (ssdpData.isEmpty())
        InitSSDP();
    Log::line(QStringLiteral("点击了联网按钮"));
    IsSearchDevice = true;
    ++m_search;
    ssdpList.clear();
    Utils::shareInstance()->deviceSearchList.clear();
    listContent.clear();
    // A socket that has closed is made again, so that searching keeps working.
    if (!ssdpSocket) {
        createSocket();
        bindUdpPort();
    }
    ssdpSocket->sendData(ssdpData.toUtf8(), ssdpAddress, kDevicePort, kSendTimeout, 0);
    ssdpSocket->beginReceiving();
}

void SSDPDiscovery::udpSocketDidSendDataWithTag(AsyncUdpSocket *sock, qint64)
{
    if (sock != ssdpSocket.get())
        return;
    Log::line(QStringLiteral("已经发送指令"));
    // The window is timed from the completed send, not from the start of the search.
    const quint64 search = m_search;
    MainQueue::postAfter(searchWindowMs, [this, search] { endWindow(search); }, &m_context);
}

void SSDPDiscovery::endWindow(quint64 search)
{
    // Ended another way already, or this window belongs to an earlier search.
    if (!IsSearchDevice || search != m_search)
        return;
    IsSearchDevice = false;
    QList<SSDPInfo> found = ssdpList;
    std::stable_sort(found.begin(), found.end(),
                     [](const SSDPInfo &a, const SSDPInfo &b) { return codeUnitLess(a.name, b.name); });
    Utils::shareInstance()->deviceSearchList = found;
    generateContent();
    const QPointer<QObject> alive(&m_context); // the owner may drop the engine when told the search ended
    if (m_delegate)
        m_delegate->ssdpSearchDidEnd(this, SSDPDiscoveryDelegate::SearchEnd::WindowEnded);
    if (!alive)
        return;
    if (!listContent.isEmpty() && m_delegate)
        m_delegate->ssdpSelectDeviceWithIndex(this, 0, listContent.first());
}

void SSDPDiscovery::reportEnd(SSDPDiscoveryDelegate::SearchEnd how)
{
    MainQueue::post(
        [this, how] {
            if (m_delegate)
                m_delegate->ssdpSearchDidEnd(this, how);
        },
        &m_context);
}

void SSDPDiscovery::udpSocketDidNotSendDataWithTag(AsyncUdpSocket *sock, qint64, const QString &error)
{
    if (sock != ssdpSocket.get())
        return;
    Log::line(QStringLiteral("didnotSend%1").arg(error));
    IsSearchDevice = false;
    // The search is over as surely as after a closed socket: let the owner stop showing it.
    reportEnd(SSDPDiscoveryDelegate::SearchEnd::SendFailed);
}

void SSDPDiscovery::udpSocketDidClose(AsyncUdpSocket *sock, const QString &)
{
    if (sock != ssdpSocket.get())
        return;
    IsSearchDevice = false;
    reportEnd(SSDPDiscoveryDelegate::SearchEnd::SocketClosed);
    // The socket is inside its own callback: let it go once that has returned.
    std::shared_ptr<AsyncUdpSocket> closed(std::move(ssdpSocket));
    MainQueue::post([closed] {});
    Log::line(QStringLiteral("udpClose"));
}

void SSDPDiscovery::udpSocketDidReceiveData(AsyncUdpSocket *sock, const QByteArray &data, const QHostAddress &, quint16)
{
    if (sock != ssdpSocket.get())
        return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        text = QString();
    Log::line(QStringLiteral("recv:%1").arg(text.isNull() ? QStringLiteral("(null)") : text));
    parseStr(text);
}

void SSDPDiscovery::parseStr(const QString &str)
{
    if (str.isEmpty() || !str.startsWith(QLatin1String("HTTP/1.1 200 OK")))
        return;
    const QString stLine = QStringLiteral("ST:ssdp:") + ssdpST;
    // Name and address belong to this datagram only.
    QString name;
    QString address;
    const QStringList lines = str.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("LOCATION"))) {
            address = QString(line).remove(QStringLiteral("LOCATION:"));
        } else if (line.contains(QLatin1String("SERVER"))) {
            name = QString(line).remove(QStringLiteral("SERVER:"));
        } else if (line.contains(QLatin1String("ST"))) {
            if (line != stLine)
                continue;
            // A device whose ST line came before its name or its address can be neither told from
            // the others nor reached: drop it.
            if (name.isEmpty() || address.isEmpty())
                continue;
            const bool repeat = IsSsdpRepeat(name);
            nameStr.append(name);
            if (repeat)
                Log::line(QStringLiteral("ssdp重复项"));
            else
                ssdpList.append(SSDPInfo(name, address));
        }
    }
}

bool SSDPDiscovery::IsSsdpRepeat(const QString &name) const
{
    return nameStr.contains(name);
}

void SSDPDiscovery::generateContent()
{
    listContent.clear();
    for (const SSDPInfo &info : Utils::shareInstance()->deviceSearchList)
        listContent.append(info.getName());
    sortArray(listContent);
}

void SSDPDiscovery::sortArray(QStringList &array)
{
    std::stable_sort(array.begin(), array.end(), codeUnitLess);
}
