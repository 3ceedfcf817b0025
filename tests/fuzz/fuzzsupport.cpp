#include "fuzzsupport.h"

#include "platform/log.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Warnings (an invalid object path, say) are expected on fuzz input; what Qt treats as fatal, a
// failed Q_ASSERT among it, is a finding and is shown.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg && type != QtCriticalMsg)
        return;
    std::fprintf(stderr, "Qt %s: %s (%s:%d)\n", type == QtFatalMsg ? "fatal" : "critical",
                 message.toLocal8Bit().constData(), context.file ? context.file : "?", context.line);
}

} // namespace

void Fuzz::broken(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "\ninvariant broken: %s\n  at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quietMessages);
    // The lines are still made (their formatting runs on fuzz input too), only not written.
    Log::installSink([](const QString &) {});
    // Lives as long as the process; libFuzzer never returns to a point where it could be destroyed.
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}
