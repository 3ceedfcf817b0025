#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// Runs ffmpeg once, asynchronously, with an argument list (never through a shell), and logs what it
// prints while it runs. The outcome always arrives from the event loop, never from inside start().
class Transcoder : public QObject
{
public:
    struct Result
    {
        bool ok = false;  // started and exited normally with status 0
        int exitCode = -1;
        QString reason;   // why it failed, for the log
    };
    using Done = std::function<void(const Result &)>;

    explicit Transcoder(QObject *parent = nullptr);
    ~Transcoder() override;

    // The argument list for a picture (a 5-second looped still) or a video, in ffmpeg's order.
    // `size` is "WxH", `rate` the video bit rate in ffmpeg's notation ("1.5M").
    static QStringList arguments(bool isVideo, const QString &source, const QString &size, const QString &rate,
                                 const QString &out);

    // Where ffmpeg is: next to our own executable, else the VELTRANE_FFMPEG environment variable,
    // else the VELTRANE_FFMPEG setting, else the search path. Empty when none has one.
    static QString findFfmpeg();

    void start(const QString &program, const QStringList &arguments, Done done);
    bool isRunning() const { return m_process != nullptr; }

private:
    void logOutput(QByteArray &pending, const QByteArray &chunk, bool flush);
    void finish(const Result &result);

    QProcess *m_process = nullptr;
    quint64 m_run = 0; // a late outcome of an earlier run is dropped
    Done m_done;
    QByteArray m_pendingOut;
    QByteArray m_pendingErr;
};
