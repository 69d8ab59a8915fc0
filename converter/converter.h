// The version converter: STATUS.DAT from the counters of the earlier
// releases, in the current directory, after the operator says yes.
//
// Any failure after the question (either old file missing or unreadable,
// STATUS.DAT not writable) shows the one failure message and ends with a
// non-zero status; STATUS.DAT is replaced whole or not at all.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace converter {

// The exit status: 0 converted or declined, 1 failed; `outcome` says which
// in a line for the terminal once the console is gone.
int runConverter(platform::Platform& platform, std::string& outcome);

// A line typed at the console with echo (backspace rubs out a whole
// kanji), up to Return; function keys have no effect. Nothing when the
// program is asked to stop meanwhile.
std::optional<std::string> readConsoleLine(platform::Platform& platform);

}  // namespace converter
