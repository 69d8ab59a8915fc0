// The maintenance tasks of the menu. Each one writes its own screen, asks
// what it needs and returns to the menu (after the short pause, unless a
// refusal sends it straight back). File errors are thrown as
// station::StationError for the program's error trap.
#pragma once

#include <string>

#include "keeper/keeper.h"

namespace keeper {

// Board files.
void renumberTask(Keeper& keeper);     // 3: renumber the messages of one board
void emptyBoardsTask(Keeper& keeper);  // 2: empty every board
void listTask(Keeper& keeper);         // 7: the message list of one board as a text file

// Direct upload of text files onto a board (9).
void uploadTask(Keeper& keeper);

// Station records and tallies.
void resetFilesTask(Keeper& keeper);         // 1: USER.DAT, LOG.DAT, STATUS.DAT anew
void shortenLogTask(Keeper& keeper);         // 4: keep the newest 20 log lines
void resetSessionCountTask(Keeper& keeper);  // 5: the session counter back to 0
void tallyTask(Keeper& keeper);              // 8: the top-ten files

// The board number an answer names: its leading digits after any blanks
// ("1x" is 1), 0 when it starts with none ("abc"), negative after a minus
// sign ("-1"), so that it is refused as out of range.
long boardAnswerValue(const std::string& answer);

// Asks for a board number (`widePrompt` for the renumbering) and makes it
// the current board. A number outside 0..N-1 is refused on the screen:
// false, and the task goes straight back to the menu.
bool chooseBoard(Keeper& keeper, bool widePrompt);

// The sysop's password before a destructive task; a wrong one is refused on
// the screen (false).
bool checkPassword(Keeper& keeper, const char* prompt);

}  // namespace keeper
