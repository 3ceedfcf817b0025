#pragma once

#include <QString>
#include <QStringList>

// The desktop program's command line: the device pin the command-line tool also has, and --verbose.
struct AppOptions
{
    QString device;
    quint16 controlPort = 0;
    quint16 filePort = 0;
    quint16 ssdpPort = 0; // where the pinned device hears a search; 0: 1900
    bool verbose = false;

    enum class Outcome { Run, Exit };
    // Parses the arguments. Help, version and errors are printed here; Exit comes with the status
    // to end with (0 after --help or --version, 2 after a usage error).
    static Outcome parse(const QStringList &arguments, AppOptions *options, int *exitCode);
    // The program's arguments as text, before any application object exists. Qt's own options
    // (-platform, -style, ...) are left out: the application object takes those.
    static QStringList arguments(int argc, char **argv);
};
