// The live public messages of a board that concern a station, counted from
// a summary of the board's index kept between calls.
//
// The counts come at every login and session end, over boards that mostly
// did not change since the last time: one pass over INDEX.DAT gives, for the
// records 1..min(lastFileNumber, records held) with no state mark, how many
// are to "ALL" and how many concern each callsign as addressee or writer.
// The same pass lists the unread personal mail. The summary is used again while the stamps (see
// FileStamp) of INDEX.DAT and FILENO.DAT stay as they were.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/station_files.h"

namespace station {

// The board's live public messages to "ALL", to `callsign` (the six bytes
// of a record's field) or from it.
long countConcerning(const StationFiles& files, const std::string& boardDirectory,
                     std::string_view callsign);

// The board's unread personal mail among the same records, oldest first.
const std::vector<UnreadMail>& unreadMailOf(const StationFiles& files,
                                            const std::string& boardDirectory);

}  // namespace station
