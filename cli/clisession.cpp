#include "cli/clisession.h"
#include "control/devicelimits.h"

#include "cli/clidevice.h"
#include "platform/quitsignals.h"
#include "core/utils.h"
#include "upload/playlisttext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// "Connection refused" reads as "connection refused" inside a sentence.
QString reason(const QString &error)
{
    if (error.isEmpty())
        return QStringLiteral("the connection was closed");
    QString r = error;
    r[0] = r.at(0).toLower();
    return r;
}

bool isTimeoutError(const QString &error)
{
    return error.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
}

} // namespace

CliSession::CliSession(CliContext &context) : m_ctx(context), m_client(controlSocket::shareInstance()) {}

CliSession::~CliSession()
{
    // Nothing more is heard once the run is over.
    if (m_client->delegate == this)
        m_client->delegate = nullptr;
    if (!m_client->isDisconnected())
        m_client->disconnectFromServer();
}

QString CliSession::endpoint() const
{
    return cliControlEndpoint();
}

bool CliSession::waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // A signal ends every wait: the run then leaves through its normal way out.
    while (!done() && !QuitSignals::received()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Short slices: done() may turn true from any event, not only from one that quits the loop.
        tick.start(int(qMin<qint64>(left, 10)));
        loop.exec();
    }
    return done();
}

int CliSession::bound() const
{
    // A list download is two reads of `timeout` each; a connection attempt one time-out. The
    // socket ends every one of them itself; this bound only guards against a wait that nothing ends.
    return int(m_client->timeout > 0 ? m_client->timeout : 3) * 2000 + 2000;
}

void CliSession::delegateOfControlSocket(qint64 event)
{
    if (m_ctx.verbose)
        cliError(ExitOk, QStringLiteral("event %1 (%2)").arg(QString::fromLatin1(controlEventName(event))).arg(event));
    if (event == Connected)
        m_connected = true;
    if (!m_waiting || m_outcome != 0)
        return;
    switch (event) {
    case Disconnected:
    case ReplyError:
    case SendFailed:
    case WriteTimeout:
    case ReadTimeout:
        m_outcome = event;
        break;
    default:
        if (event == m_expected || (m_expected == PasswordAccepted && event == PasswordRejected))
            m_outcome = event;
        break;
    }
}

int CliSession::open()
{
    // The window takes no other password either: a usage error, told before any search or connection.
    if (!m_ctx.password.isEmpty() && !DeviceLimits::isDevicePasswordText(m_ctx.password))
        return cliError(ExitUsage,
                        QStringLiteral("the device password has %1 characters, this one has %2; nothing was sent")
                            .arg(DeviceLimits::kDevicePasswordLength)
                            .arg(m_ctx.password.size()));
    if (const int rc = cliSelectDevice(m_ctx))
        return rc;
    if (m_ctx.passwordFileGiven) {
        // Known only now that the device is: the name a search gave counts as well as the address.
        const Utils *utils = Utils::shareInstance();
        CliDisplayPin display;
        display.host = utils->controlHost();
        display.name = utils->deviceInfo.deviceName;
        display.given = m_ctx.displays.isEmpty() ? m_ctx.device : m_ctx.displays.first().given;
        if (const std::optional<QString> password = cliPasswordFor(m_ctx.passwordLines, display, utils->controlPort()))
            m_ctx.password = *password;
    }
    m_client->initSocket();
    m_client->delegate = this;
    m_client->IsGetlist = false;

    m_waiting = true;
    m_expected = Connected;
    m_outcome = 0;
    m_exchanges = 0;
    m_client->connectToServer();
    if (!m_connected && m_outcome == 0)
        waitUntil([this] { return m_connected || m_outcome != 0; }, bound());
    m_waiting = false;
    if (!m_connected) {
        const QString error = m_client->disconnectError;
        if (m_outcome == 0 || isTimeoutError(error))
            return cliError(ExitUnreachable, QStringLiteral("cannot reach %1: no answer within %2 s")
                                                 .arg(endpoint())
                                                 .arg(m_client->timeout));
        return cliError(ExitUnreachable, QStringLiteral("cannot reach %1: %2").arg(endpoint(), reason(error)));
    }

    if (m_ctx.password.isEmpty())
        return ExitOk;
    const QByteArray password = DeviceLimits::devicePasswordBytes(m_ctx.password);
    const int rc = exchange(Password, [this, password] { m_client->changeToNetWork(password); });
    if (rc == ExitOk && m_outcome == PasswordRejected)
        return cliError(ExitRefused, QStringLiteral("the device at %1 refused the password").arg(endpoint()));
    return rc;
}

int CliSession::exchange(qint64 type, const std::function<void()> &send)
{
    m_firstExchange = m_exchanges++ == 0;
    m_expected = type == Password ? PasswordAccepted : controlSocket::getStatusFromControltype(type);
    m_outcome = 0;
    m_waiting = true;
    send();
    if (m_outcome == 0)
        waitUntil([this] { return m_outcome != 0; }, bound());
    m_waiting = false;
    if (m_outcome == m_expected || (type == Password && m_outcome == PasswordRejected))
        return ExitOk;
    return failure(type, m_outcome);
}

int CliSession::listNotRead()
{
    // Every command that reads the list first (a row's number, a list sent back, the names an
    // upload must not repeat) stops here, before it sends anything.
    const bool maybePassword = m_client->listFault == ListFault::NotAList;
    return cliError(ExitRefused,
                    QStringLiteral("the play-list of the device at %1 could not be read: %2%3")
                        .arg(endpoint(), m_client->listFaultReason(), maybePassword ? passwordHint() : QString()));
}

QString CliSession::passwordHint() const
{
    // A device on a shared network takes whatever comes first on a connection for its password and
    // answers "0" to it; once a command has been answered, or the password was given, the
    // password is not why an answer is wrong.
    if (!m_firstExchange || !m_ctx.password.isEmpty())
        return QString();
    return QStringLiteral(" (a device on a shared network wants --password first)");
}

int CliSession::failure(qint64 type, qint64 event)
{
    const QString what = QString::fromLatin1(controlTypeName(type));
    switch (event) {
    case ReplyError:
        if (type == GetList && !m_client->listIsRead())
            return listNotRead();
        return cliError(ExitRefused,
                        QStringLiteral("the device at %1 did not confirm %2: its answer was not a reply to it%3")
                            .arg(endpoint(), what, passwordHint()));
    case SendFailed:
        return cliError(ExitUnreachable, QStringLiteral("cannot send %1 to %2: not connected").arg(what, endpoint()));
    case WriteTimeout:
        return cliError(ExitUnreachable, QStringLiteral("cannot send %1 to %2 within %3 s")
                                             .arg(what, endpoint())
                                             .arg(m_client->timeout));
    case Disconnected: {
        const QString error = m_client->disconnectError;
        return cliError(ExitUnreachable, QStringLiteral("%1 closed the connection before answering %2%3")
                                             .arg(endpoint(), what, error.isEmpty() ? QString() : QStringLiteral(": ") + reason(error)));
    }
    case ReadTimeout:
        // The list head and the status record are read whole; the "0" of a device that waits for
        // its password is the start of one that never ends, and so looks like no answer at all.
        if (type == GetList || type == GetStatus)
            return cliError(ExitUnreachable, QStringLiteral("no complete answer to %1 from %2 within %3 s%4")
                                                 .arg(what, endpoint())
                                                 .arg(m_client->timeout)
                                                 .arg(passwordHint()));
        return cliError(ExitUnreachable,
                        QStringLiteral("no answer from %1 within %2 s").arg(endpoint()).arg(m_client->timeout));
    default:
        return cliError(ExitUnreachable,
                        QStringLiteral("no answer from %1 within %2 s").arg(endpoint()).arg(bound() / 1000));
    }
}

int CliSession::command(qint64 type, qint16 data)
{
    return exchange(type, [this, type, data] { m_client->sendControlWithType(type, data); });
}

int CliSession::sendTimer(const QString &startTime, const QString &endTime)
{
    const QString now = DeviceLimits::timerDateTimeText(QDateTime::currentDateTime());
    return exchange(OpenTimer, [this, now, startTime, endTime] { m_client->sendTimer(now, startTime, endTime); });
}

int CliSession::sendAp2Sta(const QString &name, const QString &password)
{
    return exchange(Ap2Sta, [this, name, password] { m_client->sendAp2Sta(name, password); });
}

int CliSession::setSta2Ap()
{
    return exchange(Sta2Ap, [this] { m_client->setSta2Ap(); });
}

int CliSession::downloadList(QString *text)
{
    if (const int rc = command(GetList, 0))
        return rc;
    if (!m_client->listIsRead() || m_client->fileListContent.isNull())
        return listNotRead();
    *text = m_client->fileListContent;
    return ExitOk;
}

int CliSession::downloadEntries(QList<fileInfo> *entries)
{
    QString text;
    if (const int rc = downloadList(&text))
        return rc;
    PlaylistText::analyzeListString(text, *entries);
    return ExitOk;
}

int CliSession::downloadEntriesWithRow(qsizetype row, QList<fileInfo> *entries)
{
    if (const int rc = downloadEntries(entries))
        return rc;
    const qsizetype count = entries->size();
    if (row < count)
        return ExitOk;
    return cliError(ExitUsage, count == 0 ? QStringLiteral("row %1 is not on the play-list: the list is empty").arg(row)
                                          : QStringLiteral("row %1 is not on the play-list: it has rows 0 to %2")
                                                .arg(row)
                                                .arg(count - 1));
}

int CliSession::fetchStatus()
{
    return command(GetStatus, 0);
}
