// The terminal front-end: the console model drawn with UTF-8 and ANSI colours.
//
// TerminalRenderer is the pure part: it keeps the last frame it produced and
// turns the next console state into the bytes that change the terminal from
// one to the other (nothing at all when nothing changed). The terminal
// display around it owns the real terminal: alternate screen, hidden cursor,
// sizes and resizes, and putting everything back on exit or on a crash.
//
// What reaches the terminal is only ever: cursor positions, SGR colours, the
// UTF-8 form of printable cells, the bell, and the display's own fixed mode
// sequences. Control bytes in cells are drawn as blanks, so nothing a station
// sends can retitle, reprogram or wedge the sysop's terminal.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/display/display.h"

namespace platform {

// How a cell looks on the terminal: its glyph and resolved colours.
struct ScreenCell {
    std::string glyph = " ";  // UTF-8; empty for the right half of a wide cell
    uint8_t width = 1;        // columns the glyph owns (0 for a right half)
    uint8_t foreground = 7;   // console colour 0-15 after reverse
    uint8_t background = 0;   // console colour 0-15 after reverse
    bool blink = false;
    bool operator==(const ScreenCell&) const = default;
};

using ScreenFrame = std::array<ScreenCell, kColumns * kRows>;

// What the sysop should see for a console: text cells over the colours of
// the graphic plane. A cell takes its background from the graphic plane when
// one colour other than black covers at least half of its 8x16 pixels
// (frames and hatching one dot wide leave the text readable), otherwise
// from its own background. A blank cell over the dots of a background hatch
// shows a pattern of braille dots in their colour: a terminal cell has no
// pixels to show them by.
ScreenFrame screenFrameOf(const Console& console);

// The graphic plane drawn into the blank cells of a frame, two pixels a
// cell: the upper and lower halves of each blank cell (without a background
// of its own) in the colour most of their pixels have, as an upper half
// block over its background; a cell screenFrameOf() gave hatch dots counts
// as blank. Text cells stay as screenFrameOf() made them.
void addCoarseGraphics(ScreenFrame& frame, const Console& console);

// The ANSI colour number (0-15) of a console colour (0-15).
int ansiColourOf(int consoleColour);

class TerminalRenderer {
  public:
    // `coarseGraphics`: frames get addCoarseGraphics().
    explicit TerminalRenderer(bool coarseGraphics = false) : coarseGraphics_(coarseGraphics) {}
    // Bytes that bring the terminal from the last frame to this console.
    std::string update(const Console& console);
    // The next update() repaints everything (after a resize or a hand-over).
    void invalidate() { valid_ = false; }
    // The last frame drawn again in full, with the cursor put back.
    std::string redrawLast();
    // The last frame as lines of text in its colours for the terminal's
    // normal screen, from its first row that shows anything to its last,
    // each ended by CR LF; empty before the first frame.
    std::string lastFrameAsLines() const;
    // The next update() draws this row again whatever it holds (after
    // something else was written over it).
    void forgetRow(int row);
    // Where the console's top left cell sits on a larger terminal (1, 1 on
    // one of the console's own size); a change repaints everything.
    void setOrigin(int row, int column);

  private:
    void drawCell(std::string& out, int row, int column, const ScreenCell& cell);
    void moveTo(std::string& out, int row, int column);
    void setPen(std::string& out, const ScreenCell& cell);
    std::string repaint(const ScreenFrame& frame, bool full);
    void placeCursor(std::string& out, int row, int column, bool visible);

    bool coarseGraphics_;
    ScreenFrame last_{};
    // The versions of the planes last_ was made from.
    uint64_t lastTextVersion_ = 0, lastGraphicVersion_ = 0;
    bool valid_ = false;
    int bells_ = 0;
    // What the terminal is known to hold; 0 = not known.
    int termRow_ = 0, termColumn_ = 0;
    bool penKnown_ = false;
    ScreenCell pen_;
    int cursorRow_ = 1, cursorColumn_ = 1;
    bool cursorVisible_ = true, cursorStateKnown_ = false;
    int originRow_ = 1, originColumn_ = 1;
};

struct TerminalOptions {
    int fd = 1;  // where the terminal output goes
    // The size to assume when `fd` is not a terminal (tests); a real
    // terminal is asked, and asked again after every SIGWINCH.
    int columns = 80, rows = 25;
    // Restore the terminal at exit and on fatal signals (one display at a
    // time may do this), and follow SIGWINCH.
    bool installHandlers = true;
    // Show the graphic plane too, coarsely (addCoarseGraphics), for a
    // program whose picture matters more than its text.
    bool coarseGraphics = false;
    // How long a notice covers the last row of a terminal with no row to
    // spare, and the clock that measures it (steady_clock when empty).
    std::chrono::milliseconds noticeTime{8000};
    std::function<std::chrono::steady_clock::time_point()> clock;
};

std::unique_ptr<Display> makeTerminalDisplay(const TerminalOptions& options);
// The same on standard output, which must be a terminal.
std::unique_ptr<Display> makeTerminalDisplay(bool coarseGraphics);

// The text shown instead of the console while the terminal is too small.
std::string tooSmallNotice(int columns, int rows);

}  // namespace platform
