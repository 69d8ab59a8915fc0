// The opening program: the title, the tune, and F1 to start the station.
//
// The title is drawn first; keys pressed meanwhile are read and forgotten
// (F1 is not armed yet). Then the tune plays string after string, from the
// first again after the last with no pause of its own. Between two strings
// the program looks at the keys: the first F1 sounds the beep, shows the
// announcement, waits the ten seconds the screen promises (scaled by
// `pacing`, keys forgotten, while the queued notes play on) and starts
// hostrun in place of this program.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sound/music_player.h"

namespace greeter {

// The wait between F1 and the hand-over, before pacing.
inline constexpr std::chrono::seconds kStartDelay{10};

// Runs the opening. Returns when hostrun could not be started, with the
// reason, or with nothing when the program was asked to stop (an interrupt,
// the window closed): it then ends without starting the station.
std::optional<std::string> runGreeter(platform::Platform& platform, platform::MusicPlayer& music);

}  // namespace greeter
