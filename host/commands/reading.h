// Reading messages by number (R, RH).
#pragma once

#include "host/host.h"

namespace host {

void readCommand(Host& host);  // R

}  // namespace host
