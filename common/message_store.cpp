/*
 * Makes, withdraws, finishes, counts and repairs the messages of a board, where a message is an
 * index record, a body file of the same number and a place under the board's counter. startMessage
 * picks a number, writes record, body and counter in that order and hands back a StartedMessage.
 * finishMessage later puts the body's size into the record, while withdrawMessage takes the start
 * back, using the two counts that StartedMessage remembers. If a run stops between those steps,
 * repairMessageNumbering surveys the board, plans from the survey alone and then writes, so that
 * index and counter agree again.
 */
#include "common/message_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "common/board_count_summary.h"
#include "common/errors.h"
#include "common/text.h"

namespace station {
namespace {

constexpr std::size_t kCallsignWidth = 6;

// A callsign as the six-byte fields of the records hold it.
std::string callsignField(std::string_view callsign) {
    // Comparisons with a record's fromCall need this padded or cut form; the callsign as typed
    // would miss shorter names.
    return leftField(callsign, kCallsignWidth);
}

// The board's messages are 1..lastFileNumber, but records the index does
// not hold are zero bytes that no count takes, so a damaged counter with a
// huge number costs no more than the index itself.
int lastRecordToCount(const StationFiles& files, std::string_view boardDirectory,
                      const BoardIndex& index) {
    // The lower number wins either way: counter 99999999 over 12 records counts up to 12, and
    // counter 10 over 12 records leaves 11 and 12 out.
    return std::min(readBoardCounter(files, boardDirectory), index.recordCount());
}

std::string bodyPath(const StationFiles& files, std::string_view boardDirectory, long number) {
    return files.path(bodyFileName(boardDirectory, static_cast<int>(number)));
}

void writeCounter(const StationFiles& files, std::string_view boardDirectory, long number) {
    // The last number is kept in record 1. Callers put the index right before they call this, so
    // the counter changes last.
    BoardCounter counter = openBoardCounter(files, boardDirectory);
    counter.write(1, FileNumberRecord{number});
    counter.close();
}

// The removed records from the record after `from` up to before `to`.
void writeRemovedRecords(const StationFiles& files, std::string_view boardDirectory,
                         BoardIndex& index, long from, long to, const StationTime& at) {
    // Both ends stay untouched: from 5 to 9 writes records 6, 7 and 8.
    for (long k = from + 1; k < to; ++k)
        index.write(static_cast<int>(k),
                    removedRecord(k, at, fileLength(bodyPath(files, boardDirectory, k))));
}

}  // namespace

std::optional<NumberChoice> chooseMessageNumber(long counter, long records,
                                                const std::function<bool(long)>& bodyThere) {
    // Only a counter too far ahead is refused, because every number in the gap would need a
    // removed record. A counter behind the index passes, however far behind it is.
    if (counter > records && counter - records > kMaxNumberGap) return std::nullopt;
    NumberChoice choice;
    // With counter 7 and 5 records the first candidate is 8; if a body 8 is there, it is noted as
    // stray and the choice becomes 9. An empty board gives 1, and the 0 keeps negative counts from
    // giving less.
    choice.number = std::max({counter, records, 0L}) + 1;
    // Each number passed over is a file that is there: the loop ends.
    while (bodyThere(choice.number)) choice.strayBodies.push_back(choice.number++);
    return choice;
}

// Builds the record that fills a number without a message. The size of a body that happens to be
// there is still recorded, cut to what a long can hold.
IndexRecord removedRecord(long number, const StationTime& at, std::uint64_t bodyBytes) {
    IndexRecord record;
    record.fileNumber = number;
    record.postDate = at.date;
    record.postTime = hourMinute(at.time);
    record.fromCall = kRemovedMark;
    record.title.clear();
    record.messageState = " *";
    record.toCall.clear();
    record.setSize(
        static_cast<long>(std::min<std::uint64_t>(bodyBytes, std::numeric_limits<long>::max())));
    // The round trip through the encoded form gives the fields the widths they have in the file.
    return IndexRecord::decode(record.encode());
}

std::string bodyHeaderLine(const NewMessage& message, const StationTime& at) {
    std::string line;
    // A state that is empty or starts with a blank adds nothing, so the line then begins with the
    // separating blank. State "PN" to JA1ABC begins "P JA1ABC ".
    if (!message.state.empty() && message.state[0] != ' ') line += message.state[0];
    line += ' ';
    line += message.to;
    line += ' ';
    line += at.date;
    line += ' ';
    line += at.time;
    line += ' ';
    // Only the sender is cut to six characters; the addressee and the title go in as given.
    line += message.callsign.substr(0, kCallsignWidth);
    line += ' ';
    line += message.title;
    return line;
}

// Reserves a number and leaves the body open for the caller to add text to. Either record, body
// and counter are all written, or the error is thrown again after withdrawMessage has tried to
// undo them.
StartedMessage startMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message) {
    const StationTime now = files.now();
    const std::string board(boardDirectory);
    BoardIndex index = openBoardIndex(files, board);
    // Both counts are taken before anything is written, as withdrawMessage goes back to exactly
    // these values.
    StartedMessage started{{}, {}, {}, index.recordCount(), readBoardCounter(files, board)};
    const std::optional<NumberChoice> choice =
        chooseMessageNumber(started.counterBefore, started.recordsBefore,
                            [&](long n) { return fileExists(bodyPath(files, board, n)); });
    // Nothing has been written at this point, so this error needs no withdrawal.
    if (!choice)
        throw StationError(board + kCounterFile, "holds " + plainNumber(started.counterBefore) +
                                                     ", more than " + plainNumber(kMaxNumberGap) +
                                                     " beyond the last message (" +
                                                     plainNumber(started.recordsBefore) +
                                                     "); the start-up repair mends it");
    started.strayBodies = choice->strayBodies;
    const long number = choice->number;

    // The size is not set here: finishMessage fills it in once the body's length is known.
    IndexRecord record;
    record.fileNumber = number;
    record.postDate = now.date;
    record.postTime = hourMinute(now.time);
    record.fromCall = message.callsign;
    record.title = message.title;
    record.messageState = message.state;
    record.toCall = message.to;
    // Stored as encoded, so the caller sees the fields exactly as the file has them.
    started.record = IndexRecord::decode(record.encode());

    try {
        // The index may not skip numbers: with 5 records and number 9, records 6 to 8 are marked
        // removed before the message is written as 9.
        writeRemovedRecords(files, board, index, started.recordsBefore, number, now);
        // The record goes in before the body and the counter. A stop after this line leaves the
        // counter behind the index, which the repair can see and mend.
        index.write(static_cast<int>(number), started.record);
        std::optional<TextWriter> body = createBodyFile(files, board, static_cast<int>(number));
        // Nobody else writes the board (the station lock): a body that
        // appears after the look-up is damage, not a message to write over.
        if (!body)
            throw StationError(bodyFileName(board, static_cast<int>(number)),
                               "appeared while the message was being made");
        // Set only after this call has made the file. If createBodyFile found one already there,
        // the flag is still false and withdrawMessage leaves that file alone.
        started.bodyMade = true;
        started.body = std::move(*body);
        started.body.writeLine(bodyHeaderLine(message, now));
        // The header line is passed on before the counter takes in the new number.
        started.body.flush();
        writeCounter(files, board, number);
    } catch (const StationError&) {
        // withdrawMessage is noexcept, so the error thrown again is the one that stopped the
        // start.
        withdrawMessage(files, board, started);
        throw;
    }
    return started;
}

// Gives lines to report, or none when no stray body was passed over.
std::vector<std::string> StartedMessage::told(std::string_view boardDirectory) const {
    if (strayBodies.empty()) return {};
    return {bodyNumbersText(boardDirectory, strayBodies) +
            ": a body of no message was there; kept, and the new message is " +
            plainNumber(record.fileNumber)};
}

void withdrawMessage(const StationFiles& files, std::string_view boardDirectory,
                     StartedMessage& message) noexcept {
    const std::string board(boardDirectory);
    const long number = message.record.fileNumber;
    // Each step on its own: what one leaves undone, the start-up repair
    // finishes (a body without its record is kept, a record without its
    // body is given its header line).
    message.body = TextWriter();  // closed; what it could not write no longer matters
    try {
        // Without the flag, a body found under this number is not ours to delete.
        if (message.bodyMade)
            removeFile(bodyPath(files, board, number),
                       bodyFileName(board, static_cast<int>(number)));
        message.bodyMade = false;
    } catch (const StationError&) {
    }
    try {
        BoardIndex index = openBoardIndex(files, board);
        // Cutting back to the old count drops the message's record together with the removed
        // records written in front of it.
        if (index.recordCount() > message.recordsBefore)
            index.raw().truncate(static_cast<int>(message.recordsBefore));
    } catch (const StationError&) {
    }
    try {
        // When the start failed before its counter write, the value still matches and nothing is
        // written.
        if (readBoardCounter(files, board) != message.counterBefore)
            writeCounter(files, board, message.counterBefore);
    } catch (const StationError&) {
    }
}

// Closes the life of a message begun by startMessage: the same record is read back, given its size
// and, if abandoned, the mark 'K', then rewritten in place. The size text returned is the one the
// record now holds.
std::string finishMessage(const StationFiles& files, std::string_view boardDirectory,
                          int messageNumber, bool abandoned, std::uint64_t bodySize) {
    BoardIndex index = openBoardIndex(files, boardDirectory);
    IndexRecord record = index.read(messageNumber);
    if (abandoned) record.setStateMark('K');
    record.setSize(
        static_cast<long>(std::min<std::uint64_t>(bodySize, std::numeric_limits<long>::max())));
    index.write(messageNumber, record);
    return record.sizeText;
}

namespace {

bool allZero(const RecordBytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// A file that stat() cannot reach for whatever reason counts as missing. Empty is kept apart from
// There because an empty body still lacks its header line.
BoardSurvey::Body bodyState(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return BoardSurvey::Body::Missing;
    return info.st_size == 0 ? BoardSurvey::Body::Empty : BoardSurvey::Body::There;
}

// The numbers above `records`, up to `last`, whose bodies the directory
// holds: one listing, for a counter found ahead of the index.
std::vector<long> bodiesBetween(const StationFiles& files, std::string_view boardDirectory,
                                long records, long last) {
    // A body's name is the board's prefix and digits: the directory and the
    // part of the name before the digits are those of body 1.
    const std::string one = bodyPath(files, boardDirectory, 1);
    // For "data/M1" the directory is "data/" and the stem "M". Without a slash, npos + 1 wraps to
    // 0, so the length still leaves off just the final "1".
    const std::size_t slash = one.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : one.substr(0, slash + 1);
    const std::string stem = upperAscii(
        one.substr(slash == std::string::npos ? 0 : slash + 1, one.size() - 1 - (slash + 1)));
    std::vector<long> numbers;
    // With the error code given, a directory that cannot be opened yields no entries instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // Case is ignored on both sides. Requiring a name longer than the stem also guarantees at
        // least one character for digits[0] below.
        if (name.size() <= stem.size() || upperAscii(name.substr(0, stem.size())) != stem) continue;
        const std::string digits = name.substr(stem.size());
        // Nine digits fit a 32-bit long, so stol cannot overflow. A name such as "012" is passed
        // over and not taken for number 12.
        if (digits.size() > 9 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long number = std::stol(digits);
        if (number > records && number <= last) numbers.push_back(number);
    }
    // Directory order is arbitrary, and planNumberingRepair takes the last element as the highest
    // number.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Gathers what the repair has to know and changes no record, body or counter itself. Only records
// that need a decision are listed; the others are passed over.
BoardSurvey surveyBoard(const StationFiles& files, std::string_view boardDirectory,
                        const BoardIndex& index) {
    BoardSurvey survey;
    survey.records = index.recordCount();
    survey.counter = readBoardCounter(files, boardDirectory);
    // A length that is no multiple of the record size means the last record was cut off in
    // writing, so it counts as lost even if some of its bytes are there.
    const bool shortLast =
        fileLength(files.path(std::string(boardDirectory) + kIndexFile)) % kRecordSize != 0;
    for (long n = 1; n <= survey.records; ++n) {
        const RecordBytes bytes = index.readBytes(static_cast<int>(n));
        BoardSurvey::Kind kind;
        if (allZero(bytes) || (n == survey.records && shortLast)) {
            kind = BoardSurvey::Kind::Lost;
        } else if (IndexRecordView(bytes).sizeText() == leftField(kSizeRetry, 7)) {
            // Here the size field still holds the retry text, so the message was not finished. The
            // mark tells whether it was killed or removed meanwhile, in which case its body no
            // longer matters.
            const char mark = IndexRecordView(bytes).stateMark();
            kind = mark == 'K' || mark == '*' ? BoardSurvey::Kind::RetryKilled
                                              : BoardSurvey::Kind::RetryLive;
        } else {
            continue;
        }
        survey.unfinished.push_back({n, kind, bodyState(bodyPath(files, boardDirectory, n))});
    }
    // The directory is listed only when the counter is ahead. The search stops kMaxNumberGap past
    // the index, so a wildly wrong counter cannot stretch the index without limit.
    if (survey.counter > survey.records)
        survey.bodiesAhead =
            bodiesBetween(files, boardDirectory, survey.records,
                          std::min(survey.counter, survey.records + kMaxNumberGap));
    return survey;
}

// The header line a cut-off write of `record` would have left.
std::string headerOf(const IndexRecord& record) {
    // The fields come back from the record filled with blanks, which the original header line did
    // not have, hence the trimming.
    NewMessage message;
    message.title = trimRightBlanks(record.title);
    message.state = record.messageState;
    // Public messages are to "ALL" as typed, mail to the six-byte field.
    message.to =
        record.messageState.starts_with('P') ? record.toCall : trimRightBlanks(record.toCall);
    message.callsign = trimRightBlanks(record.fromCall);
    // The record keeps hours and minutes only, so the seconds are written as zero: 10:04 becomes
    // 10:04:00.
    return bodyHeaderLine(message, {record.postDate, record.postTime + ":00"});
}

}  // namespace

// Decides from the survey alone and touches no file. Numbers enter `removed` in rising order: lost
// records inside the index first, then those beyond its end.
RepairPlan planNumberingRepair(const BoardSurvey& survey) {
    RepairPlan plan;
    plan.counter = survey.counter;
    for (const BoardSurvey::Record& record : survey.unfinished) {
        switch (record.kind) {
            case BoardSurvey::Kind::Lost:
                plan.removed.push_back(record.number);
                break;
            case BoardSurvey::Kind::RetryLive:
                // A body with any content is left as it stands, since it may hold text the sender
                // already wrote.
                if (record.body != BoardSurvey::Body::There)
                    plan.headerBodies.push_back(record.number);
                break;
            case BoardSurvey::Kind::RetryKilled:
                break;
        }
    }
    if (survey.counter < survey.records) {
        // The index wins over a counter that lags: 10 records with counter 8 give counter 10.
        plan.counter = survey.records;
    } else if (survey.counter > survey.records) {
        // With 8 records, counter 12 and bodies 9 and 11, records 9 to 11 are marked removed and
        // the counter becomes 11. That keeps new messages off those bodies' numbers. With no
        // bodies ahead, the counter goes back to 8.
        const long last = survey.bodiesAhead.empty() ? survey.records : survey.bodiesAhead.back();
        for (long n = survey.records + 1; n <= last; ++n) plan.removed.push_back(n);
        plan.counter = last;
    }
    return plan;
}

NumberingRepair repairMessageNumbering(const StationFiles& files, std::string_view boardDirectory) {
    NumberingRepair repair;
    // A board never written to has neither file, and opening would make them.
    const std::string board(boardDirectory);
    if (!fileExists(files.path(board + kIndexFile)) &&
        !fileExists(files.path(board + kCounterFile)))
        return repair;
    BoardIndex index = openBoardIndex(files, board);
    // The survey is complete before the first write, so the plan rests on one state of the board.
    const BoardSurvey survey = surveyBoard(files, board, index);
    const RepairPlan plan = planNumberingRepair(survey);
    repair.counterWas = survey.counter;
    repair.counterNow = plan.counter;
    repair.removed = plan.removed;

    const StationTime now = files.now();
    // Rising order lets the index grow without holes. Bodies under these numbers are noted and
    // measured but not deleted.
    for (long n : plan.removed) {
        const std::string body = bodyPath(files, board, n);
        if (fileExists(body)) repair.bodiesKept.push_back(n);
        index.write(static_cast<int>(n), removedRecord(n, now, fileLength(body)));
    }
    for (long n : plan.headerBodies) {
        const std::string line = headerOf(index.read(static_cast<int>(n)));
        const int number = static_cast<int>(n);
        // No writer comes back when the file exists; the plan lists only missing or empty bodies,
        // so appending then starts at the top.
        std::optional<TextWriter> body = createBodyFile(files, board, number);
        // An empty body is the one a kill left right after making it.
        if (!body)
            body.emplace(bodyPath(files, board, n), TextWriter::Mode::Append,
                         bodyFileName(board, number));
        body->writeLine(line);
        body->close();
        repair.bodiesMade.push_back(n);
    }
    index.close();
    // The counter comes last. Stopped just before it, with records grown from 8 to 11 and counter
    // 12, the next run finds no bodies ahead and sets 11.
    if (plan.counter != survey.counter) writeCounter(files, board, plan.counter);
    return repair;
}

std::vector<std::string> NumberingRepair::told(std::string_view boardDirectory) const {
    const std::string board(boardDirectory);
    std::vector<std::string> lines;
    if (counterNow != counterWas) {
        // When the counter lands on a record just marked removed, calling it the last message
        // would be untrue, so the wording changes.
        const bool lastRemoved = !removed.empty() && removed.back() == counterNow;
        lines.push_back(board + kCounterFile + ": " + plainNumber(counterWas) +
                        (counterNow < counterWas ? " brought back to " : " raised to ") +
                        plainNumber(counterNow) +
                        (lastRemoved ? ", the last number in use" : ", the last message"));
    }
    if (!removed.empty())
        lines.push_back(board + kIndexFile + ": records " + bodyNumbersText("", removed) +
                        " held no message; marked removed");
    if (!bodiesKept.empty())
        lines.push_back(bodyNumbersText(board, bodiesKept) +
                        ": no message of the index; kept as it is");
    // Each body made gets a line of its own, while the numbers above are drawn together into runs.
    for (long n : bodiesMade)
        lines.push_back(bodyFileName(board, static_cast<int>(n)) +
                        ": a message cut off before its body; given its header line");
    return lines;
}

// Writes the numbers after one leading prefix, with runs drawn together: 3, 4, 6, 7, 8, 10 become
// "3, 4, 6-8, 10". The numbers must be in rising order for runs to be found; an empty list gives
// the prefix alone.
std::string bodyNumbersText(std::string_view boardDirectory, const std::vector<long>& numbers) {
    std::string text(boardDirectory);
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (i > 0) text += ", ";
        text += plainNumber(numbers[i]);
        // A run of two is written with a comma, a longer one with a dash.
        if (j > i) text += (j == i + 1 ? ", " : "-") + plainNumber(numbers[j]);
        i = j + 1;
    }
    return text;
}

// The prefix is joined to the number as it stands, so it must bring its own trailing separator.
std::string bodyFileName(std::string_view boardDirectory, int messageNumber) {
    return std::string(boardDirectory) + plainNumber(messageNumber);
}

TextReader openBodyForReading(const StationFiles& files, std::string_view boardDirectory,
                              int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    // The station's own name goes along with the path, so that an error can name the file as the
    // sysop knows it.
    return TextReader(files.path(name), name);
}

// An empty result means the file already exists. startMessage treats that as damage, the repair as
// an empty body to continue.
std::optional<TextWriter> createBodyFile(const StationFiles& files, std::string_view boardDirectory,
                                         int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    return TextWriter::createNew(files.path(name), name);
}

void deleteBodyFile(const StationFiles& files, std::string_view boardDirectory, int messageNumber) {
    std::string name = bodyFileName(boardDirectory, messageNumber);
    removeFile(files.path(name), name);
}

int takeMessageNumber(std::string_view commandLine) {
    // An empty line has no first character to skip, and substr(1) on it would throw.
    if (commandLine.empty()) return 0;
    // As large as a board's counter may be: a number past every board is
    // refused by the command, never taken for another message.
    return static_cast<int>(
        std::min<long>(readDecimal(commandLine.substr(1)), std::numeric_limits<int>::max()));
}

// Counts the messages a caller has sent on one board. Removed ones are left out for everybody,
// killed ones for all but a console session.
int countOwnMessages(const StationFiles& files, std::string_view boardDirectory,
                     std::string_view callsign, bool isConsoleSession) {
    BoardIndex index = openBoardIndex(files, boardDirectory);
    const std::string own = callsignField(callsign);
    int count = 0;
    for (int n = lastRecordToCount(files, boardDirectory, index); n >= 1; --n) {
        const RecordBytes bytes = index.readBytes(n);
        const IndexRecordView record(bytes);
        char mark = record.stateMark();
        if (mark == '*' || (mark == 'K' && !isConsoleSession)) continue;
        if (record.fromCall() == own) ++count;
    }
    return count;
}

MessageCounts countMessagesForUser(const StationFiles& files, std::string_view callsign,
                                   int specialUserClass) {
    const StationConfig& config = files.config();
    // Special user class 1 skips board 0. If that is also the mail board, its count stays out of
    // both totals.
    const int firstBoard = specialUserClass == 1 ? 1 : 0;
    // Three boards give 0 to 2; a count of zero gives -1 and the loop does not run.
    const int lastBoard = std::min(config.boardCountValue(), kBoardSlots) - 1;
    const std::string own = callsignField(callsign);
    MessageCounts counts;
    for (int board = firstBoard; board <= lastBoard; ++board) {
        const long count = countConcerning(files, config.boardDirectory(board), own);
        counts.messageCount += count;
        // Mail is counted in the overall total too, so the second figure is a part of the first.
        if (board == config.mailBoardNumberValue) counts.mailBoardMessageCount += count;
    }
    return counts;
}

}  // namespace station
