// The new-message scan over the boards.
//
// The login counts, without any output, what was written on the boards
// since the end of the station's previous session (sinceStamp); the
// new-message command lists the same messages.
#pragma once

#include "host/host.h"

namespace host {

struct NewMessageCounts {
    int newTotal = 0;       // new messages for the station or "ALL", all scanned boards
    int mailAllCount = 0;   // new "ALL" messages on the mail board
    int mailLikeTotal = 0;  // new messages on boards whose title begins with "1"
};

// The counting form of the scan: boards 1 to the last (from board 0 for
// special-user classes 1 and 2), each from its newest message down to the
// first one older than sinceStamp. Sends nothing; leaves the current board
// as it found it.
NewMessageCounts countNewMessages(Host& host);

// The new-message command with its option (RN 0, FN and FN1 1, FN2 2) and
// N, which asks for the option first.
void newMessagesCommand(Host& host, int option);
void askNewMessagesOption(Host& host);

// sinceStamp from a stored logout date and time: YYYYMMDDHHMM, blanks where
// the stamp is blank (which then reads as 0: everything is new).
std::string makeSinceStamp(const std::string& logoutDate, const std::string& logoutTime);

}  // namespace host
