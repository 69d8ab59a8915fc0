// The start-up sequence and the sysop's own functions.
#pragma once

#include "host/host.h"

namespace host {

// Runs the whole start-up and then the main loop. Returns only by exception:
// StartAgain, SystemEnded, or a run-time error for the caller to restart on.
[[noreturn]] void runStation(Host& host);
void calibratePauses(Host& host);

// The sysop's keys.
void consoleLogin(Host& host);  // F1
void systemEnd(Host& host);     // system-end key
void handOver(Host& host);      // F5

}  // namespace host
