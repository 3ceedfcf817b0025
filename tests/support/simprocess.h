#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// veltrane-devicesim as a process of its own, on ports the system picks, with its trace (standard
// error) kept for the test to look at.
class SimProcess
{
public:
    ~SimProcess();
    bool start(const QStringList &options);
    // Everything traced so far: what the pipe holds now, and up to `ms` more for `want` to show.
    QString trace(const QString &want = QString(), int ms = 2000);
    // The same, and forgets it: the next call sees only what came after.
    QString takeTrace(const QString &want = QString(), int ms = 2000);

    QProcess process;
    quint16 controlPort = 0;
    quint16 filePort = 0;
    quint16 ssdpPort = 0; // with --ssdp

private:
    QString m_trace;
};

struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts veltrane-cli in `p` with exactly these arguments, in this environment with no system bus
// (no Wi-Fi name to ask for) and no VELTRANE_PASSWORD, `env` added; false if it did not start.
bool startTool(QProcess &p, const QStringList &args, const QMap<QString, QString> &env = {});
// Runs veltrane-cli with exactly these arguments, started as startTool does, with `input` on its
// standard input; ends it after `timeoutMs`.
CliRun runTool(const QStringList &args, const QMap<QString, QString> &env = {}, int timeoutMs = 30000,
               const QByteArray &input = QByteArray());
// runTool with arguments given as bytes, since a file name need not be UTF-8 (QProcess passes text
// as UTF-8), started in `folder` (bytes too; empty: this process's own).
CliRun runToolBytes(const QList<QByteArray> &args, const QByteArray &folder = QByteArray(),
                    const QMap<QString, QString> &env = {}, int timeoutMs = 30000);
// --device 127.0.0.1 with the two ports.
QStringList cliPin(quint16 controlPort, quint16 filePort);
// runTool against 127.0.0.1 with the two ports and the arguments. The tool never asks the system
// for the Wi-Fi name (--device is given).
CliRun runCli(quint16 controlPort, quint16 filePort, const QStringList &args, const QMap<QString, QString> &env = {},
              int timeoutMs = 30000, const QByteArray &input = QByteArray());

// $VELTRANE_BIN_DIR/relative.
QString builtBinary(const QString &relative);
