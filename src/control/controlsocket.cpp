#include "control/controlsocket.h"

#include "control/controlframes.h"
#include "control/devicelimits.h"
#include "control/devicestatus.h"
#include "core/utils.h"
#include "platform/log.h"

#include <QStringDecoder>

#include <algorithm>
#include <mutex>
#include <utility>

controlSocket *controlSocket::shareInstance()
{
    static std::once_flag once;
    static controlSocket *instance = nullptr;
    std::call_once(once, [] { instance = new controlSocket; });
    return instance;
}

void controlSocket::initSocket()
{
    Util = Utils::shareInstance();
    if (!socket)
        socket = std::make_unique<AsyncTcpSocket>(this);
    currentIns = -1;
    // No list has been read yet, nor failed to be.
    listFault = ListFault::None;
    listAnnounced = 0;
}

void controlSocket::setSocketParam()
{
    if (!Util)
        Util = Utils::shareInstance();
    IP = Util->controlHost();
    port = Util->controlPort();
    timeout = 3;
}

void controlSocket::connectToServer()
{
    if (!isDisconnected()) {
        Log::line(QStringLiteral("已经连接"));
        return;
    }
    setSocketParam();
    Log::line(QStringLiteral("重新连接:%1,port:%2").arg(IP).arg(port));
    // Cleared first: a connect that fails at once (no route, say) reports its close from inside the
    // call, and what it says must stay.
    disconnectError.clear();
    disconnectKind = SocketEnd::None;
    QString error = QStringLiteral("the control client is not initialised");
    if (!socket || !socket->connectToHost(IP, port, double(timeout), &error)) {
        Log::line(QStringLiteral("连接服务器失败"));
        // Nothing else would ever end this attempt: whoever waits for Connected or Disconnected
        // hears the failure as a disconnection.
        disconnectError = error;
        disconnectKind = socket ? socket->endReason() : SocketEnd::Failed;
        if (disconnectKind == SocketEnd::None)
            disconnectKind = SocketEnd::Failed;
        report(Disconnected);
        currentIns = -1;
        return;
    }
}

void controlSocket::disconnectFromServer()
{
    if (isDisconnected()) {
        Log::line(QStringLiteral("已经断开连接"));
        return;
    }
    socket->disconnect();
}

bool controlSocket::isDisconnected() const
{
    return !socket || socket->isDisconnected();
}

void controlSocket::sendControlWithType(qint64 type, qint16 data)
{
    currentIns = type;
    sendData(ControlFrames::commandFrame(type, data), type);
}

void controlSocket::sendData(const QByteArray &data, qint64 tag)
{
    if (socket && socket->isConnected()) {
        socket->writeData(data, double(timeout), tag);
        return;
    }
    Log::line(QStringLiteral("网络未连接，无法发送数据"));
    failCommand(tag, SendFailed);
}

SendResult controlSocket::trySend(qint64 type, qint16 data)
{
    return trySend([this, type, data] { sendControlWithType(type, data); });
}

SendResult controlSocket::trySend(const std::function<void()> &send)
{
    if (isDisconnected()) {
        Log::line(QStringLiteral("网络未连接，无法发送数据"));
        return SendResult::Disconnected;
    }
    if (!isIdle()) {
        Log::line(QStringLiteral("指令过快"));
        return SendResult::Busy;
    }
    send();
    return SendResult::Sent;
}

quint8 controlSocket::getOrderFromType(qint64 type)
{
    return ControlFrames::getOrderFromType(type);
}

qint64 controlSocket::getStatusFromControltype(qint64 type)
{
    return ControlFrames::getStatusFromControltype(type);
}

bool controlSocket::checkRecvData(const QByteArray &data, qint64 type)
{
    return ControlFrames::checkRecvData(data, type);
}

void controlSocket::dealWithRecvData(const QByteArray &data, qint64 type)
{
    if (!checkRecvData(data, type)) {
        replyError();
        return;
    }
    currentIns = -1;
    report(getStatusFromControltype(type));
}

void controlSocket::dealWithRecvListHead(AsyncTcpSocket *sock, const QByteArray &data)
{
    collect(data);
    const ControlFrames::Parse head = ControlFrames::parseListHead(m_reply);
    if (head.outcome == ControlFrames::Parse::Incomplete) {
        sock->readDataToLength(head.missing, remainingTimeout(), GetList);
        return;
    }
    m_reply.clear();
    if (head.outcome == ControlFrames::Parse::Invalid) {
        const bool tooLong = head.bodyLength > DeviceLimits::kMaxListBodyBytes;
        if (tooLong)
            Log::line(QStringLiteral("The device announced a play-list of %1 bytes; no play-list is longer than %2")
                          .arg(head.bodyLength)
                          .arg(DeviceLimits::kMaxListBodyBytes));
        listAnnounced = head.bodyLength;
        listFault = tooLong ? ListFault::TooLong : ListFault::NotAList;
        // A list only somewhat too long is read past, a piece at a time and never kept, so that
        // the connection stays usable (to clear the list, say); a longer one would take too long,
        // and its bytes, if they come, end the connection as data nobody asked for.
        if (tooLong && head.bodyLength <= kMaxSkippedListBytes) {
            m_listSkip = head.bodyLength;
            sock->readDataToLength(std::min(m_listSkip, kSkipPieceBytes), double(timeout), ListData);
            return;
        }
        replyError();
        return;
    }
    if (head.bodyLength != 0) {
        // currentIns stays GetList: the download is not over before the body is in. The body's
        // read has a time-out of its own.
        m_listLength = head.bodyLength;
        m_replyClock.start();
        sock->readDataToLength(head.bodyLength, double(timeout), ListData);
        return;
    }
    currentIns = -1;
    Util->saveFileListToStorage(QByteArray());
    fileListContent = QStringLiteral("");
    listAnnounced = 0;
    listFault = ListFault::None;
    report(getStatusFromControltype(GetList));
}

void controlSocket::dealWithRecvListData(AsyncTcpSocket *sock, const QByteArray &data)
{
    if (m_listSkip > 0) {
        m_listSkip -= data.size();
        if (m_listSkip > 0) {
            sock->readDataToLength(std::min(m_listSkip, kSkipPieceBytes), double(timeout), ListData);
            return;
        }
        m_listSkip = 0;
        replyError(); // listFault says TooLong
        return;
    }
    collect(data);
    const ControlFrames::Parse body = ControlFrames::parseListBody(m_reply, m_listLength);
    if (body.outcome == ControlFrames::Parse::Incomplete) {
        sock->readDataToLength(body.missing, remainingTimeout(), ListData);
        return;
    }
    QByteArray bytes = std::exchange(m_reply, QByteArray());
    if (body.outcome == ControlFrames::Parse::Invalid) {
        listFault = ListFault::NotAList;
        replyError();
        return;
    }
    // The reads ask for exactly the body; should more ever be there, it is not the list's.
    if (bytes.size() > body.consumed)
        bytes.truncate(body.consumed);
    currentIns = -1;
    Util->saveFileListToStorage(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    fileListContent = decoder.hasError() ? QString() : text;
    listFault = fileListContent.isNull() ? ListFault::NotText : ListFault::None;
    Log::line(fileListContent.isNull() ? QStringLiteral("(null)") : fileListContent);
    report(getStatusFromControltype(ListData));
}

QString controlSocket::listFaultReason() const
{
    switch (listFault) {
    case ListFault::None:
        break;
    case ListFault::NotText:
        return QStringLiteral("its text is not UTF-8");
    case ListFault::TooLong:
        return QStringLiteral("the device announced a list of %1 bytes, more than the %2 MiB a play-list may have")
            .arg(listAnnounced)
            .arg(DeviceLimits::kMaxListBodyBytes >> 20);
    case ListFault::NotAList:
        return QStringLiteral("the device's answer was not a play-list");
    case ListFault::Cut:
        return QStringLiteral("the connection ended before the whole list had come");
    }
    return QString();
}

QString controlSocket::getStorageInfo(const QByteArray &data)
{
    return QStringLiteral("%1M").arg(Utils::byteArrayToLong(data.mid(10, 8)) / 1048576);
}

void controlSocket::sendTimer(const QString &dateTime, const QString &startTime, const QString &endTime)
{
    currentIns = OpenTimer;
    const QByteArray frame = ControlFrames::timerFrame(dateTime, startTime, endTime);
    if (frame.isNull()) {
        // The frame's length bytes are fixed: other texts would be misread by the device.
        Log::line(QStringLiteral("The timer texts have %1, %2 and %3 bytes, not %4, %5 and %5; nothing is sent")
                      .arg(dateTime.toUtf8().size())
                      .arg(startTime.toUtf8().size())
                      .arg(endTime.toUtf8().size())
                      .arg(DeviceLimits::kDateTimeTextLength)
                      .arg(DeviceLimits::kTimeTextLength));
        failCommand(OpenTimer, SendFailed);
        return;
    }
    sendData(frame, OpenTimer);
}

void controlSocket::sendAp2Sta(const QString &name, const QString &pwd)
{
    if (name.isNull() || pwd.isNull()) {
        Log::line(QStringLiteral("wifi名称和密码为空"));
        return;
    }
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray pwdBytes = pwd.toUtf8();
    const QByteArray frame = ControlFrames::networkSwitchFrame(nameBytes, pwdBytes);
    if (frame.isNull()) {
        // The frame's length bytes cannot hold it; sent anyway it would be cut short on the device.
        Log::line(QStringLiteral("wifi名称和密码过长:%1字节,最多%2字节")
                      .arg(nameBytes.size() + pwdBytes.size())
                      .arg(ControlFrames::kMaxNetworkText));
        failCommand(Ap2Sta, SendFailed);
        return;
    }
    currentIns = Ap2Sta;
    sendData(frame, Ap2Sta);
}

void controlSocket::setSta2Ap()
{
    currentIns = Sta2Ap;
    sendControlWithType(Sta2Ap, 0);
}

void controlSocket::changeToNetWork(const QByteArray &pwd)
{
    currentIns = Password;
    // While disconnected this reports SendFailed and goes idle, as every send does; otherwise the
    // client would look busy until the next disconnection.
    sendData(pwd, Password);
}

void controlSocket::socketDidConnectToHost(AsyncTcpSocket *sock, const QString &host, quint16 hostPort)
{
    Log::line(QStringLiteral("成功连接到服务器:%1:%2").arg(host).arg(hostPort));
    report(Connected);
    // The delegate may have closed the connection in its reaction.
    if (IsGetlist && sock->isConnected())
        sendControlWithType(GetList, 0);
}

void controlSocket::socketDidDisconnect(AsyncTcpSocket *sock, const QString &error)
{
    disconnectError = error;
    disconnectKind = sock->endReason();
    if (sock->endedByUnaskedData()) {
        Log::line(error);
        disconnectError = QString::fromLatin1(kUnaskedDataReason);
    }
    m_reply.clear();
    // A read that timed out ends here too: the rows held since are not the whole list (a list
    // that was being read past was too long whatever came of it).
    if (currentIns == GetList && m_listSkip == 0)
        listFault = ListFault::Cut;
    m_listSkip = 0;
    Log::line(QStringLiteral("与服务器断开"));
    // The delegate reads the command that was in flight during this report.
    report(Disconnected);
    currentIns = -1;
}

void controlSocket::socketDidWriteDataWithTag(AsyncTcpSocket *sock, qint64 tag)
{
    Log::line(QStringLiteral("成功发送数据"));
    if (tag == GetList || tag == GetStatus) {
        m_reply.clear();
        m_replyClock.start();
    }
    if (tag == GetList) {
        Log::line(QStringLiteral("获取列表信息"));
        sock->readDataToLength(ControlFrames::kListHeadLength, double(timeout), GetList);
        return;
    }
    sock->readData(double(timeout), tag);
}

void controlSocket::socketDidReadData(AsyncTcpSocket *sock, const QByteArray &data, qint64 tag)
{
    Log::line(QStringLiteral("成功接收数据"));
    switch (tag) {
    case GetList:
        dealWithRecvListHead(sock, data);
        break;
    case GetStatus:
        dealWithRecvStatus(sock, data);
        break;
    case ListData:
        dealWithRecvListData(sock, data);
        break;
    case Password:
        currentIns = -1;
        if (ControlFrames::isPasswordAccepted(data)) {
            Log::line(QStringLiteral("转换成功"));
            report(PasswordAccepted);
        } else {
            Log::line(QStringLiteral("转换失败"));
            report(PasswordRejected);
        }
        break;
    default:
        dealWithRecvData(data, tag);
        break;
    }
}

double controlSocket::socketShouldTimeoutReadWithTag(AsyncTcpSocket *, qint64, double, qint64)
{
    Log::line(QStringLiteral("读取数据超时"));
    report(ReadTimeout);
    return 0;
}

double controlSocket::socketShouldTimeoutWriteWithTag(AsyncTcpSocket *, qint64, double, qint64)
{
    Log::line(QStringLiteral("发送数据超时"));
    report(WriteTimeout);
    return 0;
}

void controlSocket::report(qint64 event)
{
    if (delegate)
        delegate->delegateOfControlSocket(event);
}

void controlSocket::failCommand(qint64 type, qint64 event)
{
    failedIns = type;
    currentIns = -1;
    report(event);
}

void controlSocket::replyError()
{
    Log::line(QStringLiteral("返回数据错误"));
    failCommand(currentIns, ReplyError);
}

void controlSocket::collect(const QByteArray &data)
{
    // The first read is taken as it is, without a copy.
    if (m_reply.isEmpty())
        m_reply = data;
    else
        m_reply.append(data);
}

double controlSocket::remainingTimeout() const
{
    // A read needs some time-out: one with nothing left times out at once.
    const double left = double(timeout) - double(m_replyClock.elapsed()) / 1000.0;
    return std::max(left, 0.001);
}

void controlSocket::dealWithRecvStatus(AsyncTcpSocket *sock, const QByteArray &data)
{
    collect(data);
    const ControlFrames::Parse record = ControlFrames::parseStatusRecord(m_reply);
    if (record.outcome == ControlFrames::Parse::Incomplete) {
        // Over Wi-Fi a record may come in pieces: read on, within the read's time-out.
        sock->readData(remainingTimeout(), GetStatus);
        return;
    }
    const QByteArray bytes = std::exchange(m_reply, QByteArray());
    if (record.outcome == ControlFrames::Parse::Invalid) {
        // The last good record stays in place.
        replyError();
        return;
    }
    // A complete record takes every byte received (record.consumed is all of them).
    applyStatusRecord(bytes);
}

void controlSocket::applyStatusRecord(const QByteArray &data)
{
    const auto status = std::make_shared<const DeviceStatus>(DeviceStatus::initWithData(data));
    Util->setDeviceStatus(status);
    recvData = data;
    currentIns = -1;
    Util->IsDeviceRunning = status->isDeviceRunning;
    Util->IsNewDeviceType = status->isNewDeviceType;
    // An older device has no versions to show: keeping the last ones would show another device's
    // firmware in the window's title. The numbers stay; the flag says they do not apply.
    Util->isHaveVersion = status->isNewDeviceType && status->isHaveVersion;
    if (Util->isHaveVersion) {
        Util->BaseVersion0 = status->baseVersion0;
        Util->BaseVersion1 = status->baseVersion1;
        Util->CoreVersion0 = status->coreVersion0;
        Util->CoreVersion1 = status->coreVersion1;
    }
    Util->setDeviceStorage(status->SDCapacity);
    report(StatusReceived);
}
