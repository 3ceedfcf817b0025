// veltrane-devicesim: a simulated network media display on this computer.
#include "sim/devicesim.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltrane-devicesim"));
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("%s", SimConfig::usage().toUtf8().constData());
        return 0;
    }
    // Answered here, before SimConfig::parse(), whose option list has no --version and would
    // refuse it.
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("veltrane-devicesim %s\n", VELTRANE_VERSION);
        return 0;
    }
    SimConfig config;
    QString error;
    if (!SimConfig::parse(args, &config, &error)) {
        std::fprintf(stderr, "veltrane-devicesim: %s\n", error.toUtf8().constData());
        return 2;
    }
    // sim keeps a copy of config, so the options must all be in it by now. Status 2 stands for a
    // bad command line, 1 for a device that could not start.
    DeviceSim sim(config);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "veltrane-devicesim: %s\n", error.toUtf8().constData());
        return 1;
    }
    // Scripts that asked for port 0 read the ports from these lines.
    std::printf("control-port %u\nfile-port %u\n", unsigned(sim.controlPort()), unsigned(sim.filePort()));
    if (config.ssdp)
        std::printf("ssdp-port %u\n", unsigned(sim.ssdpPort()));
    // Output to a pipe is held in a buffer and exec() keeps running, so without the flush a
    // waiting script would not see the ports.
    std::fflush(stdout);
    return app.exec();
}
