// The console screen: the frame, the function-key labels and the status line
// at row 25.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

void drawConsoleFrame(Host& host);
void drawIndicators(Host& host);
void showStatusLine(Host& host);
// Writes `text` at row 25, the given column and colour, and returns to colour 7.
void writeStatusField(Host& host, int column, std::string_view text, int colour);
// The colour of a function-key label at rest (0 or 7, by indicatorScheme).
int indicatorTextColour(const Host& host);
// The F1 label in its resting colour.
void restoreLoginIndicator(Host& host);
// While the TNC link is away and no session runs, the status field says so
// in place of the status line (the platform's notice with the reason covers
// an 80x25 terminal's last rows only for a moment); the link's return starts
// the station again, which draws the status line anew. Called every second.
void showTncAbsence(Host& host);
// What the status field shows then, to the end of row 25.
std::string_view noTncText();
// A line of its own for the sysop in yellow (a TNC that does not answer, the
// guard raised); with no console drawn it goes to standard error as well.
void showNotice(Host& host, const std::string& text);

}  // namespace host
