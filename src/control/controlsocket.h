#pragma once

#include "control/controltype.h"
#include "platform/asynctcpsocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Utils;

// What became of a command handed to controlSocket::trySend.
enum class SendResult {
    Sent,         // it is on its way; its outcome is reported as usual
    Busy,         // another command waits for its reply: nothing was sent
    Disconnected, // the channel is not connected: nothing was sent
};

// Why the last play-list download did not give the device's whole list.
enum class ListFault {
    None,     // the last download read the whole list (or none has failed yet)
    NotText,  // the body is not UTF-8
    TooLong,  // the head announces more than DeviceLimits::kMaxListBodyBytes
    NotAList, // the answer is not a list head (a wrong header or order byte)
    Cut,      // the connection ended, or a read timed out, before the whole list had come
};

// Hears the control client's outcomes. The default body drops the report.
class controlSocketDelegate
{
public:
    virtual ~controlSocketDelegate() = default;
    virtual void delegateOfControlSocket(qint64 event) { Q_UNUSED(event); }
};

// The one client of the device's control channel (TCP, port 8000): opens and closes the
// connection, writes one command at a time, reads its reply, applies what it carries to the shared
// state and tells the delegate the outcome as a ControlEvent.
//
// Everything runs on the main thread's event loop. Socket callbacks are handled at once and the
// delegate is called synchronously from within them; SendFailed is reported before the send call
// returns. There is no queue: currentIns holds the command in flight (-1 when idle), and a command
// sent while another is in flight replaces it, so callers send only while currentIns is -1.
class controlSocket : public AsyncTcpSocketDelegate
{
public:
    static controlSocket *shareInstance();
    controlSocket(const controlSocket &) = delete;
    controlSocket &operator=(const controlSocket &) = delete;

    // Takes the shared state and creates the socket (once); currentIns becomes -1 and listFault
    // None. Until then currentIns is 0 and the client counts as busy.
    void initSocket();
    // IP and port from Utils::controlHost() / controlPort(); timeout 3 s.
    void setSocketParam();
    void connectToServer();
    void disconnectFromServer();
    bool isDisconnected() const;

    void sendControlWithType(qint64 type, qint16 data);
    void sendData(const QByteArray &data, qint64 tag);

    // The one way for the window (and whatever else shares the client) to send a command. Not
    // connected: Disconnected. Another command in flight: Busy, logged as "指令过快" (a command
    // sent over one in flight would take its place). Otherwise the command goes out and the answer
    // is Sent. Nothing is queued: one command at a time, and a refused one is the caller's to
    // present (a dialog, the wait line). The second form runs `send`, one of the prebuilt sends
    // (sendTimer, sendAp2Sta, setSta2Ap, changeToNetWork), under the same checks.
    //
    // Sent does not promise a reply: the send itself may still report SendFailed (the texts of a
    // timer of the wrong length, a connection that closed meanwhile), before trySend returns.
    SendResult trySend(qint64 type, qint16 data);
    SendResult trySend(const std::function<void()> &send);
    // No command in flight (currentIns is -1).
    bool isIdle() const { return currentIns == -1; }
    // The command in flight, -1 when idle: for the one reader that must know it during a report
    // (the window, during Disconnected, to tell the screen whose command was lost).
    qint64 commandInFlight() const { return currentIns; }

    static quint8 getOrderFromType(qint64 type);
    static qint64 getStatusFromControltype(qint64 type);
    static bool checkRecvData(const QByteArray &data, qint64 type);
    void dealWithRecvData(const QByteArray &data, qint64 type);
    void dealWithRecvListHead(AsyncTcpSocket *sock, const QByteArray &data);
    void dealWithRecvListData(AsyncTcpSocket *sock, const QByteArray &data);
    static QString getStorageInfo(const QByteArray &data);

    // OpenTimer with the 19-character local date-time and the two 8-character times. Texts whose
    // UTF-8 lengths are not 19, 8 and 8 are refused with SendFailed.
    void sendTimer(const QString &dateTime, const QString &startTime, const QString &endTime);
    // Moves the device onto the Wi-Fi network. A null name or password sends nothing; together
    // they may have at most 249 UTF-8 bytes, longer input is refused with SendFailed.
    void sendAp2Sta(const QString &name, const QString &pwd);
    void setSta2Ap();
    // Writes the device password's bytes as they are; while disconnected, SendFailed.
    void changeToNetWork(const QByteArray &pwd);

    std::unique_ptr<AsyncTcpSocket> socket;
    QString IP;
    quint16 port = 0;
    qint64 timeout = 0; // seconds
    Utils *Util = nullptr;
    bool IsGetlist = false;
    std::atomic<qint64> currentIns{0};
    // The command that the SendFailed or ReplyError being reported belongs to (currentIns is
    // already -1 then), so that the screen that sent it can put back what it showed.
    std::atomic<qint64> failedIns{-1};
    QByteArray recvData;
    QString fileListContent; // null when the last list was not UTF-8
    // Set by a download that could not read the device's list in full, cleared by the next one that
    // can. While it is set the rows a caller holds are not the device's list: whatever would send
    // the whole list back or name a row by its number would change entries nobody has seen, so the
    // window and the tool refuse it (listIsRead()).
    ListFault listFault = ListFault::None;
    qint64 listAnnounced = 0; // the body length of the last head, also one over the bound
    bool listIsRead() const { return listFault == ListFault::None; }
    // Why the list could not be read, in a few words for a message ("its text is not UTF-8").
    QString listFaultReason() const;
    // Not owned; whoever sets it clears it before it goes away.
    controlSocketDelegate *delegate = nullptr;

    // Why the last connection ended or could not be made (the socket's reason), empty for an
    // orderly close; for messages that say what happened.
    QString disconnectError;
    // The same as a kind (refused, no answer in time, no route, closed by the device, ...), for the
    // message that says what happened and what to try; None while a connection is up or under way.
    SocketEnd disconnectKind = SocketEnd::None;
    // disconnectError of a connection that was closed because the device sent more than a stray
    // reply while nothing was asked of it.
    static constexpr char kUnaskedDataReason[] = "The device sent data it was not asked for";

protected:
    void socketDidConnectToHost(AsyncTcpSocket *sock, const QString &host, quint16 port) override;
    void socketDidDisconnect(AsyncTcpSocket *sock, const QString &error) override;
    void socketDidWriteDataWithTag(AsyncTcpSocket *sock, qint64 tag) override;
    void socketDidReadData(AsyncTcpSocket *sock, const QByteArray &data, qint64 tag) override;
    double socketShouldTimeoutReadWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone) override;
    double socketShouldTimeoutWriteWithTag(AsyncTcpSocket *sock, qint64 tag, double elapsed, qint64 bytesDone) override;

private:
    controlSocket() = default;
    ~controlSocket() override = default;

    void report(qint64 event);
    // Ends the command `type` with `event` (SendFailed or ReplyError); failedIns names it meanwhile.
    void failCommand(qint64 type, qint64 event);
    void dealWithRecvStatus(AsyncTcpSocket *sock, const QByteArray &data);
    void applyStatusRecord(const QByteArray &data);
    // Ends the command in flight with ReplyError.
    void replyError();

    // The reply in flight (status record, list head, list body) is collected over reads until its
    // reader in ControlFrames says it is complete; the reads after the first get what is left of
    // the reply's time-out, so a device that sends a byte now and then cannot stretch it.
    void collect(const QByteArray &data);
    double remainingTimeout() const;
    QByteArray m_reply;
    QElapsedTimer m_replyClock;
    qint64 m_listLength = 0; // the body length that the last list head announced
    // What is left to read past of a list that is too long to be taken (see dealWithRecvListHead).
    qint64 m_listSkip = 0;
    static constexpr qint64 kMaxSkippedListBytes = qint64(16) << 20;
    static constexpr qint64 kSkipPieceBytes = 64 * 1024;
};
