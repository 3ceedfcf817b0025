#pragma once

// Where the bytes of a loopback TCP connection are when both of its ends live in this process:
// still in the kernel's queues, or read by the program at the other end. A test that writes in
// pieces waits for each piece to be taken before it writes the next; a pause instead lets two
// pieces merge into one read on a busy machine, and the test then checks nothing.
#include <QTcpSocket>
#include <QTest>

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>

namespace SocketQueues {

inline int portOf(const sockaddr_storage &a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
    return -1;
}

// The bytes the kernel holds for this process's TCP socket from `localPort` to `peerPort` that its
// owner has not read yet; -1 when there is no such socket.
inline int unread(quint16 localPort, quint16 peerPort)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent *e = readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 || portOf(local) != localPort ||
            portOf(peer) != peerPort)
            continue;
        int n = 0;
        if (ioctl(int(fd), SIOCINQ, &n) == 0)
            found = n;
        break;
    }
    closedir(fds);
    return found;
}

// Whether everything written to `sender` has left it, been acknowledged by the other end, and been
// read there by its owner.
inline bool taken(QTcpSocket *sender)
{
    if (!sender || sender->state() != QAbstractSocket::ConnectedState || sender->bytesToWrite() > 0)
        return false;
    int unacknowledged = 0;
    if (ioctl(int(sender->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged > 0)
        return false;
    return unread(sender->peerPort(), sender->localPort()) == 0;
}

inline bool waitTaken(QTcpSocket *sender, int timeoutMs = 5000)
{
    return QTest::qWaitFor([sender] { return taken(sender); }, timeoutMs);
}

} // namespace SocketQueues
