#pragma once

#include <memory>

class QSocketNotifier;

// SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on a Windows console), for as long as it lives, for the
// command-line tool and the window alike. The first one is remembered and quits the event loop:
// every wait of the run gives up, the command returns (or the window closes), destructors run and
// the program exits with exitStatus(). Once one has come, the same
// signal again ends the process at once, as if nothing handled it, in case that way out hangs.
// A signal that the tool was started with ignored (a background job) stays ignored.
class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // The number of the signal that came first (SIGINT or SIGTERM), 0 while none has.
    static int received();
    // 128 + received(): 130 after SIGINT, 143 after SIGTERM, the status a shell shows for a
    // program that such a signal ended.
    static int exitStatus();
    // "SIGINT", "SIGTERM".
    static const char *name(int signal);
    // A descriptor that turns readable once a signal has come, for a blocking wait outside the
    // event loop to poll beside its own; -1 where there is none.
    static int wakeDescriptor();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
