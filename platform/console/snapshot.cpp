/*
 * Builds an RGB picture of the console in memory and can save it as a PNG. The graphic plane is
 * converted first, which gives the pixel buffer its size; text cells are then painted over it by
 * index, so that order must hold. Colours of both planes go through paletteColour(), and the
 * finished picture is flattened to three bytes a pixel for stb_image_write.
 */
#include "platform/console/snapshot.h"

#include <cerrno>
#include <cstring>

#include "platform/console/console_font.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform {

namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;

// Does no clipping: the caller must pass a rectangle that lies inside the picture.
void fill(Snapshot& snapshot, int left, int top, int width, Rgb colour) {
    for (int y = top; y < top + kCellHeight; ++y) {
        for (int x = left; x < left + width; ++x) {
            snapshot.pixels[std::size_t(y) * kPixelWidth + std::size_t(x)] = colour;
        }
    }
}

void drawCell(Snapshot& snapshot, const TextPlane& text, int row, int column) {
    const Cell& cell = text.at(row, column);
    // Both halves must be present for a double-width glyph. The column test comes first so that
    // column + 1 is not read past the end of the row.
    const bool wide = cell.wide && column < kColumns && text.at(row, column + 1).trail;
    const int width = wide ? 2 * kCellWidth : kCellWidth;
    // Rows and columns count from 1, so row 2, column 3 starts at pixel x 16, y 16.
    const int left = (column - 1) * kCellWidth, top = (row - 1) * kCellHeight;
    const Rgb foreground = paletteColour(cell.colour), background = paletteColour(cell.background);
    if (cell.reverse) {
        fill(snapshot, left, top, width, foreground);
    } else if (cell.background != 0) {
        fill(snapshot, left, top, width, background);
    }
    // Checked after the fill, so a control byte or a right half without its left half still shows
    // its background or reverse block.
    if (cell.byte < 0x20 || cell.byte == 0x7f || (cell.trail && !wide)) return;
    const font::Glyph glyph = font::glyphOrBox(cell.byte, wide ? text.at(row, column + 1).byte : 0);
    // In a reverse cell with background 0 the glyph comes out in palette black, not see-through to
    // the graphics.
    const Rgb ink = cell.reverse ? background : foreground;
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            if (glyph.pixel(x, y)) {
                snapshot.pixels[std::size_t(top + y) * kPixelWidth + std::size_t(left + x)] = ink;
            }
        }
    }
}

}  // namespace

Rgb paletteColour(int code) {
    static constexpr std::array<Rgb, 16> kPalette = {{{0, 0, 0},
                                                      {0, 0, 170},
                                                      {0, 170, 0},
                                                      {0, 170, 170},
                                                      {170, 0, 0},
                                                      {170, 0, 170},
                                                      {170, 170, 0},
                                                      {170, 170, 170},
                                                      {85, 85, 85},
                                                      {85, 85, 255},
                                                      {85, 255, 85},
                                                      {85, 255, 255},
                                                      {255, 85, 85},
                                                      {255, 85, 255},
                                                      {255, 255, 85},
                                                      {255, 255, 255}}};
    // The mask keeps the index within the table for any code: 24 gives 8.
    return kPalette[std::size_t(code & 15)];
}

Snapshot takeSnapshot(const Console& console) {
    Snapshot snapshot;
    snapshot.pixels.reserve(std::size_t(kPixelWidth) * kPixelHeight);
    for (uint8_t pixel : console.graphic().pixels())
        snapshot.pixels.push_back(paletteColour(pixel));
    const TextPlane& text = console.text();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = text.at(row, column);
            // The right half of a kanji was drawn with its left half.
            if (cell.trail && column > 1 && text.at(row, column - 1).wide) continue;
            drawCell(snapshot, text, row, column);
        }
    }
    return snapshot;
}

std::string writeSnapshotPng(const Console& console, const std::string& path) {
    const Snapshot snapshot = takeSnapshot(console);
    std::vector<uint8_t> rgb;
    rgb.reserve(snapshot.pixels.size() * 3);
    for (const Rgb& pixel : snapshot.pixels) {
        rgb.push_back(pixel.red);
        rgb.push_back(pixel.green);
        rgb.push_back(pixel.blue);
    }
    // Cleared so that a failure that sets no errno is not reported with the reason of an earlier
    // call.
    errno = 0;
    // The last argument is the bytes per row: three per pixel with no padding, matching how rgb
    // was packed.
    if (!stbi_write_png(path.c_str(), snapshot.width, snapshot.height, 3, rgb.data(),
                        snapshot.width * 3)) {
        return "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    }
    return "";
}

}  // namespace platform
