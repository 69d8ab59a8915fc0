// Writing messages on the current board (W) and personal mail (W and a
// callsign).
#pragma once

#include "host/host.h"

namespace host {

void writeCommand(Host& host);         // W
void personalMailCommand(Host& host);  // W J..., W 7..., W 8...

}  // namespace host
