/*
 * Sends message bodies to the caller and records in the board index that they were read. The read
 * command works through a comma-separated list of numbers, checking the session once and then each
 * record for existence, state and ownership. A listing calls in with a record it already holds and
 * gets back whether to go on with the board. Both paths share the body opening and the counting,
 * which patches the stored record in place. A link lost while a body is being sent throws
 * SessionEnding, so the reading is then not counted.
 */
#include "host/commands/reading.h"

#include <optional>

#include "common/message_store.h"
#include "common/station_files.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

// Where the read count and the read state lie in an INDEX.DAT record.
constexpr std::size_t kStateOffset = 76, kStateWidth = 2;
constexpr std::size_t kReadCountOffset = 108, kReadCountWidth = 3;
constexpr long kLongBody = 3000;  // bytes; longer bodies are not read out from a listing
constexpr int kConsolePageLines = 20;

bool isOwn(const Host& host, std::string_view field) {
    return station::leftField(field, 6) == callsignField(host);
}

bool onLimitedBoard(const Host& host) {
    return host.session.boardNumberText == host.config.limitedBoard;
}

// Writes below one in ten logins (the login count includes this one).
bool writesTooFew(const Host& host) {
    // 2 writes in 25 logins give 0.08 and are too few; 1 in 10 gives exactly the limit and is
    // enough. A login count below 1 is taken as 1, which avoids a division by zero.
    const double writes = static_cast<double>(station::readDecimal(host.session.writeCountText));
    const long logins = station::readDecimal(host.session.loginCountText);
    return writes / static_cast<double>(logins < 1 ? 1 : logins) < 0.1;
}

// The limited board's hour window "SS/EE"; an end above 23 runs past midnight.
bool inClosedHours(Host& host) {
    const std::string& hours = host.config.limitedBoardHours;
    if (hours.size() < 3 || hours[2] != '/') return false;
    const long start = station::readDecimal(hours.substr(0, 2));
    const long end = station::readDecimal(hours.substr(3, 2));
    // A window of six hours or more is ignored as a whole, so the board stays open.
    if (end - start >= 6) return false;
    long hour = station::readDecimal(host.platform.timeText().substr(0, 2));
    // With "22/26", one o'clock becomes hour 25 and falls inside, while two o'clock becomes 26 and
    // is outside, because the end hour is excluded. Only hours before 10 are shifted, so the
    // evening hours keep their own value.
    if (end > 23 && hour < 10) hour += 24;
    return start <= hour && hour < end;
}

// The refusal of the read command that applies to this session, if any.
bool refuseReading(Host& host) {
    if (host.isConsoleSession) return false;
    const Session& s = host.session;
    const char fourth = s.callsign.size() > 3 ? s.callsign[3] : ' ';
    if (host.config.fourthLetterRule == 1 && s.specialUserClass == 0 &&
        (fourth == 'Y' || fourth == 'Z')) {
        sendLine(host, ">");
        sendMessage(host, 199);
        return true;
    }
    if (s.specialUserClass == 3) {
        sendMessage(host, 207);
        return true;
    }
    if (onLimitedBoard(host) && host.config.limitedBoardCountRule == 1 && writesTooFew(host)) {
        sendLine(host, ">");
        sendMessage(host, 127);
        return true;
    }
    if (onLimitedBoard(host) && inClosedHours(host)) {
        sendLine(host, ">");
        sendMessage(host, 126);
        return true;
    }
    return false;
}

// One more reading of record `number`, and for its addressee the read state.
void countReading(Host& host, station::BoardIndex& index, int number, bool markRead) {
    // The bytes are read afresh instead of being built from a record the caller holds, so a change
    // made to the record since then is not overwritten with old values.
    station::RecordBytes bytes = index.raw().read(number);
    const station::IndexRecord record = station::IndexRecord::decode(bytes);
    bool changed = false;
    // Only personal mail has a read state: a public message to the station
    // stays public.
    if (markRead && record.messageState[0] == 'P' && isOwn(host, record.toCall)) {
        station::putField(bytes, kStateOffset, kStateWidth, "PY");
        changed = true;
    }
    // Only messages to "ALL" and the addressee's own readings count. When a sender or the sysop
    // reads someone else's mail, the number stays the same and nothing is written.
    if (station::trimLeftBlanks(record.toCall).starts_with("ALL") || isOwn(host, record.toCall)) {
        // A count of 7 becomes 8, right-justified in the three bytes from offset 108.
        station::putField(bytes, kReadCountOffset, kReadCountWidth,
                          station::decimalField(record.readCount + 1, kReadCountWidth),
                          station::Justify::Right);
        changed = true;
    }
    if (changed) index.raw().write(number, bytes);
}

// The body of a message. A body that cannot be opened is the run-time
// error, like every data file the station needs.
station::TextReader openBody(Host& host, int number) {
    return station::openBodyForReading(stationFiles(host), host.currentBoardDirectory, number);
}

// The sysop at the console reads a long body a screen at a time.
void consolePause(Host& host) {
    auto& con = host.platform.console();
    con.setColour(3, 0);
    con.print("              *** [NEXT To Please Return KEY] *** ");
    readInputLine(host);
    sendLine(host, "");
    con.setColour(7, 0);
}

// Sends the body: routing lines ("R:") at its top are left out.
void sendBody(Host& host, station::TextReader& body) {
    const bool pausing = host.config.consolePaging != 0 && host.isConsoleSession;
    // Starting at 6 makes the first screen shorter: the pause comes after 14 body lines. Later
    // pauses come after 19 lines, since the count restarts at 1. Routing lines that are left out
    // do not count.
    int consoleLines = 6;
    bool leadingRouting = true;
    while (true) {
        checkCarrier(host);
        if (host.carrierLost) throw SessionEnding{};
        std::optional<std::string> line = body.readLine();
        if (!line) break;
        // The flag falls at the first line that is not routing, so an "R:" further down is sent as
        // part of the text.
        if (leadingRouting && line->starts_with("R:")) continue;
        leadingRouting = false;
        sendTextLine(host, *line);
        if (pausing && ++consoleLines == kConsolePageLines) {
            consoleLines = 1;
            consolePause(host);
        }
    }
}

// What reading message `number` ends with.
void sendReadEnd(Host& host, long number) {
    sendLine(host, "   ");
    sendMessage(host, 103, station::plainNumber(number));
}

enum class Outcome { Next, Stop };

// One number of the read command's list.
Outcome readOne(Host& host, long number) {
    const station::StationFiles files = stationFiles(host);
    sendLine(host, "");
    station::BoardIndex index = station::openBoardIndex(files, host.currentBoardDirectory);
    // Numbers the counter or the index do not hold name no message.
    const long held = std::min<long>(station::readBoardCounter(files, host.currentBoardDirectory),
                                     index.recordCount());
    if (number > held) {
        index.close();
        sendMessage(host, 155);
        sendReadEnd(host, number);
        return Outcome::Next;
    }
    const int n = static_cast<int>(number);
    const station::IndexRecord record = index.read(n);
    const char mark = record.stateMark();
    // '*' hides a message from everyone, 'K' from all but the console.
    bool readable = mark != '*' && (mark != 'K' || host.isConsoleSession);
    if (readable && !record.messageState.empty() && record.messageState[0] == 'P') {
        // Personal mail opens for its addressee, its sender, the sysop's callsign and special-user
        // class 2.
        readable = isOwn(host, record.toCall) ||
                   callsignField(host) == station::leftField(host.config.sysopCallsign, 6) ||
                   host.session.specialUserClass == 2 || isOwn(host, record.fromCall);
    }
    if (!readable) {
        index.close();
        sendMessage(host, 154);
        // Stop drops the rest of the list: in "R5,6,7" with 6 unreadable, 7 is not tried. A number
        // beyond the board's last one returns Next instead, and the list goes on.
        return Outcome::Stop;
    }
    // The body is opened before the mail is marked as read, so mail whose body cannot be opened
    // stays unread.
    std::optional<station::TextReader> body = openBody(host, n);
    const bool personal = record.messageState[0] == 'P';
    if (personal && isOwn(host, record.toCall)) {
        station::RecordBytes bytes = index.raw().read(n);
        station::putField(bytes, kStateOffset, kStateWidth, "PY");
        index.raw().write(n, bytes);
    }
    // The index is not held open while the body goes out, which can take long on a slow link or at
    // a console pause. It is opened again for the count.
    index.close();

    addSessionTag(host.session, "R");
    sendBody(host, *body);
    body->close();
    index = station::openBoardIndex(files, host.currentBoardDirectory);
    // The read state was already written above, before the sending, so only the count is left to
    // do.
    countReading(host, index, n, false);
    index.close();
    sendReadEnd(host, number);
    return Outcome::Next;
}

}  // namespace

std::string callsignField(const Host& host) {
    return station::leftField(host.session.callsign, 6);
}

void readCommand(Host& host) {
    if (refuseReading(host)) {
        showPrompt(host);
        return;
    }
    const std::string& line = host.currentLine;
    // Drops the command letters: "RH12,15" leaves "12,15", which the loop splits into "12," and
    // "15". The min keeps substr in range for an empty line.
    std::string rest =
        line.substr(std::min<std::size_t>(line.size(), line.starts_with("RH") ? 2 : 1));
    while (true) {
        std::string numberText;
        const std::size_t comma = rest.find(',');
        bool more = comma != std::string::npos;
        if (more) {
            numberText = rest.substr(0, comma + 1);
            rest.erase(0, comma + 1);
        } else {
            numberText = std::move(rest);
            rest.clear();
        }
        const long number = station::readDecimal(numberText);
        // A number below 1 ends the whole list, including any numbers after it.
        if (number < 1) {
            sendMessage(host, 210);
            break;
        }
        if (readOne(host, number) == Outcome::Stop) break;
        if (!more) break;
    }
    showPrompt(host);
}

// The early returns skip a single message: they send their notice and return GoOn without raising
// messagesRead, so only bodies really sent lead up to the question.
AfterReadOut readFromListing(Host& host, station::BoardIndex& index, int number,
                             const station::IndexRecord& record, int& messagesRead) {
    if (onLimitedBoard(host) && host.config.limitedBoardCountRule == 1 && !host.isConsoleSession &&
        writesTooFew(host)) {
        sendMessage(host, 127);
        return AfterReadOut::GoOn;
    }
    // A body of exactly 3000 bytes is still read out.
    if (station::readDecimal(record.sizeText) > kLongBody) {
        sendMessage(host, 125);
        return AfterReadOut::GoOn;
    }
    if (host.session.currentBoard == host.config.mailBoardNumberValue &&
        !isOwn(host, record.toCall)) {
        sendMessage(host, 216);
        return AfterReadOut::GoOn;
    }
    std::optional<station::TextReader> body = openBody(host, number);
    bool headerLine = true;
    while (std::optional<std::string> line = body->readLine()) {
        checkCarrier(host);
        if (host.carrierLost) throw SessionEnding{};
        // The first line of the body is replaced by ">", since the listing has just shown the
        // header.
        sendTextLine(host, headerLine ? std::string(">") : *line);
        headerLine = false;
    }
    body->close();
    sendLine(host, "   ");
    // Here state and count are written together after the body, so a link lost on the way leaves
    // the mail unread.
    countReading(host, index, number, true);

    // The test is for exactly 3, so the question comes once per listing; from the fourth body on,
    // the reading runs without asking.
    if (++messagesRead == 3) {
        sendMessage(host, 105);
        readInputLine(host);
        if (host.carrierLost) throw SessionEnding{};
        // An empty answer gives a NUL, which is not a no, so the board goes on.
        const char answer = host.currentLine.empty() ? '\0' : host.currentLine[0];
        if (answer == 'N' || answer == 'n') return AfterReadOut::StopBoard;
        sendLine(host, " ");
    }
    return AfterReadOut::GoOn;
}

}  // namespace host
