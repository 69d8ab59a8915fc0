// The console's bitmap font, compiled in from the Shinonome Gothic fonts
// (xfonts-shinonome, public domain) by station_fontgen at build time.
//
// Narrow glyphs are 8x16 and indexed by their JIS X 0201 code (ASCII with the
// yen sign at 0x5C, half-width katakana at 0xA1-0xDF), one byte per pixel row,
// most significant bit leftmost. Wide glyphs are 16x16 and indexed by JIS X
// 0208 row and cell, (row - 1) * 94 + (cell - 1), one uint16_t per pixel row.
// A glyph the fonts do not have is all zero and marked 0 in its Present table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform::font {

// A glyph as pixel rows, the leftmost pixel in bit (width - 1).
struct Glyph {
    int width = 8;  // 8 or 16
    std::array<uint16_t, 16> rows{};
    bool pixel(int x, int y) const { return (rows[std::size_t(y)] >> (width - 1 - x)) & 1u; }
};

// The glyph of a Shift-JIS character (trail = 0: a single byte), or none.
// The PC-98 rows 0x85-0x86 are drawn as the PC showed them: half-width
// letters and katakana from the narrow font in the left half, the ruled-line
// pieces with the box-drawing row of the JIS font.
std::optional<Glyph> glyphOf(uint8_t lead, uint8_t trail = 0);
// The same, with an outlined box for a character the fonts do not have.
Glyph glyphOrBox(uint8_t lead, uint8_t trail = 0);

extern const uint8_t kNarrowPresent[256];
extern const uint8_t kNarrowGlyphs[256][16];
extern const uint8_t kWidePresent[94 * 94];
extern const uint16_t kWideGlyphs[94 * 94][16];

}  // namespace platform::font
