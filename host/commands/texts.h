// The station's texts (H, ?, I, M) and the remote sysop's password (P).
#pragma once

#include <string_view>

#include "host/host.h"

namespace host {

void helpText(Host& host);         // H, ?
void infoText(Host& host);         // I
void messageText(Host& host);      // M
void passwordCommand(Host& host);  // P

// The answer to the password question against the configured password:
// byte for byte, and never when no password is configured.
bool passwordMatches(std::string_view given, std::string_view configured);

}  // namespace host
