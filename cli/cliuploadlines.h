#pragma once

#include "upload/uploadjob.h"

#include <QJsonObject>
#include <QString>

// How the tool shows an upload job as it goes (UploadJob's reports), on standard error: which file
// of how many, how far its conversion and its transfer are, one updating line on a terminal and
// plain lines elsewhere (the first, every quarter and the last of each phase):
//
//   [1/2] card.mp4 transcoding
//   [1/2] card.mp4 transcoding 100%
//   [1/2] card.mp4 uploading
//   [1/2] card.mp4 [##############################] 100%
//
// With --json the same as one JSON object a line, for programs (the tool itself, when it runs one
// child for each of several displays):
//
//   {"event":"progress","file":1,"files":2,"name":"card.mp4","phase":"converting","percent":40}
//   {"event":"file","file":1,"files":2,"name":"card.mp4","ok":true}
//
// A file that did not arrive is told as "NAME: not uploaded: REASON" in both forms.
class CliUploadLines
{
public:
    explicit CliUploadLines(bool json);
    ~CliUploadLines();
    CliUploadLines(const CliUploadLines &) = delete;
    CliUploadLines &operator=(const CliUploadLines &) = delete;

    void progress(const UploadProgress &p);
    void fileEnded(const UploadFileEnd &end);
    // Some connection of the file channel carried a file's bytes.
    bool reached() const { return m_reached; }

    // A line of its own between the files' lines: the updating line on a terminal, a plain line
    // elsewhere; nothing with --json.
    void status(const QString &text);
    void endStatusLine();
    // The updating line on a terminal only: a step that nobody reads in a log.
    void transient(const QString &text);
    // One JSON line on standard error, with --json only.
    void json(const QJsonObject &object);

private:
    // On a terminal every step; elsewhere the first, every quarter and the last.
    bool worthALine(int percent, int last) const;
    void jsonProgress(const UploadProgress &p, int percent);

    bool m_json;
    bool m_terminal;
    bool m_statusOpen = false;
    qint64 m_file = -1; // the index of the file under way
    QString m_current;  // "[i/n] name"
    bool m_transcoding = false;
    bool m_uploading = false; // its transfer has begun
    bool m_reached = false;
    int m_lastPercent = -1;
    int m_lastTranscodePercent = -1;
    int m_lastJsonPhase = -1;
    int m_lastJsonPercent = -1;
};
