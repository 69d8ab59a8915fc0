#include "common/board_renumbering.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/errors.h"
#include "common/file_change_hook.h"
#include "common/message_store.h"
#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

constexpr const char* kMovePhase = "MOVE";
constexpr const char* kPlacePhase = "PLACE";
constexpr const char* kMovingSuffix = ".NEW";
constexpr const char* kDamagedJournal = "RENUMBER.BAD";
constexpr const char* kKeptSuffix = ".KPT";
// How many of "NAME", "NAME.2", ... a set-aside file may try.
constexpr int kSetAsideNames = 99;

struct Move {
    long from = 0, to = 0;
};

struct Plan {
    long oldLast = 0, newLast = 0;
    std::vector<Move> moves;
};

// The board's files by their station names, and the changes made to them.
class Board {
  public:
    Board(const StationFiles& files, const std::string& directory, const RenumberWatch& watch)
        : files_(files), directory_(directory), watch_(watch) {
        if (!directory_.empty() && (directory_.back() == '\\' || directory_.back() == '/')) {
            directoryPath_ = files_.path(directory_);
            if (directoryPath_.back() != '/') directoryPath_ += '/';
        }
    }

    std::string name(const std::string& file) const { return directory_ + file; }
    // Bodies and their "k.NEW" names are digits and a name this program
    // gives: spelt exactly, with no look-up in a directory that changes at
    // every step.
    std::string path(const std::string& file) const {
        const bool numbered = !file.empty() && file[0] >= '0' && file[0] <= '9';
        if (numbered && !directoryPath_.empty()) return directoryPath_ + file;
        return files_.path(name(file));
    }
    std::string body(long number) const { return plainNumber(number); }
    std::string moving(long number) const { return body(number) + kMovingSuffix; }
    bool exists(const std::string& file) const { return fileExists(path(file)); }

    void change() const {
        if (watch_.beforeChange) watch_.beforeChange();
    }

    void rename(const std::string& from, const std::string& to) const {
        change();
        beforeFileChange();
        if (::rename(path(from).c_str(), path(to).c_str()) != 0) {
            throw StationError(
                name(from), "cannot be renamed to " + name(to) + " (" + std::strerror(errno) + ")");
        }
    }

    // Makes the renames so far last across a power cut before the next step
    // depends on them.
    void syncDirectory() const {
        std::string file = path(kIndexFile);
        std::size_t slash = file.rfind('/');
        std::string directory = slash == std::string::npos ? "." : file.substr(0, slash);
        int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    // The whole file through a temporary file and a rename, so it is either
    // complete or not there at all.
    void writeWhole(const std::string& file, const std::string& bytes) const {
        change();
        const std::string target = path(file);
        const std::string temporary = target + ".tmp";
        auto fail = [&](const char* what) {
            int error = errno;
            ::unlink(temporary.c_str());
            throw StationError(name(file), std::string(what) + " (" + std::strerror(error) + ")");
        };
        beforeFileChange();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail("cannot be written");
        std::size_t done = 0;
        if (!bytes.empty()) beforeFileChange();
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                fail("cannot be written");
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) {
            ::close(fd);
            fail("cannot be written");
        }
        ::close(fd);
        beforeFileChange();
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot be replaced");
        syncDirectory();
    }

    void writeJournal(const Plan& plan, const char* phase) const {
        change();
        std::vector<std::string> lines{phase, plainNumber(plan.oldLast), plainNumber(plan.newLast)};
        for (const Move& move : plan.moves)
            lines.push_back(plainNumber(move.from) + " " + plainNumber(move.to));
        rewriteTextFile(path(kRenumberJournal), lines, name(kRenumberJournal));
    }

    void writeCounter(long last) const {
        change();
        BoardCounter counter = openBoardCounter(files_, directory_);
        counter.write(1, FileNumberRecord{last});
    }

    const StationFiles& files() const { return files_; }
    const std::string& directory() const { return directory_; }
    const RenumberWatch& watch() const { return watch_; }

  private:
    const StationFiles& files_;
    std::string directory_;
    const RenumberWatch& watch_;
    std::string directoryPath_;  // the board directory on this machine, ending in "/"
};

[[noreturn]] void damagedJournal(const Board& board, const std::string& what) {
    throw StationError(board.name(kRenumberJournal), "is damaged: " + what);
}

bool isNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The plan and phase a journal holds; anything unexpected in it stops the
// repair rather than renaming on a guess.
Plan readJournal(const Board& board, std::string& phase) {
    const std::vector<std::string> lines =
        requireTextLines(board.path(kRenumberJournal), board.name(kRenumberJournal));
    if (lines.size() < 3) damagedJournal(board, "too short");
    phase = lines[0];
    if (phase != kMovePhase && phase != kPlacePhase) damagedJournal(board, "no phase");
    if (!isNumber(lines[1]) || !isNumber(lines[2])) damagedJournal(board, "no counters");
    Plan plan;
    plan.oldLast = std::stol(lines[1]);
    plan.newLast = std::stol(lines[2]);
    long previous = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string from, to, rest;
        words >> from >> to >> rest;
        if (!isNumber(from) || !isNumber(to) || !rest.empty()) damagedJournal(board, lines[i]);
        Move move{std::stol(from), std::stol(to)};
        if (move.to < 1 || move.to >= move.from || move.from <= previous)
            damagedJournal(board, lines[i]);
        previous = move.from;
        plan.moves.push_back(move);
    }
    return plan;
}

// Renames `file` to the first free name of `base`, `base`.2, ...; returns
// the name it got. Nothing is ever renamed over a file set aside before.
std::string setAside(const Board& board, const std::string& file, const std::string& base,
                     const std::string& why) {
    for (int n = 1; n <= kSetAsideNames; ++n) {
        std::string name = base;
        if (n > 1) name += "." + std::to_string(n);
        if (board.exists(name)) continue;
        board.rename(file, name);
        return name;
    }
    throw StationError(board.name(file), why + " and cannot be set aside");
}

// A journal that cannot be carried out becomes RENUMBER.BAD (or .2, ...).
std::string setAsideJournal(const Board& board) {
    return setAside(board, kRenumberJournal, kDamagedJournal, "is damaged");
}

// Steps 4 to 8 from `phase` on; each step skips what is already done. A
// renumbering that planned just now (`fresh`) knows: no "k.NEW" is there
// before its move, and every one is there before its placing.
void carryOut(const Board& board, const Plan& plan, std::string phase, bool fresh) {
    if (phase == kMovePhase) {
        for (const Move& move : plan.moves) {
            if (!fresh && board.exists(board.moving(move.to))) continue;
            board.rename(board.body(move.from), board.moving(move.to));
        }
        board.syncDirectory();
        board.writeJournal(plan, kPlacePhase);
        phase = kPlacePhase;
    }
    for (const Move& move : plan.moves) {
        if (!fresh && !board.exists(board.moving(move.to))) continue;
        board.rename(board.moving(move.to), board.body(move.to));
    }
    board.syncDirectory();
    if (board.exists(kIndexCopyFile)) board.rename(kIndexCopyFile, kIndexFile);
    board.writeCounter(plan.newLast);
    board.syncDirectory();
    board.change();
    removeFile(board.path(kRenumberJournal), board.name(kRenumberJournal));
}

// Tells the watch every live message's new number in order.
void showPlan(const Board& board, const std::vector<long>& liveNumbers) {
    const RenumberWatch& watch = board.watch();
    long k = 1;
    for (long i : liveNumbers) {
        if (watch.renumbered) watch.renumbered(i, k);
        ++k;
    }
}

// The bodies of the records the renumbering drops (a removed record's kept
// body, one a kill at the console left behind) go to "n.KPT" before the
// journal exists: a move would otherwise replace one, and nothing stored is
// the renumbering's to delete. A stop meanwhile leaves them set aside and
// the next run finds nothing more of theirs to do.
void setAsideDroppedBodies(const Board& board, const std::vector<long>& droppedNumbers) {
    for (long n : droppedNumbers) {
        if (!board.exists(board.body(n))) continue;
        const std::string keptAs =
            setAside(board, board.body(n), board.body(n) + kKeptSuffix, "is no live message");
        if (board.watch().keptAside) board.watch().keptAside(n, board.name(keptAs));
    }
}

}  // namespace

bool isRemovedForRenumbering(const IndexRecord& record) {
    return leftField(record.fromCall, 6) == "******" || record.stateMark() == '*';
}

bool repairRenumbering(const StationFiles& files, const std::string& boardDirectory,
                       const RenumberWatch& watch) {
    Board board(files, boardDirectory, watch);
    if (!board.exists(kRenumberJournal)) return false;
    std::string phase;
    Plan plan;
    try {
        if (!std::filesystem::is_regular_file(board.path(kRenumberJournal)))
            damagedJournal(board, "not a plain file");
        plan = readJournal(board, phase);
    } catch (const StationError& error) {
        const std::string keptAs = setAsideJournal(board);
        if (watch.setAside) watch.setAside(keptAs, error.what());
        return false;
    }
    if (watch.repairing) watch.repairing();
    carryOut(board, plan, phase, false);
    return true;
}

RenumberResult renumberBoard(const StationFiles& files, const std::string& boardDirectory,
                             const RenumberWatch& watch) {
    RenumberResult result;
    result.repaired = repairRenumbering(files, boardDirectory, watch);
    Board board(files, boardDirectory, watch);

    BoardIndex index = openBoardIndex(files, boardDirectory);
    Plan plan;
    plan.oldLast = readBoardCounter(files, boardDirectory);
    // Records the index does not hold are no messages, whatever the counter says.
    const long last = std::min<long>(plan.oldLast, index.recordCount());
    std::string copy;
    std::vector<long> liveNumbers, droppedNumbers;
    long k = 1;
    for (long i = 1; i <= last; ++i) {
        RecordBytes bytes = index.raw().read(static_cast<int>(i));
        if (isRemovedForRenumbering(IndexRecord::decode(bytes))) {
            droppedNumbers.push_back(i);
            continue;
        }
        liveNumbers.push_back(i);
        putField(bytes, 0, 8, numberText(k));
        copy.append(bytes.data(), bytes.size());
        if (k != i) plan.moves.push_back({i, k});
        ++k;
    }
    index.close();
    plan.newLast = k - 1;
    result.oldLast = plan.oldLast;
    result.newLast = plan.newLast;

    for (const Move& move : plan.moves) {
        if (!board.exists(board.body(move.from)))
            throw StationError(board.name(board.body(move.from)), "is missing");
    }
    showPlan(board, liveNumbers);
    // Without a journal no "k.NEW" is this renumbering's: one left over
    // would pass for a finished move and be placed instead of the body that
    // should come there. It is no message (no program but the renumbering
    // makes such names, and a renumbering whose journal is lost has moved a
    // body away already, which the check above refuses), so it goes before
    // the journal exists. A stop meanwhile leaves no journal, and the next
    // run plans again and clears the rest.
    for (const Move& move : plan.moves) {
        if (!board.exists(board.moving(move.to))) continue;
        board.change();
        removeFile(board.path(board.moving(move.to)), board.name(board.moving(move.to)));
    }
    setAsideDroppedBodies(board, droppedNumbers);
    board.writeWhole(kIndexCopyFile, copy);
    if (!result.changed()) {
        board.writeCounter(plan.newLast);
        return result;
    }
    board.writeJournal(plan, kMovePhase);
    carryOut(board, plan, kMovePhase, true);
    return result;
}

}  // namespace station
