// Renumbering one board: killed messages leave the index and the numbers of
// the rest close up, bodies moving with them.
//
// A crash (a killed process, a power cut) at any point must leave a board
// that the next renumbering of the same board repairs, with no body lost.
// Renaming a body straight to its new number cannot promise that: after
// "3" -> "2" and "5" -> "3", a file "3" exists again, so nothing on the disk
// tells whether message 3 still has to move. So the work is planned first
// and carried out in steps that each show on the disk whether they are done:
//
//   1. plan: the live records of INDEX.DAT in order give the moves i -> k
//      (k < i) and the new lastFileNumber K. Every body that moves must
//      exist, or nothing starts (a missing body is a file-not-found error).
//      A "k.NEW" already there is no message and not this renumbering's
//      (there is no journal yet): it is removed, or step 4 would take it
//      for a finished move. The bodies of the records it drops (a removed
//      record's kept body, a console-killed one still there) are renamed
//      to "n.KPT" ("n.KPT.2" and on when that is taken, up to 99): kept
//      files, no message, which no later step or program touches, so no
//      move can replace a stored body. The sysop is told each one.
//   2. INDEXCH.DAT is written whole (records 1..K, fileNumber renumbered,
//      every other byte copied) through a temporary file and a rename.
//   3. RENUMBER.DAT, the journal, is written whole: phase MOVE, old and new
//      lastFileNumber and the moves. From here the plan is on the disk.
//   4. MOVE: each moving body i is renamed to "k.NEW". A move is done when
//      its "k.NEW" exists; the names are unique and exist only during a
//      renumbering, so a repair finishes exactly the moves that are left.
//   5. The journal becomes phase PLACE.
//   6. PLACE: each "k.NEW" is renamed to "k". Nothing is there by now: record
//      k was live and its body moved away (every live body with a number
//      >= k moves, the ones below k stay), or it was dropped and its body
//      set aside in step 1. A move is done when its "k.NEW" is gone.
//   7. INDEXCH.DAT is renamed over INDEX.DAT (one atomic step; done when
//      INDEXCH.DAT is gone), then FILENO.DAT gets K.
//   8. The journal is deleted: the board is whole again.
//
// A journal found at the start is finished first from the phase it names
// (the maintenance program's renumbering does so, and the host's start-up
// for every board, so a station that starts again after a power cut serves
// no board half renumbered). Before step 3 nothing but INDEXCH.DAT has
// changed and the renumbering simply starts again. When nothing is killed, nothing moves:
// INDEXCH.DAT is written, INDEX.DAT stays as it was and no journal is needed.
#pragma once

#include <functional>
#include <string>

#include "common/station_files.h"

namespace station {

inline constexpr const char* kIndexCopyFile = "INDEXCH.DAT";
inline constexpr const char* kRenumberJournal = "RENUMBER.DAT";

struct RenumberWatch {
    // A live message and the number it gets; told for every live message in
    // order once the plan is checked, before anything changes.
    std::function<void(long oldNumber, long newNumber)> renumbered;
    // An interrupted renumbering is being finished.
    std::function<void()> repairing;
    // The body of dropped record `number` was set aside as `keptAs` (its
    // DOS name: "BBS\\BD1\\2.KPT"), before the journal is written.
    std::function<void(long number, const std::string& keptAs)> keptAside;
    // Before every change on the disk; the tests stop the program here.
    std::function<void()> beforeChange;
    // A journal that cannot be carried out (empty, garbage, not a plain
    // file) was renamed to `keptAs` in the board directory and nothing
    // repaired; `why` names the fault.
    std::function<void(const std::string& keptAs, const std::string& why)> setAside;
};

struct RenumberResult {
    long oldLast = 0;  // lastFileNumber before
    long newLast = 0;  // after
    bool repaired = false;
    bool changed() const { return newLast != oldLast; }
};

// Finishes an interrupted renumbering of the board, if there is one; true
// when there was. A damaged journal is renamed to RENUMBER.BAD (RENUMBER.BAD.2
// and on when that is taken) and told to the watch: renaming bodies on a
// guess could lose them, and keeping it would stop every start.
bool repairRenumbering(const StationFiles& files, const std::string& boardDirectory,
                       const RenumberWatch& watch = {});

// repairRenumbering, then the renumbering itself.
RenumberResult renumberBoard(const StationFiles& files, const std::string& boardDirectory,
                             const RenumberWatch& watch = {});

// Whether a record counts as killed for the renumbering: fromCall "******"
// or "*" as the second state character ("K"-killed ones keep their place).
bool isRemovedForRenumbering(const IndexRecord& record);

}  // namespace station
