// The main loop: waiting for connect reports and running sessions.
#pragma once

#include "host/host.h"

namespace host {

[[noreturn]] void mainLoop(Host& host);
void checkConnectReport(Host& host);
// The session start for a caller over the air (from the connect report).
void startSession(Host& host, std::size_t reportPosition);
// From the connect line on; also the entry of the console login.
void startSessionFromConsoleStep(Host& host);

}  // namespace host
