// The serial-receive handler: what the TNC sends, into the received text and
// onto the console.
//
// The receiver is one of the station's three event sources: the wait point
// runs it while a line is awaited, and the TNC procedures run it to hear
// what the TNC says to their commands. Received line feeds are dropped and
// each CR gets an LF of its own; a received colour sequence colours the
// rest of its line on the console and is not kept.
#pragma once

#include <string_view>

#include "host/host.h"

namespace host {

// The TNC's report that the station has gone. A TNC-2 prints a line end
// before it, and drops the carrier line only a moment after it.
constexpr std::string_view kDisconnectReport = "*** DISCONNECTED";

// Every waiting byte into receivedText and onto the console, with the
// received colour sequences.
void drainReceiver(Host& host);

// Whether the receiver, while a line is awaited from the front of the
// received text (receiverMayHold), leaves what comes in the port: that much
// text waits, a whole line among it. Nothing more can be taken then, so a
// wait that is not taking lines sleeps for something else.
bool receiverFull(const Host& host);

// A session over the air that has not been closed yet.
bool inSessionOverTheAir(const Host& host);

// Holds the one-second tick off for as long as it lives.
class TickHold {
  public:
    explicit TickHold(Host& host) : host_(host) { ++host_.tickHolds; }
    ~TickHold() { --host_.tickHolds; }
    TickHold(const TickHold&) = delete;
    TickHold& operator=(const TickHold&) = delete;

  private:
    Host& host_;
};

}  // namespace host
