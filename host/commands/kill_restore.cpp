/*
 * Marks messages on the current board as killed and puts killed ones back. Both commands take a
 * message number from the current input line, read that record from the board index, check its
 * state mark, write the changed record back and end with the prompt. A caller's kill sets 'K' and
 * keeps the body, so it can be undone; a console kill sets '*' and deletes the body, which is
 * final. The index is closed before any reply is sent.
 */
#include "host/commands/kill_restore.h"

#include <algorithm>

#include "common/message_store.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr std::size_t kCallsignWidth = 6;

// Compares exactly six bytes, so blanks padding a stored field make no difference.
bool sameCallsign(std::string_view field, std::string_view callsign) {
    return station::leftField(field, kCallsignWidth) ==
           station::leftField(callsign, kCallsignWidth);
}

// A refusal: its message, the console's beep, the prompt.
void refuse(Host& host, int messageNumber) {
    sendMessage(host, messageNumber);
    host.platform.beep();
    showPrompt(host);
}

}  // namespace

void killCommand(Host& host) {
    Session& s = host.session;
    const int number = station::takeMessageNumber(host.currentLine);
    if (number == 0) {
        sendMessage(host, 153);
        showPrompt(host);
        return;
    }
    const station::StationFiles files = stationFiles(host);
    const std::string& board = host.currentBoardDirectory;
    const int last = station::readBoardCounter(files, board);
    station::BoardIndex index = station::openBoardIndex(files, board);
    // A number the index does not hold has no message to kill, whatever the
    // counter says.
    if (number > std::min(last, index.recordCount())) {
        index.close();
        refuse(host, 160);
        return;
    }
    station::IndexRecord record = index.read(number);
    const bool console = host.isConsoleSession;
    // A caller may kill only what they sent or received. The refusal has the same number as for a
    // missing message, so it does not reveal that the message exists.
    if (!console && !sameCallsign(record.fromCall, s.callsign) &&
        !sameCallsign(record.toCall, s.callsign)) {
        index.close();
        refuse(host, 160);
        return;
    }
    const char mark = record.stateMark();
    // '*' is final for everyone. A 'K' stops only callers: the console may still turn it into '*'.
    if (mark == '*' || (mark == 'K' && !console)) {
        index.close();
        refuse(host, 101);
        return;
    }
    record.setStateMark(console ? '*' : 'K');
    index.write(number, record);
    index.close();
    // The record already carries '*' here, so no index entry offers a body that is gone.
    if (console) station::deleteBodyFile(files, board, number);

    std::string line = message(host, 99, station::numberText(number));
    line += message(host, console ? 214 : 100);
    addSessionTag(s, "K");
    sendLine(host, line);
    showPrompt(host);
}

void restoreCommand(Host& host) {
    Session& s = host.session;
    const int number = station::takeMessageNumber(host.currentLine);
    if (number == 0) {
        sendMessage(host, 82);
        showPrompt(host);
        return;
    }
    const station::StationFiles files = stationFiles(host);
    station::BoardIndex index = station::openBoardIndex(files, host.currentBoardDirectory);
    station::IndexRecord record = index.read(number);
    // Only 'K' can be undone, because the body behind a '*' has been deleted.
    if (record.stateMark() != 'K') {
        index.close();
        refuse(host, 161);
        return;
    }
    // The new state follows from the addressee alone: "ALL" in any letter case gives two blanks,
    // any other addressee gives unread personal mail.
    const bool toAll = station::upperAscii(record.toCall.substr(0, 3)) == "ALL";
    record.messageState = toAll ? "  " : "PN";
    index.write(number, record);
    index.close();
    sendMessage(host, 98, station::numberText(number));
    addSessionTag(s, "A");
    showPrompt(host);
}

}  // namespace host
