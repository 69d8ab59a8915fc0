// The real machine: this Linux box standing in for the station's PC.
//
// Reads PLATFORM.INI from the working directory (see settings.h), shows the
// console on the terminal or nowhere (headless), reads keys from standard
// input, reaches the TNC through the `com1` link and waits in poll().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display/window_display.h"
#include "platform/platform.h"

namespace platform {

struct LinuxPlatformOptions {
    // Where PLATFORM.INI and the station's own files are.
    std::string workingDirectory = ".";
    // The program's arguments after its name (the command tail's words).
    std::vector<std::string> arguments;
    // Where the keys come from: standard input, or a pipe in tests.
    int keyboardFd = 0;
    // For a program whose picture matters (the opening program): a window
    // when no display is set and a desktop is there (DISPLAY or
    // WAYLAND_DISPLAY), and the terminal drawing the graphic plane too.
    bool pictureFirst = false;
    // The window's title.
    std::string programName = "station";
    // Opens the window display (makeWindowDisplay, in a build that has it)
    // for a program that offers one; a program without it does not load the window's libraries at
    // all, and its `display = window` falls back to the terminal with a notice.
    std::unique_ptr<Display> (*windowFactory)(const WindowOptions&, std::string& why) = nullptr;
};

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxPlatformOptions& options = {});
// The same from main()'s arguments, in the current directory.
std::unique_ptr<Platform> makeLinuxPlatform(int argc, char** argv);

}  // namespace platform
