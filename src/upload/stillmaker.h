#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QProcess;

// One still picture (PNG) of a picture, or of a video's middle frame, made by ffmpeg
// asynchronously with a video filter (the size and the way it fills its square). Two runs, each
// with an argument list, never a shell: ffprobe reads the length and vets the input as the
// conversion's probe does (only pictures and videos of the allowed demuxers get further), then
// ffmpeg seeks to the middle and writes one frame. Both read the input through the file protocol
// and the request's demuxers only, get no standard input and none of the device's password in their
// environment, write what they write readable by us alone, and are ended when the maker is
// destroyed or stopped (on Linux also when this process dies).
//
// The outcome always arrives from the event loop, never from inside start().
class StillMaker : public QObject
{
public:
    struct Request
    {
        QString source;       // an absolute path with a plain name (no "%", which ffmpeg's picture
                              // reader takes for a frame number)
        QStringList demuxers; // the only demuxers either program may use
        QString format;       // when not empty: the one demuxer to read the input with ("-f")
        QString filter;       // the video filter, e.g. FillFilter::filter
        QString out;          // the PNG to write; an existing file is not overwritten
    };
    struct Result
    {
        bool ok = false; // `out` holds the picture
        QString reason;  // why not, for the log
    };
    using Done = std::function<void(const Result &)>;

    // Each run gets this long; reading a header and one frame takes a fraction of it.
    static constexpr int kRunTimeoutMs = 20000;

    explicit StillMaker(QObject *parent = nullptr);
    ~StillMaker() override;

    // One at a time: starting ends what runs (which then reports nothing).
    void start(const Request &request, Done done);
    void stop();
    bool isRunning() const { return m_process != nullptr; }

    // --- the argument lists and the reading of ffprobe's answer: pure ---
    static QStringList probeArguments(const Request &request);
    // `seconds` below 0: no seek (a picture, or a length nobody knows).
    static QStringList stillArguments(const Request &request, double seconds);
    // The "duration=" of the answer's format section; nothing when it says none ("N/A").
    static std::optional<double> durationOf(QByteArrayView answer);

private:
    void run(const QString &program, const QStringList &arguments, std::function<void(int, bool)> finished);
    void probed(quint64 id, int exitCode, bool crashed);
    void written(quint64 id, int exitCode, bool crashed);
    void end(quint64 id, const Result &result);
    void endLater(quint64 id, const QString &reason);
    void kill();

    QProcess *m_process = nullptr;
    QByteArray m_output;
    QByteArray m_errors;
    quint64 m_run = 0;
    Request m_request;
    Done m_done;
    QTimer m_timer;
};
