#pragma once

#include <QString>

#include <optional>

// Reads a secret that was given as "-" (a password): one line of standard input, without its line
// end. On a terminal the prompt goes to standard error and what is typed is not echoed; the echo is
// back before this returns, also when a signal ends the wait. A secret read so never stands in the
// process list, the shell's history or the environment.
//
// Returns nothing when no line could be read: *why says why, or is empty when a signal
// (QuitSignals) ended the wait.
std::optional<QString> cliReadSecret(const QString &prompt, QString *why);
