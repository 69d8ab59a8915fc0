#include "host/commands/new_messages.h"

#include <algorithm>

#include "common/station_files.h"
#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "host/link/link_io.h"
#include "host/store/session_records.h"

namespace host {
namespace {

// YYYYMMDDHHMM of a message's posting.
long long postStamp(const station::IndexRecord& r) {
    std::string date = station::leftField(r.postDate, 10);
    std::string time = station::leftField(r.postTime, 5);
    return station::readDecimal(date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) +
                                time.substr(0, 2) + time.substr(3, 2));
}

// Whether the station may see the record in a listing at all.
bool visible(const Host& host, const station::IndexRecord& r) {
    const Session& s = host.session;
    char state = r.stateMark();
    if (state == '*') return false;
    if (state == 'K' && !host.isConsoleSession) return false;
    bool personal = !r.messageState.empty() && r.messageState[0] == 'P';
    if (!personal) return true;
    const std::string own = station::leftField(s.callsign, 6);
    return own == station::leftField(host.config.sysopCallsign, 6) || s.specialUserClass == 2 ||
           r.fromCall == own || r.toCall == own;
}

struct BoardCount {
    int concern = 0;
    int mailAll = 0;
};

// One board from its newest message down to the first one older than the
// station's previous visit (records are in the order of writing).
BoardCount countBoard(Host& host, const station::StationFiles& files, int board) {
    BoardCount count;
    const std::string directory = host.config.boardDirectory(board);
    long long since = station::readDecimal(host.session.sinceStamp);
    station::BoardIndex index = station::openBoardIndex(files, directory);
    // A damaged counter may name records the index does not hold; reading
    // them would give records of no date, which would end the scan early.
    int last = std::min(station::readBoardCounter(files, directory), index.recordCount());
    bool mailBoard = board == host.config.mailBoardNumberValue;
    for (int r = last; r >= 1; --r) {
        checkCarrier(host);
        if (host.carrierLost) break;
        station::IndexRecord record = index.read(r);
        if (!visible(host, record)) continue;
        if (since > postStamp(record)) break;
        bool toAll = station::trimBlanks(record.toCall) == "ALL";
        if (toAll || record.toCall == station::leftField(host.session.callsign, 6)) {
            ++count.concern;
            if (mailBoard && toAll) ++count.mailAll;
        }
    }
    index.close();
    return count;
}

}  // namespace

NewMessageCounts countNewMessages(Host& host) {
    NewMessageCounts counts;
    const station::StationFiles files = stationFiles(host);
    int cls = host.session.specialUserClass;
    int first = (cls == 1 || cls == 2) ? 0 : 1;
    int last = std::min(host.config.boardCountValue(), station::kBoardSlots) - 1;
    for (int board = first; board <= last; ++board) {
        BoardCount count = countBoard(host, files, board);
        counts.newTotal += count.concern;
        counts.mailAllCount += count.mailAll;
        if (host.config.boardTitle[static_cast<std::size_t>(board)].starts_with('1'))
            counts.mailLikeTotal += count.concern;
    }
    return counts;
}

std::string makeSinceStamp(const std::string& logoutDate, const std::string& logoutTime) {
    std::string date = station::leftField(logoutDate, 10);
    std::string time = station::leftField(logoutTime, 5);
    return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + time.substr(0, 2) +
           time.substr(3, 2);
}

void newMessagesCommand(Host& host, int option) {
    (void)option;
    unknownCommand(host);  // not built yet
}

void askNewMessagesOption(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
