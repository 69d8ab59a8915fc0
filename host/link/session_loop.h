// The session loop: one step per received line, the prompt, the session end.
#pragma once

#include "host/host.h"

namespace host {

// Carrier test, then the command dispatcher for currentLine.
void sessionStep(Host& host);
void showPrompt(Host& host);
void computeConnectedMinutes(Host& host);
void checkSessionTime(Host& host);
// Bookkeeping (once per session), the beacon, the TNC back to waiting; then
// throws SessionOver so the interrupted command is abandoned.
[[noreturn]] void endSession(Host& host);

}  // namespace host
