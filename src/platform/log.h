#pragma once

#include <QString>

#include <functional>

// One line per event, without levels. Lines go to the system log; with echo switched on (the
// command-line tool's --verbose, or VELTRANE_LOG=stderr) they go to standard error as well.
// Tests install a sink that captures the lines instead.
class Log
{
public:
    using Sink = std::function<void(const QString &)>;

    static void line(const QString &text);

    // Opens the system log under the given identity and reads VELTRANE_LOG.
    static void init(const QString &ident);
    static void setEchoToStderr(bool on);

    // Replaces the sink (an empty function restores the system log); returns the previous one.
    static Sink installSink(Sink sink);
};
