#pragma once

#include "cli/clicontext.h"
#include "control/controlsocket.h"
#include "upload/fileinfo.h"

#include <QList>

#include <QString>

#include <functional>

// One command-line run on the control channel: selects the device, connects, gives the password
// when one is set, sends commands one at a time and waits for each outcome. Every failure is told
// on standard error in one line and comes back as the exit status (clicontext.h); a run goes on
// only while the status is ExitOk.
//
//   CliSession session(ctx);
//   if (int rc = session.open()) return rc;
//   return session.command(SetLight, 200);
class CliSession : public controlSocketDelegate
{
public:
    explicit CliSession(CliContext &context);
    ~CliSession() override;
    CliSession(const CliSession &) = delete;
    CliSession &operator=(const CliSession &) = delete;

    // Selects the device, connects and, with a password, has it accepted.
    int open();

    // A command frame; waits for the command's own event.
    int command(qint64 type, qint16 data);
    int sendTimer(const QString &startTime, const QString &endTime);
    int sendAp2Sta(const QString &name, const QString &password);
    int setSta2Ap();
    // GetList; on success *text is the whole list text (ExitRefused when it could not be read).
    int downloadList(QString *text);
    // GetList, read into entries as the play-list screen holds them.
    int downloadEntries(QList<fileInfo> *entries);
    // downloadEntries, and a row that is not on the list is a usage error.
    int downloadEntriesWithRow(qsizetype row, QList<fileInfo> *entries);
    // GetStatus; on success the record is in Utils::deviceStatus().
    int fetchStatus();

    // "ADDRESS:PORT" of the control channel.
    QString endpoint() const;
    controlSocket *client() const { return m_client; }

    // Runs the event loop until done() holds, ms milliseconds have passed or a signal has come
    // (QuitSignals); returns done().
    static bool waitUntil(const std::function<bool()> &done, int ms);

private:
    void delegateOfControlSocket(qint64 event) override;
    // Starts the exchange with send() and waits for its outcome.
    int exchange(qint64 type, const std::function<void()> &send);
    int failure(qint64 type, qint64 event);
    // The list download did not give the whole list: says why (ExitRefused).
    int listNotRead();
    // What to add to a wrong answer where the missing device password may be the cause.
    QString passwordHint() const;
    int bound() const; // the longest wait for one exchange, in ms

    CliContext &m_ctx;
    controlSocket *m_client;
    bool m_connected = false;
    bool m_waiting = false;
    qint64 m_expected = 0;
    qint64 m_outcome = 0; // the first event that ended the exchange; 0 while none
    int m_exchanges = 0;  // on this connection, the one under way included
    bool m_firstExchange = false;
};
