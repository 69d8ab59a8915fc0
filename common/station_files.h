// The station's data files as one context: where they are and what time it
// is, plus the record and status operations both the host and the
// maintenance program use.
//
// StationFiles is a value made from the settings, the DOS path mapping, a
// clock and what the program keeps of its files (kept_files.h), so a test
// builds a fresh station directory in one line:
//   StationFiles files(config, DosPaths(dir.path()), fixedClock, kept);
// Every operation opens the files it needs, works and closes them before it
// returns (or hands the open file to the caller, who closes it), so the
// programs never hold a data file open while they wait.
//
// A file that cannot be opened, read or written is a StationError naming it
// by its station name ("USER.DAT", "B:\BBS\BOARD0\INDEX.DAT").
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/board_records.h"
#include "common/config.h"
#include "common/dos_path.h"
#include "common/kept_files.h"
#include "common/status_file.h"
#include "common/user_record.h"

namespace station {

inline constexpr const char* kUserFile = "USER.DAT";
inline constexpr const char* kStatusFile = "STATUS.DAT";
inline constexpr const char* kLogFile = "LOG.DAT";
inline constexpr const char* kLogCopyFile = "LOG.DMY";
inline constexpr const char* kIndexFile = "INDEX.DAT";
inline constexpr const char* kCounterFile = "FILENO.DAT";

// The clock as the platform gives it.
struct StationTime {
    std::string date;  // "YYYY-MM-DD"
    std::string time;  // "HH:MM:SS"
};
using StationClock = std::function<StationTime()>;

class StationFiles {
  public:
    StationFiles(StationConfig config, DosPaths paths, StationClock clock, KeptFiles& kept);

    const StationConfig& config() const { return config_; }
    const DosPaths& paths() const { return paths_; }
    StationTime now() const { return clock_(); }
    // The program's copies of its files; kept through a StationFiles that is
    // itself const, as they change nothing of the files.
    KeptFiles& kept() const { return *kept_; }
    // The path on this machine of a station file name (DOS form).
    std::string path(std::string_view dosName) const { return paths_.map(dosName); }

  private:
    StationConfig config_;
    DosPaths paths_;
    StationClock clock_;
    KeptFiles* kept_;
};

// USER.DAT, open for record access; the caller closes it (or lets it go).
UserRegister openUserRegister(const StationFiles& files);
// INDEX.DAT of the board with directory prefix `boardDirectory`; created
// empty when missing.
BoardIndex openBoardIndex(const StationFiles& files, std::string_view boardDirectory);
// FILENO.DAT of the board; created empty when missing.
BoardCounter openBoardCounter(const StationFiles& files, std::string_view boardDirectory);
// lastFileNumber of the board (0 for an empty or new counter).
int readBoardCounter(const StationFiles& files, std::string_view boardDirectory);

// STATUS.DAT into `status` (missing lines keep their values), its userCount
// checked against the records USER.DAT holds (a short last one included),
// the one rule of every program: a count that is no number (empty, blank,
// not a digit first) becomes that number, so a lost count never lets a
// registration overwrite a registered station; one beyond it is lowered to
// it, so a new station is never placed beyond the file's end. Returns the
// line for the sysop when a count was lowered ("" otherwise); the file is
// not changed.
std::string readStatus(const StationFiles& files, StatusFile& status);
// STATUS.DAT rewritten whole from `status`.
void writeStatus(const StationFiles& files, const StatusFile& status);

struct Counters {
    long logNumber = 0;
    long userCount = 0;
    int newMessageNumber = 0;  // lastFileNumber of the board
};
// readStatus, then the board's counter.
Counters readCounters(const StationFiles& files, std::string_view boardDirectory,
                      StatusFile& status);

// Deletes user `userNumber`: records after it move down by one (the last
// stays behind as a stale copy beyond the new count) and userCount in
// STATUS.DAT drops by one. `status` is read afresh and written back. A
// number outside 1..userCount changes nothing and gives false.
bool deleteUser(const StationFiles& files, int userNumber, StatusFile& status);

}  // namespace station
