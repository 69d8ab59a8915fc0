// The start-up sequence, the console screen and the sysop's own functions.
#pragma once

#include "host/host.h"

namespace host {

// Runs the whole start-up and then the main loop. Returns only by exception:
// StartAgain, SystemEnded, or a run-time error for the caller to restart on.
[[noreturn]] void runStation(Host& host);
void calibratePauses(Host& host);

// Console screen.
void drawConsoleFrame(Host& host);
void drawIndicators(Host& host);
void showStatusLine(Host& host);
// Writes `text` at row 25, the given column and colour, and returns to colour 7.
void writeStatusField(Host& host, int column, std::string_view text, int colour);
// The F1 label in its resting colour.
void restoreLoginIndicator(Host& host);

// The sysop's keys.
void consoleLogin(Host& host);  // F1
void systemEnd(Host& host);     // system-end key
void handOver(Host& host);      // F5

}  // namespace host
