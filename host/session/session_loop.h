// The session loop: one step per received line, and the session end.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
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

// The tick's idle cut, once the session's part has been left: message 92,
// the tag ",Out" and the timed disconnect (SessionEnding).
[[noreturn]] void cutIdleSession(Host& host);

// Runs one part of a session (a received line, a command). The idle cut
// thrown inside it runs cutIdleSession; a SessionEnding becomes the session
// end: endSession, then SessionOver.
template <typename Part>
void runSessionPart(Host& host, Part&& part) {
    try {
        try {
            part();
        } catch (const IdleCut&) {
            cutIdleSession(host);
        }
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
// personal mail once, in the order given (newest first), separated by
// commas. With no such mail the line ends in "Mail for >". A TNC takes a
// command line of limited length: addressees that would make the line longer
// than `maxLength` are left out.
std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail,
                            std::size_t maxLength = std::string::npos);

// The beacon line built one mail at a time, as a scan of the mail board
// meets them, holding only what the line lists.
class BeaconLine {
  public:
    BeaconLine(std::string_view beaconText, std::size_t maxLength);
    void add(const MailEntry& mail);
    // No further addressee fits.
    bool full() const { return full_; }
    const std::string& text() const { return line_; }

  private:
    std::string line_;
    std::size_t maxLength_;
    std::size_t listed_ = 0;
    bool full_ = false;
    std::unordered_set<std::string> addressees_;
};

}  // namespace host
