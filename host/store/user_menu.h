// The user command: personal settings, the user list, deletion at the console.
#pragma once

#include <string>

#include "host/host.h"

namespace host {

void userCommand(Host& host);  // command U
// screenType and menuLevel from a terminal code, then the colour codes.
void decodeTerminalCode(Host& host, const std::string& code);

}  // namespace host
