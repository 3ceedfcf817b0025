#include "cli/clisecret.h"

#include "platform/quitsignals.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

// Far more than any password the device or a Wi-Fi network takes; stops a stream without line ends.
constexpr qsizetype kMaxBytes = 1024;

enum class Outcome { Line, Interrupted, Failed, TooLong };

QString systemError()
{
    return QStringLiteral("standard input cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

#if defined(Q_OS_UNIX)

// Reads up to the line feed or the end, a byte at a time, so nothing after the line is taken from
// standard input. Waits in poll() beside the signal pipe, so a signal ends the wait at once.
Outcome readLine(QByteArray *line, QString *why)
{
    bool watchSignals = QuitSignals::wakeDescriptor() >= 0;
    for (;;) {
        if (QuitSignals::received())
            return Outcome::Interrupted;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {QuitSignals::wakeDescriptor(), POLLIN, 0}};
        if (::poll(fds, watchSignals ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            *why = systemError();
            return Outcome::Failed;
        }
        if (watchSignals && fds[1].revents != 0 && !QuitSignals::received())
            watchSignals = false; // not a signal: never poll it again
        if (fds[0].revents == 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            *why = systemError();
            return Outcome::Failed;
        }
        if (n == 0 || c == '\n')
            return Outcome::Line;
        if (line->size() >= kMaxBytes)
            return Outcome::TooLong;
        line->append(c);
    }
}

Outcome readSecretLine(const QString &prompt, QByteArray *line, QString *why)
{
    if (::isatty(STDIN_FILENO) != 1)
        return readLine(line, why);
    termios saved = {};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
        *why = QStringLiteral("the terminal's echo cannot be switched off: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Failed;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH: what was typed before the prompt showed is not taken for the secret.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        *why = QStringLiteral("the terminal's echo cannot be switched off: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Failed;
    }
    std::fprintf(stderr, "%s", prompt.toUtf8().constData());
    std::fflush(stderr);
    const Outcome outcome = readLine(line, why);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The line feed that was typed was not echoed either.
    std::fputs("\n", stderr);
    std::fflush(stderr);
    return outcome;
}

#else

Outcome readSecretLine(const QString &, QByteArray *line, QString *why)
{
#if defined(Q_OS_WIN)
    if (_isatty(_fileno(stdin))) {
        *why = QStringLiteral("a secret cannot be typed here without echo; pipe it in, or use VELTRANE_PASSWORD");
        return Outcome::Failed;
    }
#endif
    for (;;) {
        const int c = std::fgetc(stdin);
        if (QuitSignals::received())
            return Outcome::Interrupted;
        if (c == EOF && std::ferror(stdin)) {
            *why = systemError();
            return Outcome::Failed;
        }
        if (c == EOF)
            return Outcome::Line;
        if (c == '\n')
            return Outcome::Line;
        if (line->size() >= kMaxBytes)
            return Outcome::TooLong;
        line->append(char(c));
    }
}

#endif

} // namespace

std::optional<QString> cliReadSecret(const QString &prompt, QString *why)
{
    QByteArray line;
    QString reason;
    switch (readSecretLine(prompt, &line, &reason)) {
    case Outcome::Line:
        break;
    case Outcome::Interrupted:
        why->clear();
        return std::nullopt;
    case Outcome::Failed:
        *why = reason;
        return std::nullopt;
    case Outcome::TooLong:
        *why = QStringLiteral("the line on standard input is longer than %1 bytes").arg(kMaxBytes);
        return std::nullopt;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(line);
    if (decode.hasError()) {
        *why = QStringLiteral("the line on standard input is not UTF-8");
        return std::nullopt;
    }
    return text;
}
