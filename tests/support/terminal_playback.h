// What a program showed on its terminal, from the bytes it wrote there
// (Tmux::record): played through a terminal emulator (libvterm), so that a
// line that stood on the screen for a moment only, scrolled away by what
// came next, is still seen, as the sysop saw it go by.
#pragma once

#include <string_view>

namespace testing_support {

// Whether `text` (UTF-8) stood on one row of a terminal of this size at
// some moment while `written` was played to it. The screen is looked at
// before every escape sequence, carriage return and line feed, and at the
// end: where the cursor moves, what was drawn before is whole.
bool shownOnTheTerminal(std::string_view written, std::string_view text, int columns = 80,
                        int rows = 25);

}  // namespace testing_support
