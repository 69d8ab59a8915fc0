// What the link's own files (output, input, the console entry) share; the
// rest of the station uses link_io.h.
#pragma once

#include <string_view>

#include "host/host.h"

namespace host {

constexpr char kCr = '\r';

// The line to the TNC, whatever the session: pauseSend, the bytes, the time.
void writeToTnc(Host& host, std::string_view text);
void showTextLine(Host& host, std::string_view text);

// A trapped key the wait may act on, to its handler.
void runTrappedKey(Host& host, int trap);

// The TNC link of a session over the air went away, or came back to a TNC
// without the caller: the session has lost its station.
bool linkLost(Host& host);

// The station has gone: the break and "D", then the session end. The
// session no longer counts as connected, so the "D" is the last line it
// sends.
[[noreturn]] void endOnDisconnectReport(Host& host);

}  // namespace host
