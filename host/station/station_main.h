// The station program's outer loop: start-up, restarts and the error handler.
#pragma once

#include "platform/platform.h"

namespace host {

// Runs the station until the sysop ends the system; returns the exit status.
// A run-time error before the first start-up is complete stops the program
// with a clear message for the operator (status 1); after it, the error is
// reported on the link, the console and to the operator, and the station
// starts again from the beginning. A start that fails once the station has
// run (a full disk, a directory that cannot be written) is said once and
// tried again every few seconds until it succeeds.
int runHost(platform::Platform& platform);

}  // namespace host
