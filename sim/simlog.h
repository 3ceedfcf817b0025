#pragma once

#include <QString>

#include <functional>

// The simulator's own trace: one line per frame received and per answer, on standard error (with a
// "devicesim: " prefix). Tests install a sink to look at the lines.
class SimLog
{
public:
    static void line(const QString &text);
    static void setQuiet(bool quiet);
    using Sink = std::function<void(const QString &)>;
    static Sink installSink(Sink sink);
    // "05 35 a4 08 00 03", shortened past 64 bytes.
    static QString hex(const QByteArray &bytes);
};
