// Messages of a board: numbering, index records, body files and counts.
//
// A message n of a board is record n of the board's INDEX.DAT and the body
// file named by the board's directory prefix followed by n ("BOARD0\12").
// Numbers come from FILENO.DAT, which the new number is written back to
// before the index record is made, so two messages never share a number.
#pragma once

#include <cstdint>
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

// Takes the board's next message number and writes its index record (size
// " retry", read count 0, date and time from the clock). Returns the record
// as written; its fileNumber is the new message number.
IndexRecord allocateMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message);
// The first line of a message body: the first character of the state
// (nothing for a public message, whose line so begins with a blank), the
// addressee as given, the date, the time with seconds, the writer's first
// six bytes and the title, separated by blanks:
//   " ALL 2026-12-20 15:30:22 JA1AAA Title"
std::string bodyHeaderLine(const NewMessage& message, const StationTime& at);

// A message whose number, index record and body file exist, the body holding
// its header line; the body's lines follow, then finishMessage.
struct StartedMessage {
    IndexRecord record;
    TextWriter body;
};

// allocateMessage, createBodyFile and the header line, at one reading of the
// clock. A station's "W" and the maintenance upload both post through here.
StartedMessage startMessage(const StationFiles& files, std::string_view boardDirectory,
                            const NewMessage& message);

// After the body is written: the record's size becomes `bodySize` bytes, and
// an abandoned entry is marked killed ("K" as the second state character,
// the first kept). Returns the size text as stored.
std::string finishMessage(const StationFiles& files, std::string_view boardDirectory,
                          int messageNumber, bool abandoned, std::uint64_t bodySize);

// What the start-up found of a write cut off by a crash or a kill -9 on one
// board, and mended.
struct NumberingRepair {
    long counterWas = 0, counterNow = 0;  // FILENO.DAT's number before and after
    std::vector<int> bodiesMade;          // " retry" records that had no body
};
// A number is taken (FILENO.DAT) before its record is made, and the record
// before its body: a kill between them leaves a counter ahead of the index,
// whose next message would leave a record of zero bytes behind it, or a
// record whose every reading fails. The counter is brought back to the last
// record, and a " retry" record without a body gets the body that a write
// cut off right after its title leaves (the header line alone, its time at
// the record's minute), so it reads, lists and kills as such a message does.
NumberingRepair repairMessageNumbering(const StationFiles& files, std::string_view boardDirectory);

// The DOS name of a message's body file.
std::string bodyFileName(std::string_view boardDirectory, int messageNumber);
// The body for reading line by line; a missing body is a StationError.
TextReader openBodyForReading(const StationFiles& files, std::string_view boardDirectory,
                              int messageNumber);
// The body for writing, replacing any file of that name.
TextWriter createBodyFile(const StationFiles& files, std::string_view boardDirectory,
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
