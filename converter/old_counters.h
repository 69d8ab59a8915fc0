// The counters of the two earlier releases, and STATUS.DAT made from them.
//
// COUNTER.DAT and LOGIN.DAT are files of 128-byte records of which only
// record 1 was used; every field is text:
//
//   COUNTER.DAT  offset  0  8  (not used here)
//                offset  8  4  logNumber        logins so far, decimal
//                offset 12  4  userCount        registered users, decimal
//                offset 16 112 (not used here)
//   LOGIN.DAT    offset  0  6  lastCallsign     station of the latest session
//                offset  6  9  lastSessionTags  its command tags
//                offset 15  5  sessionCount     finished sessions, decimal
//                offset 20 108 (not used here)
//
// The values are kept as their whole fields (blanks and all), as they are
// shown; STATUS.DAT gets them trimmed.
#pragma once

#include <optional>
#include <string>

#include "common/status_file.h"

namespace converter {

struct OldCounters {
    std::string logNumber, userCount;                         // from COUNTER.DAT
    std::string lastCallsign, lastSessionTags, sessionCount;  // from LOGIN.DAT
    bool operator==(const OldCounters&) const = default;
};

// Reads record 1 of both files (paths on this machine); a field beyond the
// end of a short file is blank. Nothing, with the reason in `why`, when
// either file is missing or cannot be read.
std::optional<OldCounters> readOldCounters(const std::string& counterPath,
                                           const std::string& loginPath, std::string& why);

// The counts that hold no number (blank, a sign, letters), each named with
// its file and its value, for a warning; empty when all three are numbers.
// They are converted as they stand: the station reads such a count as the
// digits it begins with, or 0.
std::string countsWithoutNumber(const OldCounters& old);

// STATUS.DAT's values for them: trimmed, the hand-over flag "OFF", no notice.
station::StatusFile statusFrom(const OldCounters& old);

}  // namespace converter
