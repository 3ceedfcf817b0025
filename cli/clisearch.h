#pragma once

#include "core/ssdpinfo.h"

#include <QList>

// Runs one search, as the search view does, and waits for its end. Returns ExitOk with the devices
// that answered in name order (possibly none) and, in *selected, the index of the device the search
// selected (-1 when none, or when that name answered from more than one address); a search that
// could not be made is reported and gives ExitUnreachable. A list cut at the bound of one search,
// and each name that more than one address answered with, are said on standard error.
int cliSearch(QList<SSDPInfo> *devices, qint64 *selected = nullptr);
