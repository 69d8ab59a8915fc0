// What the sysop's trapped keys do.
//
// The waits below take the keys and say, through trapPolicy
// (core/events.h), which may act where: the keys of the station itself
// (F1, F3-F7, HELP) only at the main loop's wait for a caller, the chat (F2)
// only at a session's wait for a line, the system end at both. They run the
// handler through Host::sysopKeys, which armSysopKeys points here.
//
// F2 and the system end run in the middle of whatever the session was
// waiting in (the prompt, or a command waiting for its station's answer):
// each takes only the host it acts on, sends with sendLine (never through a
// value the interrupted command holds), and puts back what it changes for
// its own time (the tick, the console's colour); the line the sysop is
// typing stays the typist's.
#pragma once

#include "host/host.h"

namespace host {

// Runs the handler of `trap`, as no other handler runs: a key pressed
// meanwhile waits in the queue.
void runSysopKey(Host& host, int trap);
// Points host.sysopKeys at runSysopKey.
void armSysopKeys(Host& host);

// F6, F7 (armed only when monitorKeys is not "OFF") and HELP.
void monitorOn(Host& host);
void monitorOff(Host& host);
void toggleLogCount(Host& host);

}  // namespace host
