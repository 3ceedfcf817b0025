#pragma once

#include <QString>

#include <functional>

// One line per event, without levels. Lines go to the system log; with echo switched on (the
// command-line tool's --verbose, or VELTRANE_LOG=stderr) they go to standard error as well.
// Both get the line with its control characters escaped (printableText), so that one event is one
// line and text from outside cannot act on a terminal. Tests install a sink that captures the
// lines, as they are, instead.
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
