/*
 * Gives out message numbers on a board, writes the index records and body files that belong to
 * them, repairs what a stop in between leaves, and counts messages per callsign. A new message
 * goes through the counter, then the index, then the body; finishMessage later sets its size, and
 * its mark if it was abandoned. That order matters, since repairMessageNumbering relies on it to
 * tell which piece is absent. The state is in the board's files: the functions open the counter
 * and index anew and keep nothing between calls.
 */
#include "common/message_store.h"

#include <algorithm>
#include <limits>

#include "common/board_count_summary.h"
#include "common/text.h"

namespace station {
namespace {

constexpr std::size_t kCallsignWidth = 6;

// A callsign as the six-byte fields of the records hold it.
std::string callsignField(std::string_view callsign) {
    return leftField(callsign, kCallsignWidth);
}

// The board's messages are 1..lastFileNumber, but records the index does
// not hold are zero bytes that no count takes, so a damaged counter with a
// huge number costs no more than the index itself.
int lastRecordToCount(const StationFiles& files, std::string_view boardDirectory,
                      const BoardIndex& index) {
    // A counter of 2000000 over an index of 40 records gives 40.
    return std::min(readBoardCounter(files, boardDirectory), index.recordCount());
}

// The counter is written and closed before the index is touched. A stop in between leaves a number
// without a record, which the repair can take back; the other way round, the next message would
// get the same number and overwrite the record.
IndexRecord allocateMessageAt(const StationFiles& files, std::string_view boardDirectory,
                              const NewMessage& message, const StationTime& now) {
    BoardCounter counter = openBoardCounter(files, boardDirectory);
    FileNumberRecord number = counter.read(1);
    number.lastFileNumber += 1;
    counter.write(1, number);
    counter.close();

    IndexRecord record;
    record.fileNumber = number.lastFileNumber;
    record.postDate = now.date;
    record.postTime = hourMinute(now.time);
    record.fromCall = message.callsign;
    record.title = message.title;
    record.messageState = message.state;
    record.toCall = message.to;
    // Stored as encoded, so the caller sees the fields exactly as the file has them.
    record = IndexRecord::decode(record.encode());
    BoardIndex index = openBoardIndex(files, boardDirectory);
    index.write(static_cast<int>(record.fileNumber), record);
    return record;
}

}  // namespace

IndexRecord allocateMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message) {
    return allocateMessageAt(files, boardDirectory, message, files.now());
}

// State "P", to "ALL" and title "HELLO" give "P ALL 2026-12-20 10:04:33 JA1ABC HELLO". With an
// empty or blank state the line starts with the separating blank, so the addressee still comes
// after a blank.
std::string bodyHeaderLine(const NewMessage& message, const StationTime& at) {
    std::string line;
    if (!message.state.empty() && message.state[0] != ' ') line += message.state[0];
    line += ' ';
    line += message.to;
    line += ' ';
    line += at.date;
    line += ' ';
    line += at.time;
    line += ' ';
    line += message.callsign.substr(0, kCallsignWidth);
    line += ' ';
    line += message.title;
    return line;
}

StartedMessage startMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message) {
    // The clock is read once, so the index record and the body's first line agree even when the
    // minute changes between the two writes.
    const StationTime now = files.now();
    IndexRecord record = allocateMessageAt(files, boardDirectory, message, now);
    // If creating the body fails, the number and its index record stay taken. The header is built
    // from the message as given, not from the record's fixed-width fields.
    TextWriter body = createBodyFile(files, boardDirectory, static_cast<int>(record.fileNumber));
    body.writeLine(bodyHeaderLine(message, now));
    return StartedMessage{std::move(record), std::move(body)};
}

std::string finishMessage(const StationFiles& files, std::string_view boardDirectory,
                          int messageNumber, bool abandoned, std::uint64_t bodySize) {
    BoardIndex index = openBoardIndex(files, boardDirectory);
    IndexRecord record = index.read(messageNumber);
    // The size is stored for an abandoned message too; the mark 'K' is what keeps it out of
    // countOwnMessages for sessions away from the console.
    if (abandoned) record.setStateMark('K');
    // The limit matters where long has 32 bits: 3000000000 bytes are then stored as 2147483647
    // instead of wrapping to a negative size.
    record.setSize(
        static_cast<long>(std::min<std::uint64_t>(bodySize, std::numeric_limits<long>::max())));
    index.write(messageNumber, record);
    return record.sizeText;
}

NumberingRepair repairMessageNumbering(const StationFiles& files, std::string_view boardDirectory) {
    NumberingRepair repair;
    // A board never written to has neither file, and opening would make them.
    const std::string directory(boardDirectory);
    if (!fileExists(files.path(directory + kIndexFile)) &&
        !fileExists(files.path(directory + kCounterFile)))
        return repair;
    BoardIndex index = openBoardIndex(files, boardDirectory);
    const long records = index.recordCount();
    repair.counterWas = readBoardCounter(files, boardDirectory);
    repair.counterNow = repair.counterWas;
    // With a counter of 12 and 10 records the counter goes back to 10, so the next message gets
    // 11. A counter below the record count is left alone, and the records past it are not looked
    // at.
    if (repair.counterWas > records) {
        BoardCounter counter = openBoardCounter(files, boardDirectory);
        counter.write(1, FileNumberRecord{records});
        repair.counterNow = records;
    }
    for (int n = 1; n <= repair.counterNow; ++n) {
        const RecordBytes bytes = index.readBytes(n);
        if (IndexRecordView(bytes).sizeText() != leftField(kSizeRetry, 7)) continue;
        // An existing body is never rewritten, so a second run passes over the bodies made by the
        // first.
        if (fileExists(files.path(bodyFileName(boardDirectory, n)))) continue;
        const IndexRecord record = IndexRecord::decode(bytes);
        NewMessage message;
        message.title = trimRightBlanks(record.title);
        message.state = record.messageState;
        // Public messages are to "ALL" as typed, mail to the six-byte field.
        message.to =
            record.messageState.starts_with('P') ? record.toCall : trimRightBlanks(record.toCall);
        message.callsign = trimRightBlanks(record.fromCall);
        TextWriter body = createBodyFile(files, boardDirectory, n);
        // The index holds only hours and minutes, so a message posted at 10:04:33 gets 10:04:00 in
        // its remade header.
        body.writeLine(bodyHeaderLine(message, {record.postDate, record.postTime + ":00"}));
        body.close();
        repair.bodiesMade.push_back(n);
    }
    return repair;
}

std::string bodyFileName(std::string_view boardDirectory, int messageNumber) {
    // The number is appended directly, so the directory must end in its own separator:
    // "BBS\BOARD0\" and 12 give "BBS\BOARD0\12".
    return std::string(boardDirectory) + plainNumber(messageNumber);
}

TextReader openBodyForReading(const StationFiles& files, std::string_view boardDirectory,
                              int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    return TextReader(files.path(name), name);
}

TextWriter createBodyFile(const StationFiles& files, std::string_view boardDirectory,
                          int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    return TextWriter(files.path(name), TextWriter::Mode::Create, name);
}

void deleteBodyFile(const StationFiles& files, std::string_view boardDirectory, int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    removeFile(files.path(name), name);
}

// The first byte is the command letter and is skipped, so "R123" gives 123. An empty line returns
// early because substr(1) would throw on it.
int takeMessageNumber(std::string_view commandLine) {
    if (commandLine.empty()) return 0;
    // As large as a board's counter may be: a number past every board is
    // refused by the command, never taken for another message.
    return static_cast<int>(
        std::min<long>(readDecimal(commandLine.substr(1)), std::numeric_limits<int>::max()));
}

int countOwnMessages(const StationFiles& files, std::string_view boardDirectory,
                     std::string_view callsign, bool isConsoleSession) {
    BoardIndex index = openBoardIndex(files, boardDirectory);
    const std::string own = callsignField(callsign);
    int count = 0;
    for (int n = lastRecordToCount(files, boardDirectory, index); n >= 1; --n) {
        const RecordBytes bytes = index.readBytes(n);
        const IndexRecordView record(bytes);
        char mark = record.stateMark();
        // For a sender with one record each marked '*', 'K' and blank, the count is 2 at the
        // console and 1 elsewhere.
        if (mark == '*' || (mark == 'K' && !isConsoleSession)) continue;
        if (record.fromCall() == own) ++count;
    }
    return count;
}

MessageCounts countMessagesForUser(const StationFiles& files, std::string_view callsign,
                                   int specialUserClass) {
    const StationConfig& config = files.config();
    // Class 1 starts at board 1, so board 0 adds to neither count.
    const int firstBoard = specialUserClass == 1 ? 1 : 0;
    // A board count of 0 makes the last board -1, and the loop does not run. A count above
    // kBoardSlots is held to the slots there are.
    const int lastBoard = std::min(config.boardCountValue(), kBoardSlots) - 1;
    const std::string own = callsignField(callsign);
    MessageCounts counts;
    for (int board = firstBoard; board <= lastBoard; ++board) {
        const long count = countConcerning(files, config.boardDirectory(board), own);
        counts.messageCount += count;
        // Mail is counted in both figures, so the total already includes it.
        if (board == config.mailBoardNumberValue) counts.mailBoardMessageCount += count;
    }
    return counts;
}

}  // namespace station
