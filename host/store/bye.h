// Bye, version and the timed disconnect.
#pragma once

#include "host/host.h"

namespace host {

void byeCommand(Host& host);      // commands D, B, Q
void versionCommand(Host& host);  // command V
// Five seconds on the clock, then break, "D" and the session end.
[[noreturn]] void delayedDisconnect(Host& host);

}  // namespace host
