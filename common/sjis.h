// Conversion between UTF-8 and Shift-JIS.
//
// The station's own texts are written in the sources as UTF-8 and turned into
// Shift-JIS once, through sjis(), so everything downstream compares bytes.
// Stored and received text is never converted; only the terminal front-end
// turns Shift-JIS into UTF-8 to show it, and the keyboard turns typed UTF-8
// into Shift-JIS.
//
// The table is CP932 plus the PC-98 rows 9-12 (0x8540-0x86FC: two-byte
// half-width characters and ruled-line pieces), which no iconv table has.
#pragma once

#include <string>
#include <string_view>

namespace station {

// UTF-8 -> Shift-JIS for the system's own texts. Cached per distinct text.
// A character with no Shift-JIS form becomes "?".
const std::string& sjis(std::string_view utf8);

// Any UTF-8 text -> Shift-JIS (no cache); unmappable characters become "?".
std::string utf8ToSjis(std::string_view utf8);

// Shift-JIS -> UTF-8 for showing text to a person. Bytes that form no
// character become U+FFFD; control bytes are kept as they are.
std::string sjisToUtf8(std::string_view sjis);

// One character: a single byte (ASCII or half-width katakana) when `trail`
// is 0, else a two-byte character. Gives "" for a control byte and U+FFFD
// for a pair that is no character.
std::string sjisCharToUtf8(unsigned char lead, unsigned char trail = 0);

}  // namespace station
