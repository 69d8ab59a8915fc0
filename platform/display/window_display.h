// The window front-end: the console in a window of its own, pixel for pixel.
//
// The window shows exactly what the PNG snapshot shows (the 640x400 graphic
// plane with the text plane over it in the console font), scaled by a whole
// factor so no pixel is smeared: the largest that fits the screen when the
// window opens, and again whenever the window is resized (the picture is
// centred on black). The text cursor is a steady underline.
//
// Keys typed into the window become the same station keys as the terminal's:
// F1-F12 and Help through the key map of PLATFORM.INI, typed text as
// Shift-JIS, Return 13, Backspace 8, Escape 27. Closing the window or Ctrl-C
// in it interrupts the program as Ctrl-C in a terminal does.
//
// Built only when SDL2 was found; makeWindowDisplay() then says so instead.
#pragma once

#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/keyboard/key_decoder.h"

namespace platform {

struct WindowOptions {
    std::string title = "station";
    KeyMap keys;
    int scale = 0;  // 0: the largest that fits the screen
};

// A window on the desktop, or nothing with `why` set (no display to open it
// on, or a build without SDL2).
std::unique_ptr<Display> makeWindowDisplay(const WindowOptions& options, std::string& why);

// Whether this build has the window front-end.
bool windowDisplayBuilt();

// The whole factor that fits a 640x400 picture (with room for the window's
// title bar) on a screen's usable area of `width` x `height`; at least 1.
int windowScaleFor(int width, int height);

}  // namespace platform
