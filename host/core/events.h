// The station's events and its one place of waiting.
//
// Three event sources are served one at a time, only at the wait points of
// the main flow: the one-second tick, the serial-receive handler and the
// sysop's function keys. serviceEvents() runs whichever are due and allowed,
// never one inside another; waitForActivity() sleeps in the platform until
// something can happen.
#pragma once

#include <chrono>
#include <optional>

#include "host/host.h"

namespace host {

// Runs the due events: the tick (when enabled), the serial-receive handler
// (when enabled and bytes wait), and a trapped function key. Typed bytes are
// left for the caller (receiveLine's console line entry).
void serviceEvents(Host& host);

// Sleeps until a key (or, with `serial`, serial input) may be waiting, or
// the tick is due, or `deadline` (on the monotonic clock) has come.
void waitForActivity(Host& host, bool serial,
                     std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// A timed pause that keeps serving events; zero-length with pacing 0.
void pauseFor(Host& host, std::chrono::milliseconds length);
// The same for a pause in which a person reads the console (the page's
// rings): scaled by the platform's screen pacing.
void pauseForScreen(Host& host, std::chrono::milliseconds length);

// Waits on the seconds-of-day clock while it is below `target`, serving
// events; a clock that passes midnight meanwhile ends the wait.
void waitUntilSecond(Host& host, int target);

// True once the TNC link has come back from being missing or lost (and
// from then on, for this start of the station).
bool linkCameBack(Host& host);

// When the operating system has asked the program to end: the system end
// as its Y answer runs it (SystemEnded). Called at the wait points.
void serveStopRequest(Host& host);

// The handlers.
void secondTick(Host& host);
void handleFunctionKey(Host& host, int trap);
void monitorOn(Host& host);
void monitorOff(Host& host);
void toggleLogCount(Host& host);

}  // namespace host
