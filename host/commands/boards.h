// Boards and their listings: the board list (C), choosing a board (0-9),
// the message list (F and its forms) and the count of own messages (FM).
#pragma once

#include "host/host.h"

namespace host {

void boardListCommand(Host& host);    // C
void selectBoardCommand(Host& host);  // 0-9
void listCommand(Host& host);         // F
void ownMessagesCommand(Host& host);  // FM

// How listBoard runs: as "F" (all options clear), as "FM" (ownOnly), or
// under the new-message command, which lists or only counts what is newer
// than the session's sinceStamp.
struct ListingOptions {
    int start = 0;                  // list from this number down; 0 or too large: the newest
    bool ownOnly = false;           // only the station's own messages
    bool sinceLastVisit = false;    // stop at the first message older than sinceStamp
    bool countOnly = false;         // count, send nothing
    bool readWhileListing = false;  // each listed message read out after its line
};

struct ListingResult {
    int lastFileNumber = 0;  // the board's counter as the listing read it
    int concernCount = 0;    // listed messages to the station or to "ALL"
    int mailAllCount = 0;    // of those, the ones to "ALL" on the mail board
};

// Lists the current board (currentBoard, currentBoardDirectory) from the
// newest message down, page by page; shows no prompt. A line holding ">"
// (a forwarding station's "F>") ends the link instead, unless the listing
// runs for the new-message command.
ListingResult listBoard(Host& host, const ListingOptions& options);

// Makes board `board` the current one: number, label and directory.
void makeBoardCurrent(Host& host, int board);

}  // namespace host
