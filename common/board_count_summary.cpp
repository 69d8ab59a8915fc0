/*
 * One pass over a board's index yields both the public message counts and the list of unread mail.
 * Both queries go through the same summary, kept in the StationFiles object under the index path.
 * It is rebuilt when the stamp of the index or the counter differs, or when the kept one was not
 * settled.
 */
#include "common/board_count_summary.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "common/file_stamp.h"

namespace station {
namespace {

const BoardCountSummary& boardCountSummary(const StationFiles& files,
                                           const std::string& boardDirectory) {
    const std::string indexPath = files.path(boardDirectory + kIndexFile);
    const FileStamp index = stampOf(indexPath);
    const FileStamp counter = stampOf(files.path(boardDirectory + kCounterFile));
    BoardCountSummary& kept = files.kept().summaries[indexPath];
    // An unsettled summary is not reused even when both stamps match: the next call makes the pass
    // again.
    if (kept.settled && kept.index == index && kept.counter == counter) return kept;
    // The stamps are taken before the pass: a change during it shows next time.
    BoardCountSummary summary;
    summary.index = index;
    summary.counter = counter;
    summary.settled = files.kept().settled(index) && files.kept().settled(counter);
    BoardIndex records = openBoardIndex(files, boardDirectory);
    // Records the index does not hold are no messages, whatever the counter says.
    const int last = std::min(readBoardCounter(files, boardDirectory), records.recordCount());
    for (int n = last; n >= 1; --n) {
        const RecordBytes bytes = records.readBytes(n);
        const IndexRecordView record(bytes);
        if (record.messageState() == "PN") {
            UnreadMail mail;
            mail.fileNumber = static_cast<std::int32_t>(
                std::clamp<long>(record.fileNumber(), INT32_MIN, INT32_MAX));
            std::copy_n(record.toCall().begin(), mail.toCall.size(), mail.toCall.begin());
            summary.unreadMail.push_back(mail);
        }
        // Unread mail "PN" has the mark 'N', so it is listed above but not counted below.
        if (record.stateMark() != ' ') continue;
        if (record.toAll()) {
            ++summary.toAll;
            continue;
        }
        ++summary.byCallsign[std::string(record.toCall())];
        // A message from JA1ABC to JA1ABC adds one to that callsign, not two.
        if (record.fromCall() != record.toCall())
            ++summary.byCallsign[std::string(record.fromCall())];
    }
    // The pass ran from the highest record down; this puts the oldest first.
    std::reverse(summary.unreadMail.begin(), summary.unreadMail.end());
    summary.unreadMail.shrink_to_fit();
    kept = std::move(summary);
    return kept;
}

}  // namespace

long countConcerning(const StationFiles& files, const std::string& boardDirectory,
                     std::string_view callsign) {
    const BoardCountSummary& summary = boardCountSummary(files, boardDirectory);
    const auto concerning = summary.byCallsign.find(std::string(callsign));
    return summary.toAll + (concerning == summary.byCallsign.end() ? 0 : concerning->second);
}

const std::vector<UnreadMail>& unreadMailOf(const StationFiles& files,
                                            const std::string& boardDirectory) {
    // The reference points into the kept summary: a later call that rebuilds this board's summary
    // replaces the list under it.
    return boardCountSummary(files, boardDirectory).unreadMail;
}

}  // namespace station
