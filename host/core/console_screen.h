// The console screen: the frame, the function-key labels and the status line
// at row 25.
#pragma once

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

}  // namespace host
