// STATUS.DAT: seven text lines of station-wide values, read and written
// whole.
//
//   1 logNumber        logins so far (decimal; empty reads as 0)
//   2 userCount        valid records in USER.DAT (decimal; readStatus of
//                      station_files.h takes one that is no number as the
//                      records USER.DAT holds)
//   3 lastCallsign     station of the latest finished session
//   4 lastSessionTags  its command tags, beginning with a comma
//   5 sessionCount     finished sessions so far (decimal)
//   6 handOverFlag     "ON" while the maintenance program has the station
//   7 noticeLine       date, blank, callsign (6), blank, notice (<= 60 bytes)
//
// Values are written without leading blanks and read with blanks trimmed on
// both sides. Readers take the first seven lines and ignore any more (the
// maintenance program and the converter write an eighth of their own); a
// line the file lacks leaves its value as it was.
#pragma once

#include <string>
#include <vector>

namespace station {

struct StatusFile {
    std::string logNumber, userCount, lastCallsign, lastSessionTags, sessionCount, handOverFlag,
        noticeLine;

    long logNumberValue() const;
    long userCountValue() const;
    long sessionCountValue() const;

    bool operator==(const StatusFile&) const = default;
};

// Updates `status` from the lines of the file at `path`; a missing file is a
// StationError naming `name`.
void readStatusFile(const std::string& path, StatusFile& status,
                    const std::string& name = "STATUS.DAT");
// Replaces the file whole (temporary file and rename). A value is written up
// to its first line break, so no value can shift the lines after it.
// `extraLines` follow line 7.
void writeStatusFile(const std::string& path, const StatusFile& status,
                     const std::string& name = "STATUS.DAT",
                     const std::vector<std::string>& extraLines = {});

}  // namespace station
