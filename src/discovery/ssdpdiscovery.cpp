#include "discovery/ssdpdiscovery.h"

#include "core/utils.h"
#include "discovery/ssdpreply.h"
#include "platform/log.h"
#include "platform/mainqueue.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <algorithm>

void SSDPDiscoveryDelegate::ssdpSearchDidEnd(SSDPDiscovery *, SearchEnd) {}
void SSDPDiscoveryDelegate::ssdpSelectDeviceWithIndex(SSDPDiscovery *, qint64, const QString &) {}

namespace {

bool devicePinned()
{
    return !Utils::shareInstance()->pinnedDeviceIP.isEmpty();
}

bool codeUnitLess(const QString &a, const QString &b)
{
    // QString's own order compares plain UTF-16 code units: case-sensitive and independent of the
    // locale, so the order is the same on every computer.
    return a < b;
}

// By name, then devices of one name by their address as a number (10.0.0.2 before 10.0.0.10).
bool deviceLess(const SSDPInfo &a, const SSDPInfo &b)
{
    if (a.name != b.name)
        return codeUnitLess(a.name, b.name);
    return QHostAddress(SSDPReply::normalAddress(a.ip)).toIPv4Address() <
           QHostAddress(SSDPReply::normalAddress(b.ip)).toIPv4Address();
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
    m_joinTried = false;
}

void SSDPDiscovery::bindUdpPort()
{
    if (!ssdpSocket)
        return;
    // Neither failure stops searching: without the port the send goes out from one the system
    // picks, and the devices answer the sender's port.
    if (!ssdpSocket->bindToPort(ssdpPort))
        Log::line(QStringLiteral("udp绑定端口错误"));
    // The group is joined by the first search that goes to it, not here: the answers come by
    // unicast anyway, and a window that never searches (or asks a pinned device) then sends no
    // membership report onto the network at all.
}

void SSDPDiscovery::joinGroup()
{
    m_joinTried = true;
    if (!ssdpSocket->joinMulticastGroup(ssdpAddress))
        Log::line(QStringLiteral("udp加入广播组错误"));
}

QString SSDPDiscovery::searchHost() const
{
    return devicePinned() ? Utils::shareInstance()->pinnedDeviceIP : ssdpAddress;
}

quint16 SSDPDiscovery::searchPort() const
{
    return devicePinned() ? Utils::shareInstance()->ssdpPort() : kDevicePort;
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
    m_toldFull = false;
    m_publishedCut = false;
    ssdpList.clear();
    Utils::shareInstance()->deviceSearchList.clear();
    listContent.clear();
    // A socket that has closed is made again, so that searching keeps working.
    if (!ssdpSocket) {
        createSocket();
        bindUdpPort();
    }
    if (devicePinned())
        Log::line(QStringLiteral("The search asks only the pinned device at %1:%2").arg(searchHost()).arg(searchPort()));
    else if (!m_joinTried)
        joinGroup();
    sendSearch();
    ssdpSocket->beginReceiving();
}

void SSDPDiscovery::sendSearch()
{
    const QString host = searchHost();
    if (!QHostAddress(host).isNull()) {
        ssdpSocket->sendData(ssdpData.toUtf8(), host, searchPort(), kSendTimeout, 0);
        return;
    }
    // A device pinned by its name: the search goes to the name's first IPv4 address.
    const quint64 search = m_search;
    QHostInfo::lookupHost(host, &m_context, [this, search, host](const QHostInfo &info) {
        if (search != m_search || !IsSearchDevice || !ssdpSocket)
            return;
        const QList<QHostAddress> addresses = info.addresses();
        for (const QHostAddress &a : addresses) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                ssdpSocket->sendData(ssdpData.toUtf8(), a.toString(), searchPort(), kSendTimeout, 0);
                return;
            }
        }
        udpSocketDidNotSendDataWithTag(ssdpSocket.get(), 0,
                                       info.error() != QHostInfo::NoError
                                           ? QStringLiteral("%1: %2").arg(host, info.errorString())
                                           : QStringLiteral("%1 has no IPv4 address").arg(host));
    });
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
    std::stable_sort(found.begin(), found.end(), deviceLess);
    Utils::shareInstance()->deviceSearchList = found;
    m_publishedCut = m_toldFull;
    generateContent();
    const QPointer<QObject> alive(&m_context); // the owner may drop the engine when told the search ended
    if (m_delegate)
        m_delegate->ssdpSearchDidEnd(this, SSDPDiscoveryDelegate::SearchEnd::WindowEnded);
    if (!alive)
        return;
    if (!found.isEmpty() && m_delegate && !sharedNames(found).contains(found.first().getName()))
        m_delegate->ssdpSelectDeviceWithIndex(this, 0, found.first().getName());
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

void SSDPDiscovery::udpSocketDidReceiveData(AsyncUdpSocket *sock, const QByteArray &data,
                                            const QHostAddress &fromAddress, quint16)
{
    if (sock != ssdpSocket.get())
        return;
    const QString text = SSDPReply::decode(data);
    Log::line(QStringLiteral("recv:%1").arg(text.isNull() ? QStringLiteral("(null)") : text));
    parseStr(text, fromAddress);
}

void SSDPDiscovery::parseStr(const QString &str, const QHostAddress &sender)
{
    const QList<SSDPInfo> announced = SSDPReply::devices(str, ssdpST);
    for (const SSDPInfo &info : announced) {
        if (!SSDPReply::isSender(info.ip, sender)) {
            // The address is a literal one (SSDPReply checked it), so it is safe to log.
            Log::line(QStringLiteral("An answer from %1 gives the address %2: ignored, it is not the sender's")
                          .arg(sender.toString(), SSDPReply::normalAddress(info.ip)));
            continue;
        }
        if (IsSsdpRepeat(info.name, info.ip)) {
            Log::line(QStringLiteral("ssdp重复项"));
            continue;
        }
        if (ssdpList.size() >= kMaxDevicesPerSearch) {
            if (!m_toldFull)
                Log::line(QStringLiteral("This search has found %1 devices; further answers are ignored")
                              .arg(kMaxDevicesPerSearch));
            m_toldFull = true;
            return;
        }
        nameStr.insert({info.name, SSDPReply::normalAddress(info.ip)});
        ssdpList.append(info);
    }
}

bool SSDPDiscovery::IsSsdpRepeat(const QString &name, const QString &ip) const
{
    // The exact name at the same address: a name that is part of another (shop_65z_1 beside
    // shop_65z_10) is another device, and so is the same name from another host.
    return nameStr.contains({name, SSDPReply::normalAddress(ip)});
}

void SSDPDiscovery::generateContent()
{
    // The list is in name order already; sorting the rows again would order them by their text,
    // which is not the same once the address stands beside the name.
    listContent.clear();
    for (const SSDPInfo &info : Utils::shareInstance()->deviceSearchList)
        listContent.append(rowText(info));
}

QString SSDPDiscovery::rowText(const SSDPInfo &info)
{
    return QStringLiteral("%1 (%2)").arg(info.getName(), SSDPReply::normalAddress(info.getIP()));
}

QStringList SSDPDiscovery::sharedNames(const QList<SSDPInfo> &devices)
{
    QHash<QString, int> count;
    for (const SSDPInfo &info : devices)
        ++count[info.getName()];
    QStringList shared;
    for (const SSDPInfo &info : devices) {
        if (count.value(info.getName()) > 1 && !shared.contains(info.getName()))
            shared.append(info.getName());
    }
    return shared;
}

void SSDPDiscovery::sortArray(QStringList &array)
{
    std::stable_sort(array.begin(), array.end(), codeUnitLess);
}
