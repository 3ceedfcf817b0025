#pragma once

#include "cli/clicontext.h"

// How many displays are worked on at once; the others wait for a turn.
inline constexpr int kFleetAtOnce = 16;

// Runs `command` on several displays at once: every --device of the context, or with --all every
// display one search finds. The client's shared state holds one device, so each display gets a
// child process of this program of its own ("veltrane-cli --json --device ... COMMAND ARGS" where
// the command reports progress), its password in its environment (from --password-file, or the
// one password given for all), and ends with its parent.
//
// On standard error, one line of progress for each display (an updating block on a terminal, a line
// for each step elsewhere; with --json one JSON object a line, the child's own with "display"
// added); then what each display printed, prefixed with its name; then on standard output the
// table (display, result, files sent, time), with --json one JSON object instead. One display's
// failure never stops another's. Returns the highest exit status of them.
int cliRunFleet(CliContext &context, const CliCommand &command);
