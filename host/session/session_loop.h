// The session loop: one step per received line, and the session end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace host {

// Carrier test, then the command dispatcher for currentLine.
void sessionStep(Host& host);

// Bookkeeping (once per session), the beacon, the TNC back to waiting; then
// throws SessionOver so the interrupted command is abandoned. Below the
// session layer a session is ended by throwing SessionEnding, which the main
// loop turns into this.
[[noreturn]] void endSession(Host& host);

// Runs one part of a session (a received line, a command). A SessionEnding
// thrown inside it becomes the session end: endSession, then SessionOver.
template <typename Part>
void runSessionPart(Host& host, Part&& part) {
    try {
        part();
    } catch (const SessionEnding&) {
        endSession(host);
    }
}

// One personal mail of the mail board, as the beacon needs it.
struct MailEntry {
    std::string messageState;  // two characters
    std::string toCall;        // six characters with their blanks
};

// "BT " + beaconText + LF + "Mail for >" + every addressee of unread
// personal mail once, in the order given, separated by commas. With no such
// mail the line ends in "Mail for >".
std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail);

}  // namespace host
