// Boards and their listings: the board list (C), choosing a board (0-9),
// the message list (F and its forms) and the count of own messages (FM).
#pragma once

#include "host/host.h"

namespace host {

void boardListCommand(Host& host);    // C
void selectBoardCommand(Host& host);  // 0-9
void listCommand(Host& host);         // F
void ownMessagesCommand(Host& host);  // FM

}  // namespace host
