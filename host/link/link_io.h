// Everything the station says and hears goes through these operations.
//
// Output is always shown on the console and, in a session over the air, also
// sent to the TNC. Input lines come from the serial port in a session over the
// air and from the keyboard in the sysop's console session. Lines sent to the
// TNC end with CR alone; received lines are kept with CR LF (the receiver
// drops received LFs and adds its own).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

// Every send takes its text: nothing the station says passes through a value
// another part of it could change meanwhile.
//
// The console; for a session over the air also the TNC (after pauseSend).
void sendLine(Host& host, std::string_view text);
// sendLine's console half: the text on the console's last row.
void showLine(Host& host, std::string_view text);
// The TNC only; nothing in a console session.
void sendToLink(Host& host, std::string_view text);
// Message text: plain green copy on the console, then sendToLink.
void sendTextLine(Host& host, std::string_view text);
// A TNC command: shown green, sent, one reply line awaited and discarded.
// The wait is bounded by the platform's reply time-out (a console notice,
// then the station goes on as if answered); with the link missing or lost
// the command is shown and nothing is awaited.
void sendTncCommand(Host& host, std::string_view command);

// Waits for one whole received line into currentLine (with CR LF). A
// "*** DISCONNECTED" report during a session ends the session
// (SessionEnding), and so does the loss of the TNC link in a session over
// the air. The one wait where the sysop's keys act (core/events.h): a
// trapped key runs its handler, typed text starts consoleLineEntry.
void receiveLine(Host& host);
// The same, up to `deadline` on the monotonic clock when one is given: false
// when no line came by then or the link is gone (no SessionEnding for the
// link then). With a deadline the keys that come wait in the queue.
bool awaitLine(Host& host, std::optional<std::chrono::milliseconds> deadline);
// Whether a whole received line waits to be taken already.
bool lineWaiting(const Host& host);
// Empties currentLine, receiveLine, checkCarrier.
void readInputLine(Host& host);
// carrierLost from the carrier-detect signal; always clear at the console.
void checkCarrier(Host& host);
// The sysop types a line at the console; `first` is the key already read.
// Return sends it to the TNC (outside a session a TNC command, in a session
// over the air text for the station) or, in the console session, makes it
// the session's next line. Meanwhile a session over the air is served as at
// the prompt: a station that goes drops the half-typed line.
void consoleLineEntry(Host& host, platform::Key first);

// Configuration message `number` with its marks replaced (the argument mark
// by `argument`).
std::string message(Host& host, int number, std::string_view argument = {});
// message() then sendLine.
void sendMessage(Host& host, int number, std::string_view argument = {});

// Sends a text file of the text directory line by line, testing the carrier
// before each line; a lost carrier ends the session (SessionEnding). A
// missing file sends nothing (the opening texts and menus a station may do
// without) or is the run-time error (the texts it may not).
enum class WhenMissing { SendNothing, Fail };
void sendTextFile(Host& host, const std::string& name,
                  WhenMissing whenMissing = WhenMissing::SendNothing);

// The typed text of currentLine: what comes before its CR.
std::string typedText(const Host& host);

}  // namespace host
