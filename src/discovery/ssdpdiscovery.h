#pragma once

#include "core/ssdpinfo.h"
#include "platform/asyncudpsocket.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class SSDPDiscovery;

// What the owner of the search (the connect screen, the command-line tool) hears. Every operation
// has an empty default body. Both arrive as reactions of the main queue.
class SSDPDiscoveryDelegate
{
public:
    enum class SearchEnd {
        WindowEnded,  // the window is over; Utils::deviceSearchList and listContent are published
        SendFailed,   // the search datagram could not be sent; nothing is published
        SocketClosed, // the socket closed; nothing is published, the next search makes a new one
    };

    virtual ~SSDPDiscoveryDelegate() = default;

    // The search has ended: stop showing it.
    virtual void ssdpSearchDidEnd(SSDPDiscovery *discovery, SearchEnd how);
    // After a window that found devices: select device `index` (always 0, the first in name order),
    // whose name is `name`. Follows ssdpSearchDidEnd. Not sent when more than one address answered
    // with that name: which of them is the person's device is theirs to tell, by the address.
    virtual void ssdpSelectDeviceWithIndex(SSDPDiscovery *discovery, qint64 index, const QString &name);
};

// One SSDP search at a time: an M-SEARCH to the group, the unicast answers collected for a window
// of 4 seconds from the completed send, then published to Utils::deviceSearchList in name order
// (devices of one name by their address).
//
// An answer counts only for the host that sent it: a device whose LOCATION is not the address the
// datagram came from is ignored (and logged), so another host on a shared network can neither pose
// as a device at that device's address nor hide a device behind its own. Devices are told apart by
// name and address: a second answer of the same device is a repeat, while one name from two
// addresses gives two devices, both listed, so that the person sees that they differ.
//
// With a pinned device (Utils::pinnedDeviceIP) the same M-SEARCH goes by unicast to that device
// alone, at Utils::ssdpPort(), and no group is joined for it: a device whose address is known
// needs no multicast, and nothing multicast leaves the computer. A pin that is a host name is looked
// up first (its first IPv4 address). The window, the reading of the answers and the publishing are
// the same. The pin is read at every search.
//
// Everything runs on the main thread, socket callbacks included, so the lists need no lock.
//
// The owner calls InitSSDP once, empties nameStr before every search it starts (so the repeat test
// starts afresh) and then calls UPnPDiscovery; it clears IsSearchDevice whenever its screen is
// shown again (clearSearchDevice). After a window it may ask whether the list was cut and which
// names more than one device answered with, to tell the person.
//
// What answers can add is bounded: a datagram is read up to SSDPReply::kMaxLines lines, and one
// search takes at most kMaxDevicesPerSearch devices, so a flood of answers or one crafted datagram
// costs little time and memory. Reading goes on after the bound: only the list stops growing.
class SSDPDiscovery : public AsyncUdpSocketDelegate
{
public:
    // Makes the socket; tests put a scripted one in place of the real one.
    using SocketFactory = std::function<std::unique_ptr<AsyncUdpSocket>(AsyncUdpSocketDelegate *)>;

    explicit SSDPDiscovery(SSDPDiscoveryDelegate *delegate = nullptr, SocketFactory factory = {});
    ~SSDPDiscovery() override;
    SSDPDiscovery(const SSDPDiscovery &) = delete;
    SSDPDiscovery &operator=(const SSDPDiscovery &) = delete;

    void setDelegate(SSDPDiscoveryDelegate *delegate) { m_delegate = delegate; }

    // Set-up: the lists, the addresses, the M-SEARCH text, the socket, then bindUdpPort.
    void InitSSDP();
    // Binds the socket to ssdpPort; a failure is logged only. The group (ssdpAddress) is joined by
    // the first search that goes to it, with its failure logged the same way.
    void bindUdpPort();
    // Starts one search, unless one is running.
    void UPnPDiscovery();
    // Adds the devices that one datagram from `sender` announces to ssdpList (SSDPReply reads
    // them); a device whose address is not the sender's is ignored.
    void parseStr(const QString &str, const QHostAddress &sender);
    // Whether the device of exactly this name at this address has been taken in this search
    // (nameStr).
    bool IsSsdpRepeat(const QString &name, const QString &ip) const;
    // listContent becomes the rows of Utils::deviceSearchList, in its order (rowText of each).
    void generateContent();
    // A device as its row of the drop-down shows it: the name, then the address.
    static QString rowText(const SSDPInfo &info);
    // After a window: whether more devices answered than one search takes, so that the published
    // list holds only the first kMaxDevicesPerSearch of them.
    bool publishedListCut() const { return m_publishedCut; }
    // The names of Utils::deviceSearchList that more than one address answered with, in its order.
    static QStringList sharedNames(const QList<SSDPInfo> &devices);
    // Ascending, by plain UTF-16 code-unit comparison (case-sensitive, not locale-aware).
    static void sortArray(QStringList &array);
    QStringList prepareContent() const { return listContent; }
    // The owner's screen has been shown again: no search counts as running.
    void clearSearchDevice() { IsSearchDevice = false; }
    // Where a search goes now: the pinned device at Utils::ssdpPort(), else the group at
    // kDevicePort.
    QString searchHost() const;
    quint16 searchPort() const;

    QString ssdpAddress;                        // the SSDP group
    quint16 ssdpPort = 0;                       // the local port, also written into the HOST line
    QString ssdpST;                             // the search word
    QString ssdpData;                           // the M-SEARCH text
    std::unique_ptr<AsyncUdpSocket> ssdpSocket; // null once it has closed, until the next search
    bool IsSearchDevice = false;
    QList<SSDPInfo> ssdpList;              // accepted in the current search, in order of arrival
    QSet<QPair<QString, QString>> nameStr; // name and plain address of each device taken in the current search
    QStringList listContent;               // the rows offered for selection (rowText), in list order

    static constexpr quint16 kDevicePort = 1900;
    // Far more displays than one shared network holds, and than a drop-down serves.
    static constexpr int kMaxDevicesPerSearch = 256;
    static constexpr double kSendTimeout = 3.0;
    // The length of the window in milliseconds; tests shorten it.
    int searchWindowMs = 4000;

    // --- the socket's callbacks ---
    void udpSocketDidSendDataWithTag(AsyncUdpSocket *sock, qint64 tag) override;
    void udpSocketDidNotSendDataWithTag(AsyncUdpSocket *sock, qint64 tag, const QString &error) override;
    void udpSocketDidReceiveData(AsyncUdpSocket *sock, const QByteArray &data, const QHostAddress &fromAddress,
                                 quint16 fromPort) override;
    void udpSocketDidClose(AsyncUdpSocket *sock, const QString &error) override;

private:
    void createSocket();
    void joinGroup();
    void sendSearch();
    void endWindow(quint64 search);
    void reportEnd(SSDPDiscoveryDelegate::SearchEnd how);

    SSDPDiscoveryDelegate *m_delegate;
    SocketFactory m_factory;
    // Numbers the searches, so that the window of an earlier search never ends a later one.
    quint64 m_search = 0;
    bool m_toldFull = false;     // a device was refused because this search took all it takes
    bool m_publishedCut = false; // the last published list was cut
    bool m_joinTried = false;    // this socket has asked to join the group (once, as at set-up)
    // The context of the reactions the engine posts: they are dropped once the engine is gone.
    QObject m_context;
};
