// Reading messages by number (R, RH), and reading them out from a listing.
//
// Reading writes nothing but the read count and the read state of the one
// record read: both are changed in the stored bytes, so every other byte of
// the record stays as it was.
#pragma once

#include <string>

#include "common/board_records.h"
#include "host/host.h"

namespace host {

void readCommand(Host& host);  // R, RH

// The session's callsign as index records hold it: six bytes, blank-padded.
std::string callsignField(const Host& host);

enum class AfterReadOut { GoOn, StopBoard };

// A listed message read out after its listing line (the new-message
// command's option 0): the body with its header line shown as ">", then the
// count. `record` is record `number` of the open `index` as listed;
// `messagesRead` counts the bodies of this listing, and after the third one
// the station is asked whether to go on with the board.
AfterReadOut readFromListing(Host& host, station::BoardIndex& index, int number,
                             const station::IndexRecord& record, int& messagesRead);

}  // namespace host
