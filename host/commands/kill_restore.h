// Killing messages (K) and restoring them at the console (A).
#pragma once

#include "host/host.h"

namespace host {

void killCommand(Host& host);     // K
void restoreCommand(Host& host);  // A, console only

}  // namespace host
