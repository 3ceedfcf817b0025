#pragma once

#include "cli/clicontext.h"

// Selects the device for a command that connects, as the connect screen does: --name, else the
// current Wi-Fi network's name (the device's own access point), else the model table's defaults;
// with --search, the first device a search finds, at its discovered address.
// Returns ExitOk, or the exit status of a failure it has already reported.
int cliSelectDevice(CliContext &context);

// "ADDRESS:PORT" of the control / file channel as it will be used, for messages.
QString cliControlEndpoint();
QString cliFileEndpoint();
