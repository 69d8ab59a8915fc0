// A picture of the console as the PC showed it: the 640x400 graphic plane in
// its palette colours with the 80x25 text cells drawn over it in the
// console's 8x16 and 16x16 bitmap font. Tests and people use it to see
// exactly what the sysop sees.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace platform {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour a console colour code is shown in (codes above 15 as code - 16).
Rgb paletteColour(int code);

struct Snapshot {
    int width = kPixelWidth, height = kPixelHeight;
    std::vector<Rgb> pixels;  // row by row from the top left
    Rgb at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// Text over graphics: a cell draws its glyph in its colour and leaves the
// graphic plane showing around it, unless it has a background colour of its
// own; a reverse cell is filled with its colour and the glyph cut out of it.
// A character the font does not have is drawn as an outlined box.
Snapshot takeSnapshot(const Console& console);

// Writes takeSnapshot(console) as a PNG file. Returns an empty string, or
// what went wrong.
std::string writeSnapshotPng(const Console& console, const std::string& path);

}  // namespace platform
