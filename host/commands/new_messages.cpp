/*
 * Finds what was written since the station's previous session, either as silent totals for the
 * login or as a listing for the caller. Both uses go through one scan, which makes one board after
 * another current, lets listBoard do the work there and adds up its results. The command first
 * checks that the caller may have a listing, then sets session.sinceStamp, and only then scans.
 * The login's count does not set the stamp itself, so its caller must have done so. The option
 * travels in host.currentLine, whether it was typed or came with the command.
 */
#include "host/commands/new_messages.h"

#include <algorithm>
#include <climits>

#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/commands/boards.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

enum class ScanForm {
    Count,         // the login's count: nothing sent
    List,          // every new message listed (option 1)
    ListAndRead,   // listed and read out (option 0)
    BoardSummary,  // one count line per board (option 2)
};

// Boards 1 to the last (from board 0 for special-user classes 1 and 2), each
// from its newest message down to the first one older than sinceStamp. The
// current board is the same afterwards.
NewMessageCounts scanNewMessages(Host& host, ScanForm form) {
    NewMessageCounts counts;
    Session& s = host.session;
    const int remembered = s.currentBoard;
    // makeBoardCurrent changes these values for each board scanned, so they are copied here and
    // put back after the loop. A new field that describes the current board has to be added in
    // both places.
    const std::string rememberedNumber = s.boardNumberText, rememberedLabel = s.boardLabel,
                      rememberedDirectory = host.currentBoardDirectory;

    ListingOptions options;
    options.sinceLastVisit = true;
    // The board summary also runs listBoard in its counting form; its one line per board is built
    // below from the result.
    options.countOnly = form == ScanForm::Count || form == ScanForm::BoardSummary;
    options.readWhileListing = form == ScanForm::ListAndRead;
    const int first = (s.specialUserClass == 1 || s.specialUserClass == 2) ? 0 : 1;
    // Board numbers start at 0, so a configured count of 8 ends the scan at board 7. The cap keeps
    // the number within the board slots, whatever the configuration says.
    const int last = std::min(host.config.boardCountValue(), station::kBoardSlots) - 1;
    for (int board = first; board <= last; ++board) {
        makeBoardCurrent(host, board);
        const ListingResult listing = listBoard(host, options);
        if (!options.countOnly) sendLine(host, "   ");
        if (form == ScanForm::BoardSummary) {
            const auto& c = host.colourCodes;
            // The line shows the last number without the new messages, the last number, and the
            // new ones. With a last number of 120 and 5 new messages it reads "115 < 120 (5)".
            const int concern = listing.concernCount;
            sendLine(host, c.green + "[ " + station::plainNumber(board) +
                               station::sjis("番ボード ]  ") + c.reset +
                               station::plainNumber(listing.lastFileNumber - concern) + " < " +
                               station::plainNumber(listing.lastFileNumber) + " (" +
                               station::plainNumber(concern) + ")");
        }
        counts.newTotal += listing.concernCount;
        counts.mailAllCount += listing.mailAllCount;
        if (host.config.boardTitle[static_cast<std::size_t>(board)].starts_with('1'))
            counts.mailLikeTotal += listing.concernCount;
    }

    s.currentBoard = remembered;
    s.boardNumberText = rememberedNumber;
    s.boardLabel = rememberedLabel;
    host.currentBoardDirectory = rememberedDirectory;
    return counts;
}

// The station's record in the register, which the command needs to exist.
bool stationIsRegistered(Host& host) {
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    station::UserRegister users = station::openUserRegister(files);
    // The stored count may be negative or larger than an int, so it is brought into range before
    // the cast.
    const long count = std::clamp<long>(status.userCountValue(), 0, INT_MAX);
    const bool found =
        station::findUser(users, static_cast<int>(count), host.session.callsign) != 0;
    users.close();
    return found;
}

void runNewMessages(Host& host, bool optionGiven) {
    Session& s = host.session;
    // The checks go from cheap to costly: two session flags first, then the register, which has to
    // be opened and searched. Each refusal sends its own message and the prompt, and leaves before
    // the session gets its "N" tag.
    if (s.newUser) {
        sendMessage(host, 150);
        showPrompt(host);
        return;
    }
    if (!s.hasNewMessages) {
        sendMessage(host, 189);
        showPrompt(host);
        return;
    }
    if (!stationIsRegistered(host)) {
        host.platform.beep();
        sendMessage(host, 213);
        showPrompt(host);
        return;
    }
    addSessionTag(s, "N");
    if (!optionGiven) {
        sendLine(host, "   ");
        sendMessage(host, 151);
        readInputLine(host);
        // A lost link must end the session here, or the line left by the broken read would be
        // taken as the option.
        if (host.carrierLost) throw SessionEnding{};
        sendLine(host, "   ");
    }
    sendLine(host,
             message(host, 90, s.previousLogoutDate) + message(host, 89, s.previousLogoutTime));
    sendLine(host, " ");
    // Has to come before the switch, since each listing below measures "new" against this stamp.
    s.sinceStamp = makeSinceStamp(s.previousLogoutDate, s.previousLogoutTime);

    switch (station::readDecimal(host.currentLine)) {
        case 0:
            scanNewMessages(host, ScanForm::ListAndRead);
            break;
        case 1:
            scanNewMessages(host, ScanForm::List);
            break;
        case 2:
            scanNewMessages(host, ScanForm::BoardSummary);
            break;
        case 3: {
            // Option 3 lists the new messages of the board that is already current, without the
            // loop over the others.
            ListingOptions options;
            options.sinceLastVisit = true;
            listBoard(host, options);
            break;
        }
        default:
            sendMessage(host, 152);
            break;
    }
    showPrompt(host);
}

}  // namespace

NewMessageCounts countNewMessages(Host& host) {
    return scanNewMessages(host, ScanForm::Count);
}

// Takes the digits by position and skips the separators: "1996/05/17" and "08:30" give
// "199605170830". Padding both fields to full width first keeps the substr calls in range when a
// stored value is short or empty.
std::string makeSinceStamp(const std::string& logoutDate, const std::string& logoutTime) {
    std::string date = station::leftField(logoutDate, 10);
    std::string time = station::leftField(logoutTime, 5);
    return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + time.substr(0, 2) +
           time.substr(3, 2);
}

void newMessagesCommand(Host& host, int option) {
    // The option stands where the answer to the question would.
    host.currentLine = station::plainNumber(option) + "\r\n";
    runNewMessages(host, true);
}

void askNewMessagesOption(Host& host) {
    runNewMessages(host, false);
}

}  // namespace host
