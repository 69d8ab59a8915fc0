// The sysop's programs between sessions: the terminal program (F3) and the
// command shell (F4). Both hand the serial port over and start the station
// again afterwards.
#pragma once

#include "host/host.h"

namespace host {

void runTerminalProgram(Host& host);  // F3
void runDosShell(Host& host);         // F4

}  // namespace host
