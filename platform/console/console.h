// The console as a value: an 80x25 text plane over a 640x400 graphic plane.
//
// Programs draw into this model only; a front-end (terminal, headless, PNG
// snapshot) turns it into something a person sees. Nothing a program writes,
// and nothing a station sends, reaches the real terminal except through the
// renderer, which emits only positions and the colours named here.
//
// Colour codes: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow,
// 7 white, 8-15 the bright forms of 0-7; +16 makes text blink. The graphic
// plane keeps the same numbers as palette indices (a value above 15 is drawn
// as its code minus 16).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/graphic_plane.h"

namespace platform {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// One text cell. A two-byte Shift-JIS character occupies two cells: the lead
// byte in the left one (wide = true) and the trail byte in the right one
// (trail = true).
struct Cell {
    uint8_t byte = ' ';
    uint8_t colour = 7;      // foreground 0-15
    uint8_t background = 0;  // 0-15
    bool blink = false;
    bool reverse = false;
    bool wide = false;
    bool trail = false;
    bool operator==(const Cell&) const = default;
};

class TextPlane {
  public:
    TextPlane();
    // Rows and columns count from 1, as the console's own numbering does.
    // Inline: every byte shown costs a few of these.
    const Cell& at(int row, int column) const { return cells_[cellIndex(row, column)]; }
    Cell& at(int row, int column) {
        version_ = nextPlaneVersion();
        return cells_[cellIndex(row, column)];
    }
    // The bytes of one row, trailing blanks kept (80 bytes).
    std::string rowBytes(int row) const;
    // Rows top+1..bottom move up by one (the scroll of a region); row bottom
    // keeps what it had.
    void moveRowsUp(int top, int bottom);
    // Changes whenever a cell may have changed (at() without const).
    uint64_t version() const { return version_; }
    bool operator==(const TextPlane& other) const { return cells_ == other.cells_; }

  private:
    static int cellIndex(int row, int column) {
        if (row < 1 || row > kRows || column < 1 || column > kColumns) offScreen(row, column);
        return (row - 1) * kColumns + (column - 1);
    }
    [[noreturn]] static void offScreen(int row, int column);

    std::array<Cell, kColumns * kRows> cells_;
    uint64_t version_ = nextPlaneVersion();
};

class Console {
  public:
    Console();

    TextPlane& text() { return text_; }
    const TextPlane& text() const { return text_; }
    GraphicPlane& graphic() { return graphic_; }
    const GraphicPlane& graphic() const { return graphic_; }

    // Clears the text plane, homes the cursor, keeps the scrolling region.
    void clear();
    // Rows that newLine() scrolls; the rest stay put.
    void setScrollRegion(int topRow, int bottomRow);
    void setCursorVisible(bool visible);
    void locate(int row, int column);
    void setColour(int foreground, int background = 0);

    // The console's own text output: bytes are written as they are at the
    // cursor (a kanji kept whole, wrapping at column 80), control bytes
    // shown as nothing. newLine() goes to column 1 of the next row and
    // scrolls the region when the cursor is on its last row.
    void print(std::string_view sjis);
    void newLine();
    // Moves the cursor left by `columns`, stopping at column 1.
    void cursorLeft(int columns);

    // Writing through the console device: like print(), but CR, LF and BS
    // act, and the escape sequences ESC[r;cH / ESC[r;cf (cursor to row and
    // column), ESC[...m (colours: 0 reset, 1 bright, 5 blink, 7 reverse,
    // 30-37, 40-47), ESC[2J (clear), ESC[K (clear to end of line) take
    // effect. Any other sequence is swallowed, never shown. A sequence cut
    // at the end of one call continues with the next call.
    void writeDevice(std::string_view bytes);

    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool cursorVisible() const { return cursorVisible_; }
    int scrollTop() const { return scrollTop_; }
    int scrollBottom() const { return scrollBottom_; }
    int colour() const { return colour_; }

    // Number of bell characters sounded so far (the terminal front-end
    // rings the real bell for each new one).
    int bells() const { return bells_; }
    void bell() { ++bells_; }

    bool operator==(const Console&) const = default;

  private:
    void putByte(uint8_t byte);
    void scrollUp();
    void lineFeed();
    // Writes one character (trail = 0: one byte) at the cursor and advances.
    void writeCells(uint8_t lead, uint8_t trail);
    // A lead byte whose trail never came is shown on its own.
    void flushPendingLead();
    // Blanks columns fromColumn..toColumn of a row, with any kanji cut in half.
    void clearCells(int row, int fromColumn, int toColumn);
    Cell blankCell() const;
    Cell penCell(uint8_t byte) const;
    void deviceByte(uint8_t byte);
    bool continueEscape(uint8_t byte);
    void controlSequence(const std::string& body, char final);
    void selectGraphicRendition(int value);
    TextPlane text_;
    GraphicPlane graphic_;
    int row_ = 1, column_ = 1;
    int scrollTop_ = 1, scrollBottom_ = kRows;
    int colour_ = 7, background_ = 0;
    bool blink_ = false, reverse_ = false, cursorVisible_ = true;
    int bells_ = 0;
    std::string pendingEscape_;  // a device escape sequence not yet complete
    uint8_t pendingLead_ = 0;    // a lead byte waiting for its trail byte
    // The last column was just written: the next character goes to the next
    // line, but a CR or a cursor move first keeps it on this one.
    bool wrapPending_ = false;
};

}  // namespace platform
