#include "platform/console/console.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "common/text.h"
#include "platform/console/console_font.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1b;

// An escape sequence longer than this is garbage: it keeps being swallowed
// up to its end, but no more of it is stored and it does not take effect.
constexpr std::size_t kMaxEscapeLength = 32;

// ANSI colour digits (red, green, yellow, blue, magenta, cyan, white after
// black) in the console's numbering.
constexpr std::array<uint8_t, 8> kAnsiToConsole = {0, 4, 2, 6, 1, 5, 3, 7};

// The parameters of a control sequence ("1;31" -> {1, 31}); an empty field is 0.
std::vector<int> parameters(std::string_view text) {
    // Starting with one 0 means the result is not empty even for an empty text, so the caller may
    // read values[0] unchecked. ";5" gives {0, 5}.
    std::vector<int> values{0};
    for (char c : text) {
        if (c == ';') {
            values.push_back(0);
        } else if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing int.
            values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
        }
    }
    return values;
}

}  // namespace

// --- TextPlane ---------------------------------------------------------------

TextPlane::TextPlane() = default;

void TextPlane::offScreen(int row, int column) {
    throw std::out_of_range("console cell " + std::to_string(row) + "," + std::to_string(column) +
                            " is off the screen");
}

// Moves rows top + 1 to bottom up by one. For rows 3 to 5, row 4 lands on 3 and row 5 on 4; row 5
// keeps its old cells, so the caller must clear it. A region of one row is left as it is.
void TextPlane::moveRowsUp(int top, int bottom) {
    if (top >= bottom) return;
    version_ = nextPlaneVersion();
    // One move of the whole region: a received burst scrolls at every line.
    const auto first = cells_.begin() + cellIndex(top, 1);
    // Source and target overlap. Copying forwards is right here because the target starts before
    // the source.
    std::copy(first + kColumns, cells_.begin() + cellIndex(bottom, kColumns) + 1, first);
}

std::string TextPlane::rowBytes(int row) const {
    std::string bytes;
    bytes.reserve(kColumns);
    for (int column = 1; column <= kColumns; ++column) bytes.push_back(char(at(row, column).byte));
    return bytes;
}

// --- Console -----------------------------------------------------------------

Console::Console() {
    clear();
}

// Cleared cells take the current colours, so clearing after a change of background paints the area
// in it. The mask drops the blink bit.
Cell Console::blankCell() const {
    Cell cell;
    cell.colour = uint8_t(colour_ & 15);
    cell.background = uint8_t(background_);
    return cell;
}

// Homes the cursor and forgets a held lead byte, but keeps the colours and the scroll region.
void Console::clear() {
    for (int row = 1; row <= kRows; ++row) clearCells(row, 1, kColumns);
    row_ = 1;
    column_ = 1;
    wrapPending_ = false;
    pendingLead_ = 0;
}

// Rows given in reverse are swapped: 5 and 2 make the region 2 to 5. The cursor stays where it is.
void Console::setScrollRegion(int topRow, int bottomRow) {
    topRow = std::clamp(topRow, 1, kRows);
    bottomRow = std::clamp(bottomRow, 1, kRows);
    if (topRow > bottomRow) std::swap(topRow, bottomRow);
    scrollTop_ = topRow;
    scrollBottom_ = bottomRow;
}

void Console::setCursorVisible(bool visible) {
    cursorVisible_ = visible;
}

// Clamps to the screen, not to the scroll region, so the cursor can be placed outside the region.
// A held lead byte is dropped unwritten.
void Console::locate(int row, int column) {
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    wrapPending_ = false;
    pendingLead_ = 0;
}

// A foreground from 16 up blinks: 20 is colour 4 blinking. The background keeps four bits only, so
// 17 becomes 1. Reverse is switched off.
void Console::setColour(int foreground, int background) {
    foreground = std::clamp(foreground, 0, 31);
    background = std::clamp(background, 0, 31);
    colour_ = foreground;
    blink_ = foreground >= 16;
    background_ = background & 15;
    reverse_ = false;
}

void Console::print(std::string_view sjis) {
    for (char c : sjis) {
        const auto byte = uint8_t(c);
        if (station::isControlByte(byte)) {
            flushPendingLead();
            continue;
        }
        putByte(byte);
    }
}

// Drops a held lead byte. The writing path empties pendingLead_ before it gets here, so wrapping
// loses nothing.
void Console::newLine() {
    pendingLead_ = 0;
    column_ = 1;
    wrapPending_ = false;
    lineFeed();
}

void Console::cursorLeft(int columns) {
    // With the last column just written the cursor stands past it, so one
    // step back lands on that last character (a backspace at the end of a
    // full line rubs out what was typed there).
    const int from = wrapPending_ ? kColumns + 1 : column_;
    pendingLead_ = 0;
    wrapPending_ = false;
    // Stops at column 1 without going back to the row above; a negative count does not move the
    // cursor.
    column_ = std::clamp(from - std::max(columns, 0), 1, kColumns);
}

void Console::lineFeed() {
    // Only the bottom row of the region scrolls. Below the region the cursor moves down to the
    // last screen row and then stays there. The column is kept.
    if (row_ == scrollBottom_) {
        scrollUp();
    } else if (row_ < kRows) {
        ++row_;
    }
}

void Console::scrollUp() {
    // The move must come before the clearing; the other way round, the bottom line would be lost
    // and a blank row moved up.
    text_.moveRowsUp(scrollTop_, scrollBottom_);
    clearCells(scrollBottom_, 1, kColumns);
}

// Both columns are included and clamped, but the row must be valid already.
void Console::clearCells(int row, int fromColumn, int toColumn) {
    fromColumn = std::clamp(fromColumn, 1, kColumns);
    toColumn = std::clamp(toColumn, 1, kColumns);
    if (fromColumn > toColumn) return;
    // Half a kanji left outside the cleared range goes too.
    if (text_.at(row, fromColumn).trail && fromColumn > 1)
        text_.at(row, fromColumn - 1) = blankCell();
    // Clearing columns 5 to 6 with a kanji on 6 and 7 blanks 7 as well, so no trail half is left
    // without its lead.
    if (text_.at(row, toColumn).wide && toColumn < kColumns)
        text_.at(row, toColumn + 1) = blankCell();
    for (int column = fromColumn; column <= toColumn; ++column) text_.at(row, column) = blankCell();
}

// Leaves the marks for kanji halves unset; writeCells adds them.
Cell Console::penCell(uint8_t byte) const {
    Cell cell;
    cell.byte = byte;
    cell.colour = uint8_t(colour_ & 15);
    cell.background = uint8_t(background_);
    cell.blink = blink_;
    cell.reverse = reverse_;
    return cell;
}

void Console::flushPendingLead() {
    if (pendingLead_ == 0) return;
    const uint8_t lead = pendingLead_;
    pendingLead_ = 0;
    writeCells(lead, 0);
}

void Console::putByte(uint8_t byte) {
    if (pendingLead_ != 0) {
        if (station::isTrailByte(byte)) {
            const uint8_t lead = pendingLead_;
            pendingLead_ = 0;
            writeCells(lead, byte);
            return;
        }
        flushPendingLead();
    }
    if (station::isLeadByte(byte)) {
        pendingLead_ = byte;
        return;
    }
    writeCells(byte, 0);
}

void Console::writeCells(uint8_t lead, uint8_t trail) {
    const int width = trail != 0 ? 2 : 1;
    // A kanji with just one column left moves to the next line whole, leaving that column as it
    // was.
    if (wrapPending_ || column_ + width - 1 > kColumns) newLine();
    // Overwriting half of a kanji rubs out its other half.
    clearCells(row_, column_, column_ + width - 1);
    Cell first = penCell(lead);
    if (width == 2) {
        first.wide = true;
        Cell second = penCell(trail);
        second.trail = true;
        text_.at(row_, column_ + 1) = second;
    }
    text_.at(row_, column_) = first;
    column_ += width;
    // After the last column the line break is put off until another character comes. A full line
    // followed by CR LF therefore leaves no empty row, and filling the bottom right corner does
    // not scroll at once.
    if (column_ > kColumns) {
        column_ = kColumns;
        wrapPending_ = true;
    }
}

void Console::writeDevice(std::string_view bytes) {
    for (char c : bytes) deviceByte(uint8_t(c));
}

void Console::deviceByte(uint8_t byte) {
    if (!pendingEscape_.empty() && continueEscape(byte)) return;
    if (!station::isControlByte(byte)) {
        putByte(byte);
        return;
    }
    // A lead byte cut off by a control byte stands alone.
    flushPendingLead();
    switch (byte) {
        case kEsc:
            pendingEscape_.assign(1, char(kEsc));
            return;
        case '\r':
            column_ = 1;
            wrapPending_ = false;
            return;
        case '\n':
            wrapPending_ = false;
            lineFeed();
            return;
        case '\b':
            cursorLeft(1);
            return;
        case '\a':
            bell();
            return;
        case '\t': {
            const int stop = std::min(kColumns, ((column_ - 1) / 8 + 1) * 8 + 1);
            while (column_ < stop && !wrapPending_) writeCells(' ', 0);
            return;
        }
        default:  // every other control byte shows nothing and does nothing
            return;
    }
}

// Feeds one byte to the escape sequence in progress. Returns false when the
// byte does not belong to it: the sequence is then dropped and the byte is
// handled as ordinary output.
bool Console::continueEscape(uint8_t byte) {
    auto keep = [&] {
        if (pendingEscape_.size() < kMaxEscapeLength) pendingEscape_.push_back(char(byte));
    };
    const bool complete = pendingEscape_.size() < kMaxEscapeLength;
    if (pendingEscape_.size() == 1) {
        if (byte == '[' || byte == ']' || byte == 'P' || byte == 'X' || byte == '^' ||
            byte == '_' || (byte >= 0x20 && byte <= 0x2f)) {
            keep();
            return true;
        }
        if (byte >= 0x30 && byte <= 0x7e) {  // a two-byte sequence: nothing we act on
            pendingEscape_.clear();
            return true;
        }
        pendingEscape_.clear();
        return false;
    }
    const char kind = pendingEscape_[1];
    if (kind == '[') {
        if (byte >= 0x20 && byte <= 0x3f) {
            keep();
            return true;
        }
        if (byte >= 0x40 && byte <= 0x7e) {
            const std::string body = pendingEscape_.substr(2);
            pendingEscape_.clear();
            if (complete) controlSequence(body, char(byte));
            return true;
        }
        pendingEscape_.clear();
        return false;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        // A string sequence (window titles and the like): swallowed whole,
        // up to BEL; any other control byte ends it early.
        if (byte == '\a') {
            pendingEscape_.clear();
            return true;
        }
        if (station::isControlByte(byte) && byte != 0x7f) {
            pendingEscape_.clear();
            return false;
        }
        keep();
        return true;
    }
    // ESC, intermediates, then a final byte.
    if (byte >= 0x20 && byte <= 0x2f) {
        keep();
        return true;
    }
    pendingEscape_.clear();
    return byte >= 0x30 && byte <= 0x7e;
}

void Console::controlSequence(const std::string& body, char final) {
    // Private and intermediate forms (ESC[>5h, ESC[?25l ...) are not ours.
    if (std::any_of(body.begin(), body.end(),
                    [](char c) { return (c < '0' || c > '9') && c != ';'; })) {
        return;
    }
    const std::vector<int> values = parameters(body);
    const int first = values[0];
    switch (final) {
        case 'H':
        case 'f':
            // Missing or zero parameters mean 1: ESC[H goes to 1,1 and ESC[5H to row 5, column 1.
            locate(std::max(first, 1), std::max(values.size() > 1 ? values[1] : 1, 1));
            return;
        case 'A':
            // locate does the clamping, so a move past an edge stops at the edge and does not
            // scroll.
            locate(row_ - std::max(first, 1), column_);
            return;
        case 'B':
            locate(row_ + std::max(first, 1), column_);
            return;
        case 'C':
            locate(row_, column_ + std::max(first, 1));
            return;
        case 'D':
            locate(row_, column_ - std::max(first, 1));
            return;
        case 'J':
            if (first == 2) {
                // Unlike the other two forms, this one also moves the cursor to the top left.
                clear();
            } else if (first == 0) {
                clearCells(row_, column_, kColumns);
                for (int row = row_ + 1; row <= kRows; ++row) clearCells(row, 1, kColumns);
            } else if (first == 1) {
                for (int row = 1; row < row_; ++row) clearCells(row, 1, kColumns);
                clearCells(row_, 1, column_);
            }
            return;
        case 'K':
            if (first == 0) clearCells(row_, column_, kColumns);
            if (first == 1) clearCells(row_, 1, column_);
            if (first == 2) clearCells(row_, 1, kColumns);
            return;
        case 'm':
            // The order matters: in "0;1;31" the reset comes first and the later values build on
            // it. An empty list arrives as a single 0 and resets.
            for (int value : values) selectGraphicRendition(value);
            return;
        default:
            return;
    }
}

// colour_ holds the hue in its low three bits, bright as 8 and blink as 16, so each case changes
// its own bits. From colour 7, "1;31" gives 15 and then 8 + 4 = 12, and a following 22 leaves 4.
void Console::selectGraphicRendition(int value) {
    const int bright = colour_ & 8;
    if (value == 0) {
        setColour(7, 0);
    } else if (value == 1) {
        colour_ |= 8;
    } else if (value == 22) {
        colour_ &= ~8;
    } else if (value == 5) {
        blink_ = true;
        // Blink is kept twice, in the flag that penCell copies and in this bit; the two must
        // change together.
        colour_ |= 16;
    } else if (value == 25) {
        blink_ = false;
        colour_ &= ~16;
    } else if (value == 7) {
        reverse_ = true;
    } else if (value == 27) {
        reverse_ = false;
    } else if (value >= 30 && value <= 37) {
        colour_ = (colour_ & 16) | bright | kAnsiToConsole[std::size_t(value - 30)];
    } else if (value == 39) {
        colour_ = (colour_ & 16) | bright | 7;
    } else if (value >= 40 && value <= 47) {
        background_ = kAnsiToConsole[std::size_t(value - 40)];
    } else if (value == 49) {
        background_ = 0;
    } else if (value >= 90 && value <= 97) {
        // The bright bit set here stays in colour_, so a later 30 to 37 is bright too until 22 or
        // 0 clears it.
        colour_ = (colour_ & 16) | 8 | kAnsiToConsole[std::size_t(value - 90)];
    } else if (value >= 100 && value <= 107) {
        // The background has a bright bit of its own, which 40 to 47 and 49 drop again.
        background_ = 8 | kAnsiToConsole[std::size_t(value - 100)];
    }
}

}  // namespace platform
