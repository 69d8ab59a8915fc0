// Bye, version and the timed disconnect.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

void byeCommand(Host& host);      // commands D, B, Q
void versionCommand(Host& host);  // command V
// Five seconds on the clock, then break, "D" and the session end.
[[noreturn]] void delayedDisconnect(Host& host);

// The second of the day the timed disconnect waits for: five seconds on,
// except in the last seconds before midnight, where the wait ends at once
// (the target becomes 5, which the clock has already passed).
int disconnectTarget(int now);

// The notice a station leaves at bye, from the line it typed (with its CR
// LF): the first 60 bytes of the line up to its line end; "" for a line
// under 12 bytes (nine typed characters or fewer), which the default notice
// replaces.
std::string noticeFromLine(std::string_view line);

}  // namespace host
