// The maintenance screen: the background drawing, the lines a task writes
// and the answers the sysop types.
//
// A task writes its explanation from row 6, column 14: each line starts at
// column 14 of the next row and the text window (rows 2-24) scrolls when it
// is full. Texts are the program's own, written here as UTF-8 and shown as
// Shift-JIS; texts from the data files (callsigns, titles, log lines) go
// through putBytes() unchanged.
#pragma once

#include <string>
#include <string_view>

#include "keeper/keeper.h"

namespace keeper {

inline constexpr int kTaskColumn = 14;
// What one answer holds; typing more only beeps. A line longer than any
// answer the tasks take, so nothing they use is ever cut by the input.
inline constexpr std::size_t kMaxAnswer = 255;

platform::Console& console(Keeper& keeper);

// The graphic plane under the menu and the task screens: the menu box's
// ground, the hatch of backgroundPattern, the frame, the title bar and the
// date box.
void drawBackground(Keeper& keeper);
// A fresh task screen: the background drawn again and the cursor at row 6,
// column 14; rows 1-5 keep what the menu wrote there.
void startTaskScreen(Keeper& keeper);
// Blanks the text window (rows 2-24); the graphics stay.
void clearTextWindow(Keeper& keeper);
// Blanks rows fromRow..toRow from `column` on, `width` columns each (or to
// the end of the row).
void clearRows(Keeper& keeper, int fromRow, int toRow, int column, int width);

void at(Keeper& keeper, int row, int column);
// System text (UTF-8) in colour `colour` on `background` at the cursor.
void put(Keeper& keeper, std::string_view utf8, int colour, int background = 0);
// Shift-JIS bytes as they are (station data).
void putBytes(Keeper& keeper, std::string_view sjis, int colour, int background = 0);
// Task text: like put(), but a line just begun starts at column 14.
void say(Keeper& keeper, std::string_view utf8, int colour, int background = 0);
void sayBytes(Keeper& keeper, std::string_view sjis, int colour, int background = 0);
// say() and the end of the line.
void line(Keeper& keeper, std::string_view utf8, int colour);
// A line of blanks that overwrites what stood there.
void blankLine(Keeper& keeper);
// Only the end of the line.
void emptyLine(Keeper& keeper);
// The colour for what follows (the answers' echo, the next put without one).
void setColour(Keeper& keeper, int colour, int background = 0);

// One line typed by the sysop, echoed at the cursor in the current colour;
// Return ends it, backspace rubs out a whole character. Function keys mean
// nothing here. A stop request, or the keyboard's end before Return, ends
// the program (Finished, status 0).
std::string readAnswer(Keeper& keeper);
// The prompt, the answer on the same line, then the end of the line.
std::string ask(Keeper& keeper, std::string_view utf8Prompt, int colour);
// "Y" or "y" is yes, anything else no.
bool isYes(std::string_view answer);

void beep(Keeper& keeper);
// The short wait before the menu comes back, scaled by `pacing`.
void pause(Keeper& keeper);
// After a wait: the program ends (Finished, status 0) when a signal asked it to.
void endIfStopRequested(Keeper& keeper);

}  // namespace keeper
