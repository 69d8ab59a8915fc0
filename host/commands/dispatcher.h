// The command dispatcher: one handler per received line, in a fixed order.
#pragma once

#include "host/host.h"

namespace host {

void dispatchCommand(Host& host);

}  // namespace host
