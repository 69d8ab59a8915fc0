// Byte-wise text helpers shared by every program.
//
// All station text is Shift-JIS held in std::string. Widths, cuts and
// comparisons count bytes: a kanji is two bytes wide, a half-width katakana
// one. Nothing here goes through Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace station {

// First byte of a two-byte Shift-JIS character (0x80-0x9F, 0xE0-0xFF), the
// test the console line editor uses to rub out a whole kanji at once.
constexpr bool isLeadByte(unsigned char c) {
    return (c > 127 && c < 160) || c > 223;
}

// Second byte of a two-byte Shift-JIS character (0x40-0xFC but 0x7F).
constexpr bool isTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// A control byte (below 0x20, and DEL), which takes no cell on the console.
constexpr bool isControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Width in bytes (1 or 2; 0 for an empty text) of the last character of a
// Shift-JIS text, found by walking it from the start: a trail byte may look
// like a lead byte, so looking only at the next-to-last byte can cut a
// character in half. A lead byte at the very end is a character of its own.
std::size_t lastCharacterWidth(std::string_view text);

// Upper-cases ASCII letters only; Shift-JIS second bytes in the letter range
// are left alone when they follow a lead byte.
std::string upperAscii(std::string_view text);

// The first `width` bytes (a kanji cut in half stays cut, as stored records do).
std::string cutToWidth(std::string_view text, std::size_t width);

// The longest beginning of `text` of at most `width` bytes that ends on a
// whole character: a two-byte character the width would cut in half is left
// out. For text a station typed and the station shows again (a title, a
// notice), so that no line ends on a lone lead byte.
std::string cutToWholeCharacters(std::string_view text, std::size_t width);
// The same, padded with blanks to exactly `width` bytes.
std::string wholeCharacterField(std::string_view text, std::size_t width);

// Left-justified field: cut to `width`, or padded with blanks on the right.
std::string leftField(std::string_view text, std::size_t width);
// Right-justified field: padded with blanks on the left; a longer value keeps
// its first `width` bytes.
std::string rightField(std::string_view text, std::size_t width);

// The number-to-text conversion: one blank before a non-negative value
// (5 -> " 5", -5 -> "-5").
std::string numberText(long value);
// Plain decimal without the blank (5 -> "5").
std::string plainNumber(long value);
// A counter raised by one. Counters read from damaged files may already sit
// at the top of the range; they stay there instead of wrapping to negative.
long nextCount(long value);

// The decimal reading rule: skip leading blanks, take digits up to the first
// non-digit; an empty or non-numeric text reads as 0. Saturates instead of
// overflowing on absurdly long digit runs.
long readDecimal(std::string_view text);
// Same reading, rounded into a 16-bit integer as the settings are.
int16_t readDecimal16(std::string_view text);

std::string trimBlanks(std::string_view text);       // both sides
std::string trimRightBlanks(std::string_view text);  // trailing only
std::string trimLeftBlanks(std::string_view text);   // leading only

// Position of `needle` in `haystack`, or npos.
inline std::size_t findText(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle);
}

// Date and time texts as the clock gives them.
struct DateTime {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
std::string dateText(const DateTime& t);  // "YYYY-MM-DD"
std::string timeText(const DateTime& t);  // "HH:MM:SS"
// "HH:MM" from a time text (its first five bytes).
std::string hourMinute(std::string_view time);

}  // namespace station
