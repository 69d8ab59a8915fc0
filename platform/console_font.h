// The console's bitmap font, compiled in from the Shinonome Gothic fonts
// (xfonts-shinonome, public domain) by station_fontgen at build time.
//
// Narrow glyphs are 8x16 and indexed by their JIS X 0201 code (ASCII with the
// yen sign at 0x5C, half-width katakana at 0xA1-0xDF), one byte per pixel row,
// most significant bit leftmost. Wide glyphs are 16x16 and indexed by JIS X
// 0208 row and cell, (row - 1) * 94 + (cell - 1), one uint16_t per pixel row.
// A glyph the fonts do not have is all zero and marked 0 in its Present table.
#pragma once

#include <cstdint>

namespace platform::font {

extern const uint8_t kNarrowPresent[256];
extern const uint8_t kNarrowGlyphs[256][16];
extern const uint8_t kWidePresent[94 * 94];
extern const uint16_t kWideGlyphs[94 * 94][16];

}  // namespace platform::font
