// Messages of a board: numbering, index records, body files and counts.
//
// A message n of a board is record n of the board's INDEX.DAT and the body
// file named by the board's directory prefix followed by n ("BOARD0\12").
//
// One rule gives every writer its number (a station's "W", the console's,
// the maintenance upload): above FILENO.DAT and above the last record of
// the index, and past every number whose body file is already there. Such a
// body belongs to no message of the index (one a renumbering left behind, or
// one of an index cut short): it is kept as it is and its number is marked
// as a removed record, so the index has no hole (the renumbering, which
// drops that record, keeps the body as "n.KPT"). A writer makes, in this
// order, the " retry" record, the body (created only if no file of that name
// exists, so an existing body is never truncated) with its header line, and
// then FILENO.DAT: a kill between any two of them leaves a state the
// start-up repair (repairMessageNumbering) finishes, and a write that fails
// (a full disk) takes back all it made before the error goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_records.h"
#include "common/station_files.h"
#include "common/text_file.h"

namespace station {

struct NewMessage {
    std::string title;
    std::string state = "  ";  // two blanks: board message; "PN": personal mail
    std::string to = "ALL";    // the addressee, or "ALL"
    std::string callsign;      // the writer
};

// What fromCall holds in a record that stands for no message (a number
// skipped by a writer, a record lost to a crash): the mark of a removed
// record, which the renumbering drops.
inline constexpr const char* kRemovedMark = "******";
// How far FILENO.DAT may be ahead of the last record for a writer to take a
// number above it; beyond that the counter is damage for the start-up repair
// (every number in between would be a record to write).
inline constexpr long kMaxNumberGap = 1000;

struct NumberChoice {
    long number = 0;                // the new message's number
    std::vector<long> strayBodies;  // numbers passed over: their bodies were there
};
// The number rule: the first number above `counter` and `records` whose
// body is not there (`bodyThere` asks for one number). Records between the
// last one and the new number are to be made as removed records. Nothing
// when the counter is more than kMaxNumberGap beyond the records.
std::optional<NumberChoice> chooseMessageNumber(long counter, long records,
                                                const std::function<bool(long)>& bodyThere);

// The record that stands for no message at `number`, made at `at`: fromCall
// kRemovedMark, killed at the console (" *", so it is never listed, read or
// counted), the size of the body kept there (0 when there is none).
IndexRecord removedRecord(long number, const StationTime& at, std::uint64_t bodyBytes);

// The first line of a message body: the first character of the state
// (nothing for a public message, whose line so begins with a blank), the
// addressee as given, the date, the time with seconds, the writer's first
// six bytes and the title, separated by blanks:
//   " ALL 2026-12-20 15:30:22 JA1AAA Title"
std::string bodyHeaderLine(const NewMessage& message, const StationTime& at);

// A message whose number, index record and body file exist, the body holding
// its header line (on the disk); the body's lines follow, then finishMessage.
struct StartedMessage {
    IndexRecord record;
    TextWriter body;
    std::vector<long> strayBodies;  // bodies passed over, kept: for the sysop to hear of
    // The board before the message, for withdrawMessage.
    long recordsBefore = 0, counterBefore = 0;
    bool bodyMade = false;  // the body file is this message's own
    // The line for the sysop about the bodies passed over (none when there
    // were none), which every writer prints once.
    std::vector<std::string> told(std::string_view boardDirectory) const;
};

// The number rule, the removed records it asks for, the " retry" record
// (date and time from the clock), the body with its header line, then
// FILENO.DAT, at one reading of the clock. A failure on the way (a full
// disk) takes back what was made and is the StationError.
StartedMessage startMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message);

// Takes back a started message that could not be written whole: its body
// removed, the index cut back and FILENO.DAT put back as they were before
// it, so no record is left without its body. Only right after startMessage,
// with nothing else written to the board in between. Failures on the way
// are left to the start-up repair.
void withdrawMessage(const StationFiles& files, std::string_view boardDirectory,
                     StartedMessage& message) noexcept;

// After the body is written: the record's size becomes `bodySize` bytes, and
// an abandoned entry is marked killed ("K" as the second state character,
// the first kept). Returns the size text as stored.
std::string finishMessage(const StationFiles& files, std::string_view boardDirectory,
                          int messageNumber, bool abandoned, std::uint64_t bodySize);

// --- the start-up repair -------------------------------------------------------

// What the repair decides on, for one board: the counter, the index's
// records, and the records and bodies a cut-off writer (or a power cut) may
// have left unfinished. Bodies are looked up only where a decision needs one.
struct BoardSurvey {
    enum class Body { Missing, Empty, There };
    enum class Kind {
        Lost,         // all zero bytes, or the short last record: no record at all
        RetryLive,    // " retry", not killed
        RetryKilled,  // " retry", killed ("K" or "*")
    };
    struct Record {
        long number = 0;
        Kind kind = Kind::Lost;
        Body body = Body::Missing;
    };
    long counter = 0;
    long records = 0;
    std::vector<Record> unfinished;  // in order of number
    // With the counter ahead of the records: the numbers in between (at most
    // kMaxNumberGap above the records) whose bodies are there, in order.
    std::vector<long> bodiesAhead;
};

struct RepairPlan {
    long counter = 0;                // FILENO.DAT's number afterwards
    std::vector<long> removed;       // records to make as removed records
    std::vector<long> headerBodies;  // live " retry" records given their header line
    bool operator==(const RepairPlan&) const = default;
};
// The decisions, apart from the files: a lost record becomes a removed one
// (its number was taken; a body there is kept); a live " retry" message
// without a body, or with an empty one, gets its header line, the state a
// link lost right after the title leaves (a killed one gets nothing: no body
// is made up for a message nobody may read); a counter below the records is
// raised to them; one above them comes down to the last number in use, the
// bodies in between kept under removed records (bodies more than
// kMaxNumberGap above the records stay files of their own, which the
// exclusive create keeps safe). A healthy board plans nothing.
RepairPlan planNumberingRepair(const BoardSurvey& survey);

// What the start-up found of a write cut off by a crash or a kill -9 on one
// board, and mended.
struct NumberingRepair {
    long counterWas = 0, counterNow = 0;  // FILENO.DAT's number before and after
    std::vector<long> bodiesMade;         // live " retry" records given their header line
    std::vector<long> removed;            // records made as removed records
    std::vector<long> bodiesKept;         // ... of them, the ones whose body is there
    // One line for the sysop per kind of repair, in the order made.
    std::vector<std::string> told(std::string_view boardDirectory) const;
};
// planNumberingRepair carried out on the board's files. A board never
// written to (neither INDEX.DAT nor FILENO.DAT) is left without files.
NumberingRepair repairMessageNumbering(const StationFiles& files, std::string_view boardDirectory);

// "BBS\\BD1\\4, 5, 9-12": the bodies of `numbers` (in order), runs joined.
std::string bodyNumbersText(std::string_view boardDirectory, const std::vector<long>& numbers);

// The DOS name of a message's body file.
std::string bodyFileName(std::string_view boardDirectory, int messageNumber);
// The body for reading line by line; a missing body is a StationError.
TextReader openBodyForReading(const StationFiles& files, std::string_view boardDirectory,
                              int messageNumber);
// The body made afresh for writing; nothing when a file of that name is
// already there (it is never replaced).
std::optional<TextWriter> createBodyFile(const StationFiles& files, std::string_view boardDirectory,
                                         int messageNumber);
// Deletes the body; one already gone is no error.
void deleteBodyFile(const StationFiles& files, std::string_view boardDirectory, int messageNumber);

// The number written after a command's first character ("R12" -> 12; "R"
// -> 0), by the decimal reading rule.
int takeMessageNumber(std::string_view commandLine);

// The station's own messages on the board that are not killed: "*"-killed
// ones never count, "K"-killed ones only in the sysop's console session.
// (The caller answers with configuration message 95 or 96.)
int countOwnMessages(const StationFiles& files, std::string_view boardDirectory,
                     std::string_view callsign, bool isConsoleSession);

struct MessageCounts {
    long messageCount = 0;
    long mailBoardMessageCount = 0;  // the part on the board numbered mailBoardNumber
    bool operator==(const MessageCounts&) const = default;
};
// The live public messages on all boards that concern the station: to
// "ALL", to the station (first six bytes of toCall) or from it. Board 0 is
// left out for a station of special-user class 1.
MessageCounts countMessagesForUser(const StationFiles& files, std::string_view callsign,
                                   int specialUserClass);

}  // namespace station
