// The station's texts (H, ?, I, M) and the remote sysop's password (P).
#pragma once

#include "host/host.h"

namespace host {

void helpText(Host& host);         // H, ?
void infoText(Host& host);         // I
void messageText(Host& host);      // M
void passwordCommand(Host& host);  // P

}  // namespace host
