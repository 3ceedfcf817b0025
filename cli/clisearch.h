#pragma once

#include "core/ssdpinfo.h"

#include <QList>

// Runs one search, as the search view does, and waits for its end. Returns ExitOk with the devices
// that answered in name order (possibly none) and, in *selected, the index of the device the search
// selected (-1 when none); a search that could not be made is reported and gives ExitUnreachable.
int cliSearch(QList<SSDPInfo> *devices, qint64 *selected = nullptr);
