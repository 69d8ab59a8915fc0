/*
 * Runs the board commands: it sends the board list, changes the current board and lists that
 * board's messages from the newest down. Both ways of choosing a board end in selectBoard, which
 * checks the digit and lets makeBoardCurrent set the session's board and directory; the listings
 * and the mail notice then work from those. listBoard filters index records through a Viewer and
 * returns its counts without a prompt, so its callers show one. A carrier lost while text is being
 * sent or an answer awaited leaves by throwing SessionEnding, which skips that prompt.
 */
#include "host/commands/boards.h"

#include <algorithm>
#include <array>

#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/commands/reading.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/store/prompt.h"

namespace host {
namespace {

bool isMailBoard(const Host& host) {
    return host.session.currentBoard == host.config.mailBoardNumberValue;
}

bool isOwn(const Host& host, std::string_view field) {
    return field == callsignField(host);
}

// Who looks at the listing, worked out once for all its records.
struct Viewer {
    // The sysop's callsign is brought to a six-character field first, because it is compared with
    // the session's callsign field as a whole.
    explicit Viewer(const Host& host)
        : own(callsignField(host)),
          seesAllMail(own == station::leftField(host.config.sysopCallsign, 6) ||
                      host.session.specialUserClass == 2),
          console(host.isConsoleSession),
          onMailBoard(isMailBoard(host)) {}

    bool isOwn(std::string_view field) const { return field == own; }

    // Whether the listing shows the record at all.
    bool sees(const station::IndexRecordView& r, bool ownOnly) const {
        const char mark = r.stateMark();
        if (mark == '*') return false;
        // Records marked K stay visible at the console, where listBoard shows them in red.
        if (mark == 'K' && !console) return false;
        // This comes before the test for P: for FM, a message addressed to the station counts as
        // its own on the mail board, while on other boards only those it wrote do.
        if (ownOnly) return isOwn(r.fromCall()) || (onMailBoard && isOwn(r.toCall()));
        if (r.messageState()[0] != 'P') return true;
        return seesAllMail || isOwn(r.fromCall()) || isOwn(r.toCall());
    }

    // Must stay the first member: members are initialised in order of declaration, and seesAllMail
    // is worked out from own.
    const std::string own;
    const bool seesAllMail, console, onMailBoard;
};

// The listing line in the mail board's layout or in that of the other boards.
std::string listingLine(const station::IndexRecord& r, bool mailLayout) {
    const std::string date = station::leftField(r.postDate, 10);
    const std::string time = station::leftField(r.postTime, 5);
    // Month and day are cut from offsets 5 and 8, hour and minute from 0 and 3: "1996/05/17" and
    // "21:40" give "0517 / 2140". substr throws when its start lies past the end, so the date
    // needs at least 8 characters and the time at least 3.
    const std::string when =
        date.substr(5, 2) + date.substr(8, 2) + " / " + time.substr(0, 2) + time.substr(3, 2);
    const std::string number = r.fileNumberText().substr(0, 5);
    // The mail layout makes room for the addressee by cutting the title field from 40 to 30.
    if (mailLayout) {
        return number + "  " + r.fromCall + "  " + r.toCall + "  " + when + "  " + r.sizeText +
               " " + station::wholeCharacterField(r.title, 30) + " " + r.readCountText();
    }
    return number + "  " + r.fromCall + "  " + when + " " + r.sizeText + " " +
           station::wholeCharacterField(r.title, 40) + r.readCountText();
}

void sendColumnHeadings(Host& host) {
    sendMessage(host, isMailBoard(host) ? 148 : 149);
}

void sendListingHeading(Host& host, int lastFileNumber, bool sinceLastVisit) {
    const auto& c = host.colourCodes;
    std::string line = station::sjis("◎");
    if (sinceLastVisit) {
        line += c.green + station::sjis("［") + host.session.boardNumberText +
                station::sjis("番ボード］ ") + c.reset;
    }
    line +=
        station::sjis("最終ﾌｧｲﾙ番号 NO.") + c.cyan + station::numberText(lastFileNumber) + c.reset;
    sendLine(host, line);
    sendLine(host, " ");
}

// "F>": a forwarding station asks the link to end.
[[noreturn]] void endLinkForForwarder(Host& host) {
    host.connected = false;
    sendBreak(host);
    sendLine(host, "D");
    throw SessionEnding{};
}

// Turns the carrierLost flag into an exception, so that a command stops in mid-output and its
// prompt is not reached.
void checkCarrierOrEnd(Host& host) {
    checkCarrier(host);
    if (host.carrierLost) throw SessionEnding{};
}

// Entering the mail board: who has unread mail, and the station's own.
void mailArrivalNotice(Host& host) {
    Session& s = host.session;
    sendLine(host, " ");
    std::string notice = message(host, 141);
    const station::StationFiles files = stationFiles(host);
    station::BoardIndex index = station::openBoardIndex(files, host.currentBoardDirectory);
    // Records the index does not hold hold no mail.
    const int last =
        std::min(station::readBoardCounter(files, host.currentBoardDirectory), index.recordCount());
    for (int n = last; n >= 1; --n) {
        const station::RecordBytes bytes = index.readBytes(n);
        const station::IndexRecordView r(bytes);
        if (r.messageState() != "PN") continue;
        // The search covers the whole notice, so an addressee with several unread messages is
        // named once. The station's own numbers are collected separately below, for each record.
        if (notice.find(r.toCall()) == std::string::npos) notice.append(r.toCall()).append(",");
        if (isOwn(host, r.toCall())) s.unreadMailNumbers += "," + station::plainNumber(n);
    }
    index.close();
    // The last comma goes; with nobody to name, the last byte of 141 itself.
    if (!notice.empty()) notice.pop_back();
    sendLine(host, notice);
    if (!s.unreadMailNumbers.empty()) {
        // Numbers were added with a comma in front, so unread mail 9 and 5 is held as ",9,5" and
        // sent as "#9,5". The list lives in the session and is cleared after sending, or the next
        // visit to the mail board would repeat it.
        sendLine(host, message(host, 215) + "#" + s.unreadMailNumbers.substr(1));
        s.unreadMailNumbers.clear();
    }
}

// The board whose digit begins currentLine (anything else counts as 0).
void selectBoard(Host& host) {
    // Boards count from 0, so five boards make 4 the highest. With a count of 0 this is -1 and
    // both tests below refuse any digit.
    const int highest = std::min(host.config.boardCountValue(), station::kBoardSlots) - 1;
    const char first = host.currentLine.empty() ? '\0' : host.currentLine[0];
    const int d = (first >= '0' && first <= '9') ? first - '0' : 0;
    const int cls = host.session.specialUserClass;
    // Board 0 is closed to class 0. As other text also counts as 0, an empty line brings such a
    // station message 107, while any other class lands on board 0.
    if (cls == 0 && (d > highest || d == 0)) {
        sendMessage(host, 107, station::numberText(highest));
        showPrompt(host);
        return;
    }
    if (cls != 0 && d > highest) {
        sendMessage(host, 106, station::numberText(highest));
        showPrompt(host);
        return;
    }
    makeBoardCurrent(host, d);
    // The board's digit, not the byte typed: a line of other text after "C"
    // must not put a line end or half a kanji into the log line.
    addSessionTag(host.session, station::plainNumber(d));
    sendLine(host, "  ");
    sendMessage(host, 122, host.session.boardNumberText);
    // Must follow makeBoardCurrent, since the notice opens the index in currentBoardDirectory.
    if (d == host.config.mailBoardNumberValue) mailArrivalNotice(host);
    showPrompt(host);
}

}  // namespace

// Does no range check: board indexes boardTitle directly, so the caller must have limited it, as
// selectBoard does. Number and directory have to change together, because isMailBoard goes by the
// one and the listing by the other.
void makeBoardCurrent(Host& host, int board) {
    Session& s = host.session;
    s.currentBoard = board;
    s.boardNumberText = station::plainNumber(board);
    s.boardLabel = host.config.boardTitle[static_cast<std::size_t>(board)];
    host.currentBoardDirectory = host.config.boardDirectory(board);
}

void boardListCommand(Host& host) {
    addSessionTag(host.session, "C");
    const std::string name = host.session.specialUserClass != 0 ? "BOARD2.TXT" : "BOARD1.TXT";
    const std::string dosName = host.config.textDirectory + name;
    for (const std::string& line :
         station::requireTextLines(host.platform.mapPath(dosName), dosName)) {
        checkCarrierOrEnd(host);
        sendLine(host, line);
    }
    sendLine(host, "   ");
    sendMessage(host, 147);
    readInputLine(host);
    // Tested before selectBoard, which would otherwise act on whatever currentLine holds after the
    // link is gone.
    if (host.carrierLost) throw SessionEnding{};
    selectBoard(host);
}

void selectBoardCommand(Host& host) {
    selectBoard(host);
}

ListingResult listBoard(Host& host, const ListingOptions& options) {
    ListingResult result;
    const station::StationFiles files = stationFiles(host);
    const std::string directory = host.currentBoardDirectory;
    result.lastFileNumber = station::readBoardCounter(files, directory);
    station::BoardIndex index = station::openBoardIndex(files, directory);
    if (!options.sinceLastVisit && host.currentLine.find('>') != std::string::npos) {
        index.close();
        endLinkForForwarder(host);
    }

    const bool show = !options.countOnly;
    // Rows take their layout from the directory, the column headings from the board number, so
    // both mail board settings must name the same board for the columns to match.
    const bool mailLayout = directory == host.config.mailBoardDirectory();
    const int last = result.lastFileNumber;
    // With a counter of 40, a start of 0, 40 or 55 gives 40, and 25 stays 25. If the index holds
    // just 30 records, 40 then becomes 30. An empty board gives 0 and the loop does not run.
    int start = (options.start <= 0 || options.start >= last) ? last : options.start;
    // A counter that names more records than the index holds: the missing
    // ones hold no message.
    start = std::min(start, index.recordCount());
    const long long since = station::readDecimal(host.session.sinceStamp);
    const long linesPerPage = station::readDecimal(host.session.sessionLinesPerPage);
    int messagesRead = 0;
    if (show) {
        sendListingHeading(host, last, options.sinceLastVisit);
        addSessionTag(host.session, "F");
        sendColumnHeadings(host);
    } else {
        // A count sends nothing, so one look at the link is enough.
        checkCarrier(host);
        // Returns instead of throwing, with both counts still 0; a caller that counts has to look
        // at carrierLost itself.
        if (host.carrierLost) return result;
    }

    const Viewer viewer(host);
    int linesOnPage = 0, listed = 0;
    bool endedByStation = false;
    for (int r = start; r >= 1; --r) {
        if (show) checkCarrierOrEnd(host);
        const station::RecordBytes bytes = index.readBytes(r);
        const station::IndexRecordView fields(bytes);
        // Hidden records are passed over before the date test, so they neither end the listing nor
        // take up a line of the page.
        if (!viewer.sees(fields, options.ownOnly)) continue;
        // Records are in the order of writing: all further ones are older.
        if ((options.sinceLastVisit || options.countOnly) && since > fields.postStamp()) break;
        // Counted before the line is sent or the message read out, so a listing stopped at this
        // record still includes it.
        if (viewer.isOwn(fields.toCall()) || fields.toAll()) {
            ++result.concernCount;
            if (viewer.onMailBoard && fields.toAll()) ++result.mailAllCount;
        }
        if (show) {
            const station::IndexRecord record = station::IndexRecord::decode(bytes);
            std::string line = listingLine(record, mailLayout);
            if (fields.stateMark() == 'K')
                line = host.colourCodes.red + line + "K" + host.colourCodes.reset;
            sendLine(host, line);
            ++linesOnPage;
            if (options.readWhileListing &&
                readFromListing(host, index, r, record, messagesRead) == AfterReadOut::StopBoard)
                return result;
        }
        // Leaves before the page question when the whole board has been shown: 20 visible records
        // on a 20-line page end here without asking.
        if (++listed >= last) break;
        // linesOnPage is at least 1 here, so a page length of 0 never matches and the listing runs
        // on without stopping.
        if (show && linesOnPage == linesPerPage) {
            sendLine(host, " ");
            endedByStation = true;
            if (r - 1 == 0) break;
            sendMessage(host, 104, station::numberText(r - 1));
            readInputLine(host);
            if (host.carrierLost) throw SessionEnding{};
            const char answer = host.currentLine.empty() ? '\0' : host.currentLine[0];
            // Any other answer, an empty line included, goes on with the next page under fresh
            // headings.
            if (answer == 'N' || answer == 'n') break;
            endedByStation = false;
            linesOnPage = 0;
            sendColumnHeadings(host);
        }
    }
    if (show && listed == 0 && !options.sinceLastVisit && !endedByStation) sendMessage(host, 185);
    index.close();
    return result;
}

void listCommand(Host& host) {
    ListingOptions options;
    // The number needs no check here: listBoard takes 0 or one beyond the newest as the newest.
    options.start = station::takeMessageNumber(host.currentLine);
    listBoard(host, options);
    showPrompt(host);
}

void ownMessagesCommand(Host& host) {
    // Counting first lets a station without messages get message 96 and its prompt with no listing
    // heading. The count ignores a number given with the command; that number limits just the
    // listing below.
    const int count = station::countOwnMessages(stationFiles(host), host.currentBoardDirectory,
                                                callsignField(host), host.isConsoleSession);
    if (count > 0) {
        sendMessage(host, 95, station::numberText(count));
    } else {
        sendMessage(host, 96);
        showPrompt(host);
        return;
    }
    ListingOptions options;
    options.ownOnly = true;
    options.start = station::takeMessageNumber(host.currentLine);
    listBoard(host, options);
    showPrompt(host);
}

}  // namespace host
