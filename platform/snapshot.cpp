/*
 * Renders the console as an RGB image and can write it as a PNG. `takeSnapshot` first turns the
 * graphic plane into colours, which gives the pixel buffer its full size, then draws the text
 * cells over it. For each cell `drawCell` paints any background and asks `glyphOf` for the
 * character's shape, which comes from the narrow font, the wide font or, for the PC-98 rows, a
 * substitute. `writeSnapshotPng` flattens the result to bytes for the image library.
 */
#include "platform/snapshot.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/sjis.h"
#include "platform/console_font.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform {

namespace {

// A text cell in pixels; a wide character takes two of them side by side.
constexpr int kCellWidth = 8, kCellHeight = 16;

// A glyph as pixel rows, the leftmost pixel in bit (width - 1).
struct Glyph {
    int width = 8;
    std::array<uint16_t, 16> rows{};
};

// The range test must come first, as `code` indexes the font tables. A character the font lacks
// gives `nullopt`, which `drawCell` turns into an outlined box.
std::optional<Glyph> narrowGlyph(unsigned code) {
    if (code > 255 || !font::kNarrowPresent[code]) return std::nullopt;
    Glyph glyph;
    for (std::size_t y = 0; y < 16; ++y) glyph.rows[y] = font::kNarrowGlyphs[code][y];
    return glyph;
}

std::optional<Glyph> wideGlyph(int row, int cell) {
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return std::nullopt;
    // The wide font is one flat table of 94 cells a row, both counted from 1: row 8, cell 1 is
    // index 7 * 94 = 658.
    const std::size_t index = std::size_t((row - 1) * 94 + (cell - 1));
    if (!font::kWidePresent[index]) return std::nullopt;
    Glyph glyph;
    glyph.width = 16;
    for (std::size_t y = 0; y < 16; ++y) glyph.rows[y] = font::kWideGlyphs[index][y];
    return glyph;
}

// A narrow glyph in the left half of a two-column cell.
std::optional<Glyph> widened(std::optional<Glyph> glyph) {
    if (!glyph) return glyph;
    glyph->width = 16;
    // The leftmost pixel moves from bit 7 to bit 15 as the width grows to 16; the low byte, the
    // right half, stays blank.
    for (uint16_t& row : glyph->rows) row = uint16_t(row << 8);
    return glyph;
}

// Decodes the first UTF-8 character. For E2 94 80 the lead byte gives length 3 and value 2, then 2
// * 64 + 0x14 = 0x94, then 0x94 * 64 + 0 = 0x2500. Empty text gives 0 and a truncated character
// 0xfffd, neither of which `pc98Glyph` has a glyph for.
char32_t firstCodePoint(const std::string& utf8) {
    if (utf8.empty()) return 0;
    const auto lead = uint8_t(utf8[0]);
    if (lead < 0x80) return lead;
    const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (int(utf8.size()) < length) return 0xfffd;
    char32_t cp = lead & (0x7f >> length);
    for (int i = 1; i < length; ++i) cp = (cp << 6) | (uint8_t(utf8[std::size_t(i)]) & 0x3f);
    return cp;
}

// The box-drawing pieces of JIS row 8, cells 1-32, as offsets into
// Unicode's box-drawing block.
constexpr std::array<uint8_t, 32> kRow8Boxes = {
    0x00, 0x02, 0x0c, 0x10, 0x18, 0x14, 0x1c, 0x2c, 0x24, 0x34, 0x3c, 0x01, 0x03, 0x0f, 0x13, 0x1b,
    0x17, 0x23, 0x33, 0x2b, 0x3b, 0x4b, 0x20, 0x2f, 0x28, 0x37, 0x3f, 0x1d, 0x30, 0x25, 0x38, 0x42};

// The PC-98 rows 9-12 are not in the JIS font: half-width ASCII and katakana
// come from the narrow font, ruled-line pieces from the box-drawing row.
std::optional<Glyph> pc98Glyph(uint8_t lead, uint8_t trail) {
    const char32_t cp = firstCodePoint(station::sjisCharToUtf8(lead, trail));
    if (cp >= 0x20 && cp < 0x7f) return widened(narrowGlyph(unsigned(cp)));
    // Half-width katakana sit at single bytes 0xa1 to 0xdf in the narrow font, so U+FF61 becomes
    // 0xa1.
    if (cp >= 0xff61 && cp <= 0xff9f) return widened(narrowGlyph(unsigned(cp - 0xff61 + 0xa1)));
    if (cp >= 0x2500 && cp < 0x2580) {
        for (std::size_t i = 0; i < kRow8Boxes.size(); ++i) {
            // The position in the table is the cell less one: U+2502 has offset 0x02, found at
            // index 1, so it is row 8, cell 2. A piece that is not in the table falls through to
            // `nullopt`.
            if (kRow8Boxes[i] == cp - 0x2500) return wideGlyph(8, int(i) + 1);
        }
    }
    return std::nullopt;
}

// Finds the shape for one or two bytes; a `trail` of 0 means a narrow character.
std::optional<Glyph> glyphOf(uint8_t lead, uint8_t trail) {
    if (trail == 0) return narrowGlyph(lead);
    // By the arithmetic below these leads would be rows 9 to 12, so they have to be diverted
    // before it.
    if (lead == 0x85 || lead == 0x86) return pc98Glyph(lead, trail);
    // Shift-JIS to JIS X 0208 row and cell.
    int row;
    if (lead >= 0x81 && lead <= 0x9f) {
        // Each lead byte covers two rows, and this is the first of them. For 0x88 0x9f the row
        // starts as 7 * 2 + 1 = 15; the trail then moves it to row 16, cell 1.
        row = (lead - 0x81) * 2 + 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        // Continues the count: lead 0x9f covers rows 61 and 62, so 0xe0 starts at 63.
        row = (lead - 0xe0) * 2 + 63;
    } else {
        return std::nullopt;
    }
    int cell;
    if (trail >= 0x40 && trail <= 0x7e) {
        // Trails 0x40 to 0x7e are cells 1 to 63. 0x7f is not a trail byte, so the next branch
        // subtracts one more and goes on at cell 64.
        cell = trail - 0x3f;
    } else if (trail >= 0x80 && trail <= 0x9e) {
        cell = trail - 0x40;
    } else if (trail >= 0x9f && trail <= 0xfc) {
        // Trails from 0x9f up belong to the second row of the pair, and the cells start again at
        // 1.
        ++row;
        cell = trail - 0x9e;
    } else {
        return std::nullopt;
    }
    return wideGlyph(row, cell);
}

// What a character with no glyph looks like: an outlined box.
Glyph missingGlyph(int width) {
    Glyph glyph;
    glyph.width = width;
    // Both patterns leave one blank pixel at each side. At width 8 `full` is 0x7e and `sides`
    // 0x42; at width 16 they are 0x7ffe and 0x4002.
    const uint16_t full = uint16_t(((1u << (width - 2)) - 1) << 1);
    const uint16_t sides = uint16_t((1u << (width - 2)) | 2u);
    for (std::size_t y = 2; y <= 13; ++y) glyph.rows[y] = y == 2 || y == 13 ? full : sides;
    return glyph;
}

// Paints one cell height of solid colour. It writes by index without growing the buffer, so
// `pixels` must already have its full size and the rectangle must lie inside the image.
void fill(Snapshot& snapshot, int left, int top, int width, Rgb colour) {
    for (int y = top; y < top + kCellHeight; ++y) {
        for (int x = left; x < left + width; ++x) {
            snapshot.pixels[std::size_t(y) * kPixelWidth + std::size_t(x)] = colour;
        }
    }
}

// Draws one cell, with `row` and `column` counted from 1. Pixels that neither the background nor
// the glyph touches keep the graphics beneath.
void drawCell(Snapshot& snapshot, const TextPlane& text, int row, int column) {
    const Cell& cell = text.at(row, column);
    // A lead byte counts as wide only when its trail byte really follows, otherwise it is drawn as
    // a narrow character. The column test comes first so that the last column does not look past
    // the row.
    const bool wide = cell.wide && column < kColumns && text.at(row, column + 1).trail;
    const int width = wide ? 2 * kCellWidth : kCellWidth;
    const int left = (column - 1) * kCellWidth, top = (row - 1) * kCellHeight;
    const Rgb foreground = paletteColour(cell.colour), background = paletteColour(cell.background);
    if (cell.reverse) {
        fill(snapshot, left, top, width, foreground);
    } else if (cell.background != 0) {
        fill(snapshot, left, top, width, background);
    }
    // Control codes, DEL and a trail byte without its lead have no shape, but their background is
    // already painted by now.
    if (cell.byte < 0x20 || cell.byte == 0x7f || (cell.trail && !wide)) return;
    const Glyph glyph =
        glyphOf(cell.byte, wide ? text.at(row, column + 1).byte : 0).value_or(missingGlyph(width));
    const Rgb ink = cell.reverse ? background : foreground;
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            // Column `x` is bit `width - 1 - x`, so the glyph must be as wide as the area drawn,
            // which is why `widened` and `missingGlyph` set the width.
            if (glyph.rows[std::size_t(y)] & (1u << (width - 1 - x))) {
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
    // The mask keeps the index inside the table, so 23 gives colour 7. In the table bit 0 of the
    // code is blue, bit 1 green and bit 2 red, and bit 3 adds 85 to all three.
    return kPalette[std::size_t(code & 15)];
}

Snapshot takeSnapshot(const Console& console) {
    Snapshot snapshot;
    snapshot.pixels.reserve(std::size_t(kPixelWidth) * kPixelHeight);
    // The plane's pixels are taken in their stored order, and the text is then drawn at `y *
    // kPixelWidth + x`, so the two must agree on rows from top to bottom.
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

// Returns "" on success, otherwise a message for the user.
std::string writeSnapshotPng(const Console& console, const std::string& path) {
    const Snapshot snapshot = takeSnapshot(console);
    std::vector<uint8_t> rgb;
    rgb.reserve(snapshot.pixels.size() * 3);
    for (const Rgb& pixel : snapshot.pixels) {
        rgb.push_back(pixel.red);
        rgb.push_back(pixel.green);
        rgb.push_back(pixel.blue);
    }
    // Cleared first, since a failure that does not set `errno` would otherwise be reported with
    // the reason of some earlier call.
    errno = 0;
    if (!stbi_write_png(path.c_str(), snapshot.width, snapshot.height, 3, rgb.data(),
                        snapshot.width * 3)) {
        return "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    }
    return "";
}

}  // namespace platform
