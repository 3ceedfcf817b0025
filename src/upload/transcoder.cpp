#include "upload/transcoder.h"

#include "platform/log.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

Transcoder::Transcoder(QObject *parent) : QObject(parent) {}

Transcoder::~Transcoder()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QStringList Transcoder::arguments(bool isVideo, const QString &source, const QString &size, const QString &rate,
                                  const QString &out)
{
    // The device plays H.264 baseline at level 3.1, one reference frame, 24 frames a second, in its
    // own square frame size. No overwrite flag: the work file is removed before every run.
    QStringList args;
    if (isVideo)
        args << QStringLiteral("-i") << source;
    else
        args << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-i") << source;
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-vprofile")
         << QStringLiteral("baseline") << QStringLiteral("-level") << QStringLiteral("31") << QStringLiteral("-s")
         << size << QStringLiteral("-r") << QStringLiteral("24") << QStringLiteral("-refs") << QStringLiteral("1")
         << QStringLiteral("-b:v") << rate << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar")
         << QStringLiteral("22050") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p");
    if (isVideo)
        args << QStringLiteral("-strict") << QStringLiteral("-2");
    else
        args << QStringLiteral("-t") << QStringLiteral("5");
    args << out;
    return args;
}

QString Transcoder::findFfmpeg()
{
    const QFileInfo bundled(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"));
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.filePath();
    // A configured program is taken as it is, also when it is missing: running it then fails with
    // a clear reason instead of quietly falling back to another ffmpeg.
    QString configured = qEnvironmentVariable(SettingKeys::Ffmpeg);
    if (configured.isEmpty())
        configured = UserDefaults::standard().stringForKey(QString::fromLatin1(SettingKeys::Ffmpeg));
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

void Transcoder::start(const QString &program, const QStringList &args, Done done)
{
    m_done = std::move(done);
    const quint64 run = ++m_run;
    m_pendingOut.clear();
    m_pendingErr.clear();
    if (program.isEmpty()) {
        Result r;
        r.reason = QStringLiteral("ffmpeg was not found (next to the program, in VELTRANE_FFMPEG or on the search path)");
        QMetaObject::invokeMethod(this, [this, r, run] { if (run == m_run) finish(r); }, Qt::QueuedConnection);
        return;
    }
    m_process = new QProcess(this);
    QProcess *p = m_process;
    p->setProgram(program);
    p->setArguments(args);
    // ffmpeg reads key presses from its standard input; it gets none.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::SeparateChannels);
    connect(p, &QProcess::readyReadStandardOutput, this,
            [this, p] { logOutput(m_pendingOut, p->readAllStandardOutput(), false); });
    connect(p, &QProcess::readyReadStandardError, this,
            [this, p] { logOutput(m_pendingErr, p->readAllStandardError(), false); });
    connect(p, &QProcess::errorOccurred, this, [this, p, program, run](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished() as well
        Result r;
        r.reason = QStringLiteral("ffmpeg could not be started (%1): %2").arg(program, p->errorString());
        // Qt may say so from inside start(); the outcome still comes from the event loop.
        QMetaObject::invokeMethod(this, [this, r, run] { if (run == m_run) finish(r); }, Qt::QueuedConnection);
    });
    connect(p, &QProcess::finished, this, [this, p](int exitCode, QProcess::ExitStatus status) {
        logOutput(m_pendingOut, p->readAllStandardOutput(), true);
        logOutput(m_pendingErr, p->readAllStandardError(), true);
        Log::line(QStringLiteral("%1").arg(exitCode));
        Log::line(QStringLiteral("转码结束"));
        Result r;
        r.exitCode = exitCode;
        if (status != QProcess::NormalExit)
            r.reason = QStringLiteral("ffmpeg crashed");
        else if (exitCode != 0)
            r.reason = QStringLiteral("ffmpeg exited with status %1").arg(exitCode);
        else
            r.ok = true;
        finish(r);
    });
    p->start();
}

void Transcoder::logOutput(QByteArray &pending, const QByteArray &chunk, bool flush)
{
    // One log line per line of output; ffmpeg ends its progress lines with a carriage return.
    pending += chunk;
    qsizetype from = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending.at(i);
        if (c != '\n' && c != '\r')
            continue;
        if (i > from)
            Log::line(QString::fromUtf8(pending.constData() + from, i - from));
        from = i + 1;
    }
    pending.remove(0, from);
    if (flush && !pending.isEmpty()) {
        Log::line(QString::fromUtf8(pending));
        pending.clear();
    }
}

void Transcoder::finish(const Result &result)
{
    if (m_process) {
        QProcess *p = m_process;
        m_process = nullptr;
        p->disconnect(this);
        p->deleteLater();
    }
    if (!m_done)
        return;
    Done done = std::move(m_done);
    m_done = nullptr;
    done(result);
}
