// The start-up sequence and the sysop's own functions.
#pragma once

#include "host/host.h"

namespace host {

// Runs the whole start-up and then the main loop. Returns only by exception:
// StartAgain, SystemEnded, or a run-time error for the caller to restart on.
[[noreturn]] void runStation(Host& host);
void calibratePauses(Host& host);
// How the start-up opens COM1: "COM1:" + serialSpeed + ",N,8,1,RS,RB2048".
std::string comPortDescription(const Host& host);

// The sysop's keys.
void consoleLogin(Host& host);  // F1
void systemEnd(Host& host);     // system-end key
// The system end's Y answer: "D" and TNC_END.TXT to the TNC, the hand-over
// flag OFF, then SystemEnded. Also what a stop request of the operating
// system runs.
[[noreturn]] void endSystem(Host& host);
void handOver(Host& host);  // F5

}  // namespace host
