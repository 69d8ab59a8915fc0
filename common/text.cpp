/*
 * Cuts, pads, trims and converts station text by byte count. Functions that must respect two-byte
 * characters walk from the start with isLeadByte, while the plain cuts and fields do not look at
 * characters at all. No state is shared, so calls may come in any order.
 */
#include "common/text.h"

#include <cstdio>
#include <limits>

namespace station {

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        // In the bytes 83 61 the 61 equals 'a' but belongs to a two-byte character, so both bytes
        // are stepped over.
        if (isLeadByte(c)) {
            ++i;  // the second byte of a kanji may look like a letter
            continue;
        }
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::size_t lastCharacterWidth(std::string_view text) {
    std::size_t width = 0;
    // The bytes 83 83 41 split into 83 83 and 41, so the result is 1, although the byte before the
    // last looks like a lead byte.
    for (std::size_t i = 0; i < text.size(); i += width)
        width = isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return width;
}

std::string cutToWidth(std::string_view text, std::size_t width) {
    return std::string(text.substr(0, width));
}

std::string cutToWholeCharacters(std::string_view text, std::size_t width) {
    std::size_t end = 0;
    while (end < text.size()) {
        // Two kanji cut to width 3 give next = 2, then 4, so the cut falls at 2.
        const std::size_t next = end + (isLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1);
        if (next > width) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

std::string wholeCharacterField(std::string_view text, std::size_t width) {
    std::string out = cutToWholeCharacters(text, width);
    out.resize(width, ' ');
    return out;
}

std::string leftField(std::string_view text, std::size_t width) {
    std::string out = cutToWidth(text, width);
    out.resize(width, ' ');
    return out;
}

std::string rightField(std::string_view text, std::size_t width) {
    if (text.size() >= width) return cutToWidth(text, width);
    return std::string(width - text.size(), ' ') + std::string(text);
}

std::string numberText(long value) {
    return value < 0 ? plainNumber(value) : " " + plainNumber(value);
}

std::string plainNumber(long value) {
    return std::to_string(value);
}

long nextCount(long value) {
    return value < std::numeric_limits<long>::max() ? value + 1 : value;
}

long readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long value = 0;
    // Stopping this far below the top leaves room for value * 10 plus a digit, so the step below
    // cannot overflow.
    constexpr long limit = std::numeric_limits<long>::max() / 10 - 10;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > limit) return std::numeric_limits<long>::max();
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int16_t readDecimal16(std::string_view text) {
    long value = readDecimal(text);
    // readDecimal takes no sign, so only the upper bound needs a check: 40000 becomes 32767, and
    // "-5" reads as 0.
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(value);
}

std::string trimLeftBlanks(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string trimRightBlanks(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string trimBlanks(std::string_view text) {
    return trimLeftBlanks(trimRightBlanks(text));
}

std::string dateText(const DateTime& t) {
    char buf[16];
    // The remainders keep each number short, so the text fits in buf whatever the fields hold.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
    return buf;
}

std::string timeText(const DateTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

std::string hourMinute(std::string_view time) {
    return cutToWidth(time, 5);
}

}  // namespace station
