// What a station program keeps of its data files between steps, and when
// it looks at them again.
//
// The counts a login and a session end use, and the board counter every
// prompt shows, come from files that mostly did not change since the last
// look: a copy is kept while the files' stamps (file_stamp.h) stay as they
// were. The copies belong to the program's own context (the host's Host, the
// maintenance program's Keeper) and reach the record operations through
// StationFiles, so two stations in one process share nothing.
//
// Kept copies are checked at most once per step of the program: the host
// begins a step with every line it takes (a command, an answer), so an edit
// by the sysop shows at the next command, and one command costs one look
// per file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_stamp.h"

namespace station {

// A record of personal mail not read yet (state "PN"), as a board's pass
// finds it.
struct UnreadMail {
    std::int32_t fileNumber = 0;   // the record's own number field (eight digits at most)
    std::array<char, 6> toCall{};  // the addressee field as it stands
    std::string_view addressee() const { return {toCall.data(), toCall.size()}; }
};

// One pass over a board's index (board_count_summary.h), and the stamps it
// was made at.
struct BoardCountSummary {
    FileStamp index, counter;
    bool settled = false;
    long toAll = 0;
    std::unordered_map<std::string, long> byCallsign;
    std::vector<UnreadMail> unreadMail;
};

class KeptFiles {
  public:
    explicit KeptFiles(FileClock clock) : clock_(std::move(clock)) {}

    // Whether a file with this stamp is old enough for its copy to be kept.
    bool settled(const FileStamp& stamp) const { return stamp.settled(clock_()); }

    // The step of the program, and the start of the next one.
    std::uint64_t step() const { return step_; }
    void beginStep() { ++step_; }

    // lastFileNumber of FILENO.DAT, by its path on this machine.
    struct Counter {
        FileStamp stamp;
        long last = 0;
    };
    std::unordered_map<std::string, Counter> counters;
    // By INDEX.DAT's path on this machine.
    std::unordered_map<std::string, BoardCountSummary> summaries;

  private:
    FileClock clock_;
    std::uint64_t step_ = 1;
};

}  // namespace station
