// The title screen of the opening program, drawn step by step.
//
// Over a blue graphic plane the banner word, printed small into the plane at
// the top left, is read back pixel by pixel and painted six times larger
// below it, then given a relief by putting a copy of itself back one pixel
// right and down. Two figures of rings follow (the second runs off the right
// edge and is clipped there), then the title lines on the text plane.
//
// `pause` is called between the steps with how long the machine took for
// them, so the program can show the picture growing (and a snapshot can
// skip the waiting).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/console/console.h"

namespace greeter {

inline constexpr std::string_view kBannerWord = "KAPRIN(2)plus";

// The enlargement: 13 characters of 8x16 pixels, six times in both
// directions, 32 pixels down.
inline constexpr int kMagnification = 6;
inline constexpr int kSourceWidth = 13 * 8, kSourceHeight = 16;
inline constexpr int kEnlargedTop = 32;

using Pause = std::function<void(std::chrono::milliseconds)>;

// Steps 1 to 8 of the opening: everything up to the tune.
void drawTitle(platform::Console& console, const Pause& pause);

// The parts, for tests.
void enlargeBlock(platform::GraphicPlane& plane, const Pause& pause);
void reliefBlock(platform::GraphicPlane& plane);
void drawRingFigures(platform::GraphicPlane& plane, const Pause& pause);
void printTitleLines(platform::Console& console);
// What the screen says once F1 has been pressed.
void printAnnouncement(platform::Console& console);

// The vertical radius of a ring of horizontal radius `r` (aspect 0.75).
int ringHeight(int r);

}  // namespace greeter
