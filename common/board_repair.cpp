/*
 * Repairs the boards in ascending order and passes what each repair says to the caller; an
 * exception on one board leaves the later ones untouched.
 */
#include "common/board_repair.h"

#include <algorithm>

#include "common/board_renumbering.h"
#include "common/message_store.h"

namespace station {

void repairBoards(const StationFiles& files, int boardCount, const RepairTeller& tell) {
    RenumberWatch watch;
    watch.setAside = [&tell](const std::string& keptAs, const std::string& why) {
        tell(why + "; kept as " + keptAs);
    };
    for (int board = 0; board < std::clamp(boardCount, 0, kBoardSlots); ++board) {
        const std::string directory = files.config().boardDirectory(board);
        // Comes first: until it finishes, bodies may still be under their "k.NEW" names.
        repairRenumbering(files, directory, watch);
        for (const std::string& line : repairMessageNumbering(files, directory).told(directory))
            tell(line);
    }
}

}  // namespace station
