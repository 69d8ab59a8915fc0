// Paging the sysop (T) and the chat with the station in session (F2).
#pragma once

#include <chrono>
#include <string>

#include "host/host.h"

namespace host {

// A page rings this many times unless the sysop answers first.
constexpr int kPageLimit = 200;
// One ring at pacing 1, so an unanswered page lasts about 50 seconds.
constexpr std::chrono::milliseconds kRingLength{250};

void pageSysop(Host& host);  // T

// F2: chat mode on, or off again (back to commands, with the prompt).
// Nothing outside a session.
void toggleChat(Host& host);

// A session that ends while chatting: the F2 label back at rest (no ",Chat"
// tag; that marks a chat the sysop ended).
void clearChatIndicator(Host& host);

// The ring counter shown at row 23: " 呼出しタイム : ####/#### ".
std::string pageCounterText(int ring);

}  // namespace host
