#include "platform/display/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "common/sjis.h"

namespace platform {
namespace {

// A terminal emulator as the oracle: whatever the renderer writes is read
// back as a screen of characters and colours.
class Oracle {
  public:
    // libvterm keeps a single buffer unless the alternate screen is enabled, and the display tests
    // depend on the switch to it and back. The hard reset readies the cells and has to come before
    // any input.
    explicit Oracle(int rows = kRows, int columns = kColumns) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Oracle() { vterm_free(vt_); }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // Rows and columns count from 1 as on the console, while libvterm counts from 0: cell(3, 5)
    // reads row 2, column 4 there. A position outside the screen leaves the zeroed cell, which
    // reads as a blank.
    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    // Row text in UTF-8 with trailing blanks cut (the right half of a wide
    // character adds nothing).
    std::string text(int row, int columns = kColumns) const {
        std::string out;
        for (int column = 1; column <= columns; ++column) {
            const VTermScreenCell c = cell(row, column);
            // libvterm marks the right half of a wide character with -1. Only the first code point
            // of a cell is used here, so a mark joined to a character does not show in the text
            // and has to be looked for in chars[1].
            if (c.chars[0] == uint32_t(-1)) continue;
            // A cell that was never written holds 0; as a space it keeps the text after it in its
            // column.
            appendUtf8(out, c.chars[0] == 0 ? ' ' : c.chars[0]);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    int foreground(int row, int column) const { return index(cell(row, column).fg); }
    // A blank shows only its background; its foreground is of no account.
    bool blank(int row, int column) const {
        const uint32_t c = cell(row, column).chars[0];
        return c == 0 || c == ' ';
    }
    int background(int row, int column) const { return index(cell(row, column).bg); }
    // Counted from 0, unlike cell() and text(), hence the "- 1" wherever it is compared with the
    // console's cursor.
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

  private:
    // Gives the palette number, or -1 for a colour held as RGB. libvterm's own default colours are
    // RGB, so a test that expects 0 passes only if the renderer has set black explicitly.
    static int index(const VTermColor& colour) {
        return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
    }
    // The branches follow how many bits fit into one, two, three or four bytes: 7, 11, 16 and
    // more. U+2500, the light rule, takes the third one and becomes e2 94 80.
    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

// The tests that resize a terminal under a live display, or end the process with one still open,
// keep installHandlers on.
TerminalOptions optionsFor(int fd, bool installHandlers = true) {
    TerminalOptions options;
    options.fd = fd;
    options.installHandlers = installHandlers;
    return options;
}

// A busy console: title bar, a scrolling log, kanji, the status row.
Console busyConsole() {
    Console console;
    console.graphic().fillBox(2, 2, 637, 14, 3);
    console.graphic().box(0, 0, 639, 385, 7);
    console.setColour(0);
    console.print(" (( Zedarad MailBox )) JA1XYZ's RBBS System ");
    console.setScrollRegion(2, 24);
    console.locate(2, 1);
    for (int line = 0; line < 22; ++line) {
        console.setColour(line % 8);
        console.print("line " + std::to_string(line) +
                      " \x8a\xbf\x8e\x9a text text text text text");
        console.print(" and more up to the edge" + std::string(line % 3, '.'));
        console.newLine();
    }
    // Row 25 lies outside the scroll region. The text starts in column 2, so the row is expected
    // to read back with one leading blank.
    console.locate(25, 2);
    console.setColour(7);
    // Shift JIS: the first five bytes are half-width katakana of one cell each, the pairs after
    // the blanks are kanji of two cells each.
    console.print("\xdb\xb8\xde\xb2\xdd  \x92\xca\x90\x4d  M-DOS");
    return console;
}

// Every escape the renderer writes is one of its own: CSI with digits,
// ';' and '?', ending in a cursor, colour, erase or mode letter, or the
// display's save and restore of the cursor. No other control byte appears.
::testing::AssertionResult onlyOwnControls(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = uint8_t(bytes[i]);
        // The C1 controls U+0080 to U+009F are c2 80 to c2 9f in UTF-8. A lone byte in that range
        // is not reported, because it also occurs inside ordinary characters, such as the last two
        // bytes of e2 94 80.
        if (byte == 0xc2 && i + 1 < bytes.size() && uint8_t(bytes[i + 1]) < 0xa0) {
            return ::testing::AssertionFailure() << "C1 control at " << i;
        }
        // The bell is the one control byte let through besides escape. Carriage return and line
        // feed fail below, so text made of lines must have them removed first.
        if (byte == '\a') continue;
        if (byte == 0x7f || (byte < 0x20 && byte != 0x1b)) {
            return ::testing::AssertionFailure() << "control byte " << int(byte) << " at " << i;
        }
        if (byte != 0x1b) continue;
        if (i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            return ::testing::AssertionFailure() << "escape without [ at " << i;
        }
        std::size_t j = i + 2;
        // isdigit() is undefined for negative values, and a char of 0x80 or more may be negative,
        // hence the cast.
        while (j < bytes.size() &&
               (std::isdigit(uint8_t(bytes[j])) || bytes[j] == ';' || bytes[j] == '?'))
            ++j;
        // j now stands on the final letter, as on the h of ESC [?25h. A sequence cut off at the
        // end of the bytes fails as well.
        if (j >= bytes.size() || std::string("HGmJKhl").find(bytes[j]) == std::string::npos) {
            return ::testing::AssertionFailure() << "unexpected sequence at " << i;
        }
        // The loop's own ++i then steps past the final letter.
        i = j;
    }
    return ::testing::AssertionSuccess();
}

TEST(TerminalRenderer, DrawsTextColoursAndCursor) {
    Console console;
    console.locate(3, 5);
    console.setColour(4);
    console.print("Hello");
    console.setColour(12, 1);
    console.print("!");
    // 18 is 16 + 2: the 16 asks for blinking and the 2 is the colour, green, which has the same
    // number in ANSI.
    console.setColour(18);
    console.print("B");
    // writeDevice() acts on escape sequences in the text, so this R is set to reverse and green by
    // the console before the renderer sees it.
    console.writeDevice("\x1b[7m\x1b[32mR");
    TerminalRenderer renderer;
    Oracle oracle;
    const std::string bytes = renderer.update(console);
    oracle.feed(bytes);
    EXPECT_TRUE(onlyOwnControls(bytes));
    EXPECT_EQ(oracle.text(3), "    Hello!BR");
    EXPECT_EQ(oracle.foreground(3, 5), 1);  // console red is ANSI red
    EXPECT_EQ(oracle.background(3, 5), 0);
    EXPECT_EQ(oracle.foreground(3, 10), 9);  // bright red
    EXPECT_EQ(oracle.background(3, 10), 4);  // on blue
    EXPECT_EQ(oracle.foreground(3, 11), 2);
    EXPECT_TRUE(oracle.cell(3, 11).attrs.blink);
    EXPECT_FALSE(oracle.cell(3, 10).attrs.blink);
    // Reverse is resolved here: green on black becomes black on green.
    EXPECT_EQ(oracle.foreground(3, 12), 0);
    EXPECT_EQ(oracle.background(3, 12), 2);
    EXPECT_EQ(oracle.background(1, 1), 0);
    // Eight characters from column 5 on fill columns 5 to 12 and leave the cursor in column 13,
    // which is 12 counted from 0.
    EXPECT_EQ(oracle.cursor().row, 2);
    EXPECT_EQ(oracle.cursor().col, 12);
}

// A half-width sound mark with no katakana before it would be drawn by
// grapheme-joining terminals into the cell on its left; it is drawn as a
// spacing mark of its own there, and kept after a katakana.
TEST(TerminalRenderer, ASoundMarkOfItsOwnKeepsItsCell) {
    Console console;
    console.setColour(20, 0);
    // The literal is split after \xde because the D that follows is a hexadecimal digit and would
    // be read as part of the escape.
    console.print(
        " <<< \xde"
        "DISCONNECT\xde\x92\x76 >>> \xb8\xde \xdf");
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    EXPECT_EQ(oracle.text(1),
              " <<< \u02ba"
              "DISCONNECT\u02ba致 >>> ｸﾞ \u1d52");
    EXPECT_EQ(oracle.cell(1, 6).chars[0], 0x2bau);
    // text() shows just the first code point of a cell, so a D or a mark pulled into this cell
    // would go unnoticed without looking at the second.
    EXPECT_EQ(oracle.cell(1, 6).chars[1], 0u) << "nothing joined to it";
    EXPECT_EQ(oracle.cell(1, 7).chars[0], uint32_t('D'));
    // Five columns of " <<< ", the mark in 6, DISCONNECT in 7 to 16, a mark in 17, the kanji in 18
    // and 19, " >>> " in 20 to 24, then the katakana in 25 and its mark in 26.
    EXPECT_EQ(oracle.cell(1, 26).chars[0], 0xff9eu) << "after a katakana it is the real mark";
}

TEST(TerminalRenderer, ColourNumbersMapToTheAnsiColours) {
    // On the console bit 0 is blue and bit 2 is red; in ANSI it is the other way round. Green (2)
    // and bright (8) keep their bits. So 3, green and blue, becomes 6, and 12, bright red, becomes
    // 9.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    Console console;
    for (int colour = 0; colour < 16; ++colour) {
        // The two numbers add up to 15, an odd sum, so they differ in each cell and a mix-up of
        // foreground and background would show. The bright half is tried as a background too.
        console.setColour(colour, 15 - colour);
        console.print("x");
    }
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(ansiColourOf(colour), expected[colour]);
        EXPECT_EQ(oracle.foreground(1, colour + 1), expected[colour]) << colour;
        EXPECT_EQ(oracle.background(1, colour + 1), expected[15 - colour]) << colour;
    }
}

TEST(TerminalRenderer, ShiftJisBecomesUtf8WithWidthsFromTheBytes) {
    Console console;
    // 漢字, half-width katakana ﾛｸﾞｲﾝ, then ruled-line pieces, which a terminal
    // may draw one column wide although they take two here.
    console.print("\x8a\xbf\x8e\x9a|\xdb\xb8\xde\xb2\xdd|\x86\xa2\x86\xa2X");
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    // Two rule characters come back as four, because the second cell of a rule is filled with a
    // further piece instead of a blank.
    EXPECT_EQ(oracle.text(1), "漢字|ﾛｸﾞｲﾝ|────X");
    EXPECT_EQ(oracle.cell(1, 1).width, 2);
    // By bytes the kanji take columns 1 to 4, the bar 5, the katakana 6 to 10, the second bar 11,
    // the two rules 12 to 15 and X 16. If the renderer left the advance to the terminal, narrow
    // rules would pull X to the left.
    EXPECT_EQ(oracle.cell(1, 5).chars[0], uint32_t('|'));
    EXPECT_EQ(oracle.cell(1, 12).chars[0], 0x2500u);
    EXPECT_EQ(oracle.cell(1, 16).chars[0], uint32_t('X'));
    EXPECT_EQ(oracle.cursor().col, 16);
}

TEST(TerminalRenderer, ControlBytesInCellsRenderAsBlanks) {
    Console console;
    // Every byte value straight into the cells, as a careless writer might.
    for (int i = 0; i < 256; ++i) console.text().at(1 + i / 80, 1 + i % 80).byte = uint8_t(i);
    // Escape followed by ] opens a string command that makes a terminal swallow the text after it.
    // With the escape drawn as a blank, the ] is an ordinary character.
    console.text().at(5, 1).byte = 0x1b;
    console.text().at(5, 2).byte = ']';
    console.text().at(5, 3).byte = 0x9b;  // a C1 CSI on its own
    TerminalRenderer renderer;
    const std::string bytes = renderer.update(console);
    EXPECT_TRUE(onlyOwnControls(bytes));
    Oracle oracle;
    oracle.feed(bytes);
    // Row 1 holds the bytes 0 to 79. The 32 control bytes come out as blanks, and the next five
    // are the printable 0x20 to 0x24.
    EXPECT_EQ(oracle.text(1).substr(0, 32 + 5), std::string(32, ' ') + " !\"#$");
    EXPECT_EQ(oracle.cell(5, 2).chars[0], uint32_t(']'));
}

TEST(TerminalRenderer, GraphicPlaneGivesTheBackground) {
    Console console;
    console.graphic().fillBox(2, 2, 637, 14, 3);      // the title bar: 13 of 16 pixel rows
    console.graphic().line(0, 16, 639, 16, 7);        // a rule one pixel high
    // x 80 to 87 is column 11 (80 / 8 + 1) and y 384 to 399 is row 25 (384 / 16 + 1), so the box
    // covers exactly one cell.
    console.graphic().fillBox(80, 384, 87, 399, 24);  // colour 24 is drawn as 8
    console.setColour(0);
    console.print("Title");
    console.locate(2, 1);
    console.setColour(7, 4);
    console.print("own");
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    // The bar covers x 2 to 7 and y 2 to 14 of this cell, 78 of its 128 pixels, and that is enough
    // for a background. The rule below covers 8 of 128 and is not.
    EXPECT_EQ(oracle.background(1, 1), 6);  // cyan
    EXPECT_EQ(oracle.foreground(1, 1), 0);
    EXPECT_EQ(oracle.background(1, 40), 6);
    EXPECT_EQ(oracle.background(2, 1), 1);  // the rule is not a fill: the cell's own red
    EXPECT_EQ(oracle.background(2, 10), 0);
    EXPECT_EQ(oracle.background(25, 11), 8);
    EXPECT_EQ(oracle.background(25, 12), 0);
}

// The background hatch (dots one on, three off, on every other line, as the
// station's backgroundPattern draws it) is too thin to colour a cell: a
// blank cell over it shows braille dots in the hatch's colour, a text cell
// keeps its text, and the lines and boxes of the frame are no hatch.
TEST(TerminalRenderer, TheBackgroundHatchShowsAsDotsInItsColour) {
    for (const uint8_t colour : {uint8_t(9), uint8_t(24)}) {
        Console console;
        auto& g = console.graphic();
        for (int y = 0; y <= 396; y += 4) {
            g.dashedLine(0, y, 639, y, colour, 0x8888);
            g.dashedLine(2, y + 2, 639, y + 2, colour, 0x8888);
        }
        g.fillBox(2, 2, 637, 14, 3);
        g.fillBox(0, 385, 639, 399, 0);
        console.locate(10, 5);
        console.print("text");
        TerminalRenderer renderer;
        Oracle oracle;
        oracle.feed(renderer.update(console));
        const uint8_t shown = colour & 15;  // colour 24 is drawn as 8
        const std::string dots = "\u2895";
        std::string hatchRow;
        for (int column = 1; column <= kColumns; ++column) hatchRow += dots;
        EXPECT_EQ(oracle.text(5), hatchRow) << int(colour);
        EXPECT_EQ(oracle.foreground(5, 7), ansiColourOf(shown));
        EXPECT_EQ(oracle.text(10).substr(4 * dots.size(), 4), "text") << "text stays";
        EXPECT_EQ(oracle.text(25), "") << "the strip under the keys is filled black";
        EXPECT_EQ(oracle.background(1, 40), 6) << "the title bar covers the hatch";
    }
    // Lines, boxes and rings are no hatch however thin.
    Console drawing;
    drawing.graphic().box(0, 0, 639, 385, 7);
    drawing.graphic().line(0, 16, 639, 16, 7);
    drawing.graphic().ellipse(320, 200, 100, 75, 5);
    drawing.graphic().line(0, 100, 639, 300, 2);
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(drawing));
    for (int row = 1; row <= kRows; ++row) EXPECT_EQ(oracle.text(row), "") << row;
    // Where the picture itself is drawn coarsely (the title), its pixels show
    // and no cell is taken for a hatch, however sparse a ring's pixels are.
    Console rings;
    for (int k = 0; k < 7; ++k)
        for (int r = 51 + 8 * k; r < 59 + 8 * k; ++r)
            rings.graphic().ellipse(100, 220, r, r * 3 / 4, uint8_t(7 - k));
    rings.graphic().dashedLine(0, 380, 639, 380, 9, 0x8888);
    const std::string coarse = TerminalRenderer(true).update(rings);
    EXPECT_EQ(coarse.find("\u2895"), std::string::npos);
    EXPECT_NE(coarse.find("\u2580"), std::string::npos) << "the rings as half blocks";
}

TEST(TerminalRenderer, UnchangedScreenWritesNothingAndOneCellWritesLittle) {
    Console console = busyConsole();
    TerminalRenderer renderer;
    Oracle oracle;
    const std::string full = renderer.update(console);
    oracle.feed(full);
    EXPECT_LT(full.size(), 5000u) << "a full redraw stays within a few kilobytes";
    EXPECT_EQ(renderer.update(console), "");

    console.locate(12, 40);
    console.print("#");
    const std::string one = renderer.update(console);
    // Room for a cursor move, a colour change and the character, but not for redrawing the row.
    EXPECT_LE(one.size(), 40u) << one;
    oracle.feed(one);
    EXPECT_EQ(oracle.cell(12, 40).chars[0], uint32_t('#'));
    EXPECT_EQ(renderer.update(console), "");

    // Everything the oracle shows matches a fresh full drawing.
    Oracle fresh;
    TerminalRenderer freshRenderer;
    fresh.feed(freshRenderer.update(console));
    for (int row = 1; row <= kRows; ++row) {
        EXPECT_EQ(oracle.text(row), fresh.text(row)) << row;
        for (int column = 1; column <= kColumns; ++column) {
            // An incremental drawing and a full one may leave different foregrounds under a blank,
            // which nobody can see, so they are compared only where a character stands.
            if (!fresh.blank(row, column)) {
                ASSERT_EQ(oracle.foreground(row, column), fresh.foreground(row, column))
                    << row << "," << column;
            }
            ASSERT_EQ(oracle.background(row, column), fresh.background(row, column))
                << row << "," << column;
        }
    }
    EXPECT_EQ(fresh.text(3).substr(0, 7), "line 1 ");
    EXPECT_EQ(fresh.text(25), " ﾛｸﾞｲﾝ  通信  M-DOS");
}

TEST(TerminalRenderer, EveryKindOfChangeIsSeenAndACopyIsNoChange) {
    Console console;
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    console.graphic().fillBox(0, 0, 7, 15, 4);  // the cell at row 1, column 1
    oracle.feed(renderer.update(console));
    EXPECT_EQ(oracle.background(1, 1), 1);  // console red is ANSI red
    // Another console of the same program, as after a restart, is drawn
    // whole; a copy of the one just drawn needs nothing.
    Console other;
    other.print("Z");
    oracle.feed(renderer.update(other));
    EXPECT_EQ(oracle.text(1), "Z");
    // A different object with equal contents: the renderer has to judge by the console's state,
    // not by its address.
    Console copy = other;
    EXPECT_EQ(renderer.update(copy), "");
}

TEST(TerminalRenderer, ScrollingAndOverwritesFollowInTheOracle) {
    // Many small updates in a row, each checked against a fresh drawing.
    Console console = busyConsole();
    TerminalRenderer renderer;
    Oracle oracle;
    oracle.feed(renderer.update(console));
    // Row 24 is the bottom of the scroll region, so the newLine() after each of the first three
    // steps scrolls the log. The fourth puts a kanji into columns 79 and 80, at the right edge;
    // the fifth clears the screen, and the last changes the colour and puts it back.
    const std::string steps[] = {"\x1b[24;1Hhello \x8a\xbf\r", "\x1b[24;2HX", "\x1b[24;7Habc",
                                 "\x1b[5;79H\x8e\x9a",         "\x1b[2J",     "\x1b[31mred\x1b[0m"};
    for (const std::string& step : steps) {
        console.writeDevice(step);
        // Written before the update, so that one update has to carry both the step and the move or
        // scroll after it.
        console.newLine();
        oracle.feed(renderer.update(console));
        // A new renderer remembers no screen and draws everything, which makes it the yardstick.
        // Its oracle must be new as well, or old cells could hide something left undrawn.
        Oracle fresh;
        TerminalRenderer freshRenderer;
        fresh.feed(freshRenderer.update(console));
        for (int row = 1; row <= kRows; ++row) {
            ASSERT_EQ(oracle.text(row), fresh.text(row)) << "row " << row << " after " << step;
            for (int column = 1; column <= kColumns; ++column) {
                if (!fresh.blank(row, column)) {
                    ASSERT_EQ(oracle.foreground(row, column), fresh.foreground(row, column))
                        << row << "," << column << " after " << step;
                }
                ASSERT_EQ(oracle.background(row, column), fresh.background(row, column))
                    << row << "," << column << " after " << step;
            }
        }
        EXPECT_EQ(oracle.cursor().row, console.cursorRow() - 1);
        EXPECT_EQ(oracle.cursor().col, console.cursorColumn() - 1);
    }
}

TEST(TerminalRenderer, BellAndCursorVisibility) {
    Console console;
    TerminalRenderer renderer;
    EXPECT_NE(renderer.update(console).find("\x1b[?25h"), std::string::npos);
    // Two rings between updates come out as a single bell, and the update after that is silent, so
    // the renderer remembers the count it has already sounded.
    console.bell();
    console.bell();
    EXPECT_EQ(renderer.update(console), "\a");
    EXPECT_EQ(renderer.update(console), "");
    console.setCursorVisible(false);
    // Compared whole: hiding the cursor must not bring a cursor move or a colour along.
    EXPECT_EQ(renderer.update(console), "\x1b[?25l");
}

TEST(TerminalRenderer, InvalidateRepaintsEverything) {
    Console console = busyConsole();
    TerminalRenderer renderer;
    const std::string first = renderer.update(console);
    renderer.invalidate();
    // Byte for byte the same, so a full drawing does not depend on what the renderer wrote before.
    EXPECT_EQ(renderer.update(console), first);
    // redrawLast() gets no console and works from the frame the renderer kept.
    EXPECT_EQ(renderer.redrawLast(), first);
}

// --- the display on a real terminal device ---------------------------------------

// Box-drawing characters and rules take two cells on the console and one
// column on a terminal: the second cell carries the line on (its right arm,
// as the PC-98 draws it), so boxes and rules are unbroken; a character
// without a right arm, and any other narrow one, keeps a blank after it.
TEST(TerminalRenderer, BoxDrawingAndRulesRunOnThroughTheirSecondCell) {
    // Take the first case: four characters fill eight cells. The corner and the two rules have a
    // right arm and run on, which gives the left corner and five rule pieces; the right corner has
    // none, and the blank after it is cut by text(). The piece carried on has the weight of the
    // right arm: light after ┠, heavy after ┯.
    const struct {
        const char* console;
        const char* terminal;
    } cases[] = {
        {"┏━━┓", "┏━━━━━┓"}, {"┃  ┃", "┃   ┃"},    {"┗━━┛", "┗━━━━━┛"}, {"├─┼─┤", "├───┼───┤"},
        {"┠┯┨", "┠─┯━┨"},    {"――――", "――――――――"}, {"◎■①X", "◎ ■ ① X"}, {"漢─字", "漢──字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        Console console;
        // The literals are UTF-8 and the console holds Shift JIS, in which these characters are
        // two bytes and so two cells.
        console.print(station::sjis(c.console));
        TerminalRenderer renderer;
        Oracle oracle;
        oracle.feed(renderer.update(console));
        EXPECT_EQ(oracle.text(1), c.terminal);
        // What the console drew over is the same on the normal screen.
        Oracle normal;
        normal.feed(renderer.lastFrameAsLines());
        EXPECT_EQ(normal.text(1), c.terminal);
    }
}

// The last frame for the normal screen: its rows from the first that shows
// anything to the last, in their colours, each from column 1, so it reads
// the same wherever the terminal's cursor was.
TEST(TerminalRenderer, TheLastFrameAsLinesForTheNormalScreen) {
    TerminalRenderer renderer;
    EXPECT_EQ(renderer.lastFrameAsLines(), "") << "no frame yet";
    Console console;
    console.locate(3, 5);
    console.setColour(14, 0);
    console.print(station::sjis("MS-DOSが正常常駐しました。"));
    console.locate(5, 1);
    console.setColour(3, 0);
    console.print(station::sjis("ﾞEXITﾞ"));
    console.setColour(7, 0);
    console.print(station::sjis("で本起動します。"));
    // The returned bytes are dropped: the call is there to make the renderer keep this frame.
    renderer.update(console);
    const std::string lines = renderer.lastFrameAsLines();
    std::string withoutLineEnds = lines;
    // onlyOwnControls() counts line ends as stray control bytes, and here they are wanted.
    std::erase_if(withoutLineEnds, [](char c) { return c == '\r' || c == '\n'; });
    EXPECT_TRUE(onlyOwnControls(withoutLineEnds));
    Oracle normal(6, 80);
    // The old line takes row 1, so the console's rows 3, 4 and 5 land on 2, 3 and 4. The empty row
    // between the two texts is kept, while those above and below them are left out.
    normal.feed("$ old output\r\n" + lines);
    EXPECT_EQ(normal.text(1), "$ old output");
    EXPECT_EQ(normal.text(2), "    MS-DOSが正常常駐しました。");
    EXPECT_EQ(normal.text(3), "");
    EXPECT_EQ(normal.text(4), "\u02baEXIT\u02baで本起動します。");
    EXPECT_EQ(normal.foreground(2, 5), ansiColourOf(14));
    EXPECT_EQ(normal.foreground(4, 2), ansiColourOf(3));
    EXPECT_EQ(normal.cursor().row, 4) << "the cursor under the last line";
    EXPECT_EQ(normal.cursor().col, 0);
}

// The display writes to the slave end, and the test reads at the master end what a terminal would
// have received. The 26 rows are one more than the console needs, which leaves a row for notices.
class PtyTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 26;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        termios modes{};
        tcgetattr(slave_, &modes);
        // In raw mode the terminal driver passes output on unchanged; otherwise it could turn a
        // line feed into two bytes.
        cfmakeraw(&modes);
        tcsetattr(slave_, TCSANOW, &modes);
        // The slave stays open during a test, so a blocking read would hang once the output is
        // used up. Non-blocking, it fails instead and ends the loop in drain().
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    std::string drain() {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, std::size_t(n));
        }
        return out;
    }
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = uint16_t(columns);
        size.ws_row = uint16_t(rows);
        // The size is set before the signal, because whoever handles the signal asks for the size.
        // raise() returns after a handler has run, so the next present() can already act on it.
        ioctl(master_, TIOCSWINSZ, &size);
        raise(SIGWINCH);  // the kernel signals only the terminal's own session
    }
    int master_ = -1, slave_ = -1;
};

TEST_F(PtyTerminal, EntersDrawsFollowsResizesAndRestores) {
    Console console = busyConsole();
    Oracle oracle(26, 80);
    {
        // The display lives in a block of its own because its destructor writes too, and the
        // checks after the block read that output.
        auto display = makeTerminalDisplay(optionsFor(slave_));
        display->present(console);
        std::string bytes = drain();
        // rfind(x, 0) looks at position 0 alone and so means "starts with": the alternate screen
        // is entered before anything is drawn.
        EXPECT_EQ(bytes.rfind("\x1b[?1049h", 0), 0u);
        oracle.feed(bytes);
        EXPECT_EQ(oracle.text(3).substr(0, 7), "line 1 ");
        display->present(console);
        EXPECT_EQ(drain(), "");

        // The notice carries a command that would set the window title. Its escape and bell are
        // dropped, and the printable rest stays as plain text.
        display->notice("COM1: /dev/ttyUSB0 is not there\x1b]0;x\a; trying again");
        display->present(console);
        oracle.feed(drain());
        EXPECT_EQ(oracle.text(26), "COM1: /dev/ttyUSB0 is not there]0;x; trying again");
        EXPECT_EQ(oracle.cursor().row, console.cursorRow() - 1);

        resize(70, 20);
        display->present(console);
        bytes = drain();
        // A new size means a complete repaint, so each one is read by a fresh oracle of that size.
        Oracle small(20, 70);
        small.feed(bytes);
        EXPECT_EQ(small.text(1, 70).rfind("The terminal is 70x20", 0), 0u) << small.text(1, 70);
        display->present(console);
        EXPECT_EQ(drain(), "") << "nothing more while it is too small";

        // Wide enough but one row short of 25, so the console still does not fit and the message
        // is written again with the new numbers.
        resize(80, 24);
        display->present(console);
        Oracle shorter(24, 80);
        shorter.feed(drain());
        EXPECT_EQ(shorter.text(1).rfind("The terminal is 80x24", 0), 0u)
            << "the notice follows the size: " << shorter.text(1);

        resize(100, 30);
        display->present(console);
        Oracle large(30, 100);
        large.feed(drain());
        // (100 - 80) / 2 = 10 columns stay free on the left and (30 - 25) / 2 = 2 rows above, so
        // console row 3 is terminal row 5. The notice follows in row 2 + 25 + 1 = 28.
        EXPECT_EQ(large.text(3 + 2, 100).substr(10, 7), "line 1 ") << "the console is centred";
        EXPECT_EQ(large.text(3 + 2, 100).substr(0, 10), std::string(10, ' '));
        EXPECT_EQ(large.text(28, 100).rfind("COM1: /dev/ttyUSB0", 0), 0u)
            << "the notice sits under the console";

        display->suspend(Display::LeaveBehind::Nothing);
        bytes = drain();
        // The sequence that leaves the alternate screen is 8 bytes long, and nothing may follow it
        // here.
        EXPECT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?1049l") << "nothing left behind";
        display->present(console);
        EXPECT_EQ(drain(), "");
        // The repaint comes from resume() itself, without waiting for the next present().
        display->resume();
        bytes = drain();
        EXPECT_EQ(bytes.rfind("\x1b[?1049h", 0), 0u);
        EXPECT_NE(bytes.find("line 1 "), std::string::npos);
        display->present(console);
        display->suspend(Display::LeaveBehind::ConsoleText);  // as the platform does at exit
        bytes = drain();
        ASSERT_NE(bytes.find("\x1b[?1049l"), std::string::npos);
        Oracle normal(30, 100);
        // What follows the switch back lands on the normal screen, so the oracle starts there. The
        // frame stands at the left edge, not centred as on the alternate screen.
        normal.feed(bytes.substr(bytes.find("\x1b[?1049l")));
        EXPECT_EQ(normal.text(1, 100).rfind(" (( Zedarad MailBox ))", 0), 0u)
            << "the console's last frame on the normal screen: " << normal.text(1, 100);
        EXPECT_EQ(normal.text(3, 100).rfind("line 1 ", 0), 0u);
    }
    // suspend() has already left the alternate screen. Leaving it a second time would make the
    // terminal restore an old cursor position over the text just written.
    const std::string last = drain();
    EXPECT_EQ(last.find("\x1b[?1049l"), std::string::npos) << "restored once only";
    EXPECT_NE(last.find("not there"), std::string::npos)
        << "notices are repeated on the normal screen";
}

TEST_F(PtyTerminal, ALongNoticeWrapsOntoTheNextRows) {
    // Set before the display is made, which therefore needs no signal to learn the size.
    resize(80, 28);
    auto display = makeTerminalDisplay(optionsFor(slave_, false));
    Console console = busyConsole();
    Oracle oracle(28, 80);
    // Exactly one full row, so the break falls between the two parts.
    const std::string first(80, 'a'), second = "the rest";
    display->notice(first + second);
    display->present(console);
    oracle.feed(drain());
    // The console takes rows 2-26 of the 28, the notice the two under it.
    EXPECT_EQ(oracle.text(27), first);
    EXPECT_EQ(oracle.text(28), second);
    display->notice("short");
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(27), "short");
    EXPECT_EQ(oracle.text(28), "") << "the longer notice's second row is cleared";
}

TEST_F(PtyTerminal, DestroyingTheDisplayRestoresTheTerminalAndLeavesTheLastFrame) {
    // The temporary display is destroyed at the end of this statement, so the drawing and the
    // restoring are both in the bytes read next, with no suspend() called.
    makeTerminalDisplay(optionsFor(slave_))->present(busyConsole());
    const std::string bytes = drain();
    const std::size_t restored = bytes.find("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[?1049h", restored), std::string::npos);
    Oracle normal(26, 80);
    normal.feed(bytes.substr(restored));
    EXPECT_EQ(normal.text(1).rfind(" (( Zedarad MailBox ))", 0), 0u) << normal.text(1);
    EXPECT_EQ(normal.text(23).rfind("line 21 ", 0), 0u) << normal.text(23);
}

TEST_F(PtyTerminal, OnA25RowTerminalANoticeCoversTheLastRowForAWhile) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    // A clock moved by hand, so no time is spent waiting. The display reads it through a reference
    // and must be gone before it; being declared later, it is destroyed earlier.
    auto now = std::chrono::steady_clock::time_point{};
    TerminalOptions options = optionsFor(slave_, false);
    options.noticeTime = std::chrono::seconds(8);
    options.clock = [&] { return now; };
    auto display = makeTerminalDisplay(options);
    Console console = busyConsole();
    Oracle oracle;
    display->present(console);
    oracle.feed(drain());
    const std::string statusRow = oracle.text(25);

    display->notice("tcp://tnc:4001 refused the connection");
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(25), "tcp://tnc:4001 refused the connection");
    EXPECT_TRUE(oracle.cell(25, 1).attrs.reverse);
    EXPECT_EQ(oracle.cursor().row, console.cursorRow() - 1) << "the cursor goes back";
    // While the notice is up and nothing changes, present() has nothing to write.
    display->present(console);
    EXPECT_EQ(drain(), "");

    console.locate(25, 70);
    console.print("x");  // the console's own row changes under the notice
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(25), "tcp://tnc:4001 refused the connection");

    // Nine seconds are past the eight of noticeTime. Nothing happens until the next present(),
    // which takes the notice down although the console has not changed since.
    now += std::chrono::seconds(9);
    display->present(console);
    oracle.feed(drain());
    // Just the start is compared, because the x in column 70 was added under the notice and has to
    // appear now as well.
    EXPECT_EQ(oracle.text(25).substr(0, statusRow.size()), statusRow);
    EXPECT_EQ(oracle.cell(25, 70).chars[0], uint32_t('x'));
    EXPECT_FALSE(oracle.cell(25, 1).attrs.reverse);
    display->present(console);
    EXPECT_EQ(drain(), "");

    const std::string row24 = oracle.text(24);
    // 80 characters fill one row and the rest needs another, so the notice starts one row higher,
    // on row 24.
    const std::string longer = std::string(80, 'b') + " and more";
    display->notice(longer);
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(24), std::string(80, 'b')) << "a longer notice takes two rows";
    EXPECT_EQ(oracle.text(25), " and more");
    now += std::chrono::seconds(9);
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(24), row24) << "both rows are the console's again";
    EXPECT_FALSE(oracle.cell(24, 1).attrs.reverse);
}

// A notice the sysop must see (a PLATFORM.INI line the program cannot use)
// stays over the last row until a key is pressed, however long that takes.
TEST_F(PtyTerminal, OnA25RowTerminalANoticeUntilAKeyStaysUntilAKey) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    auto now = std::chrono::steady_clock::time_point{};
    TerminalOptions options = optionsFor(slave_, false);
    options.noticeTime = std::chrono::seconds(8);
    options.clock = [&] { return now; };
    auto display = makeTerminalDisplay(options);
    Console console = busyConsole();
    Oracle oracle;
    display->present(console);
    oracle.feed(drain());
    const std::string statusRow = oracle.text(25);

    display->noticeUntilKey("PLATFORM.INI line 3: unknown setting \"pacng\"");
    display->present(console);
    oracle.feed(drain());
    now += std::chrono::minutes(10);
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(25), "PLATFORM.INI line 3: unknown setting \"pacng\"");

    display->keyPressed();
    display->present(console);
    oracle.feed(drain());
    EXPECT_EQ(oracle.text(25).substr(0, statusRow.size()), statusRow);
    EXPECT_FALSE(oracle.cell(25, 1).attrs.reverse);
}

// The child draws, then dies or exits without tearing the display down; the
// terminal must still be put back.
std::string childOutput(void (*end)(), int* status) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // release() gives up ownership, so no destructor runs in the child and the restoring has
        // to come from a signal handler or an exit hook.
        auto* display = makeTerminalDisplay(optionsFor(pipeFds[1])).release();
        display->present(Console());
        end();
        // Unlike exit(), _exit() runs no exit hooks.
        _exit(99);
    }
    // The read below ends when the last write end is closed. With the parent's own copy still open
    // it would wait forever.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    // Waiting comes after reading: a child blocked on a full pipe could not end.
    waitpid(child, status, 0);
    return out;
}

TEST(TerminalDisplayRestore, OnAFatalSignal) {
    int status = 0;
    const std::string out = childOutput([] { raise(SIGTERM); }, &status);
    // The process must still die of the signal, as its parent would expect; a handler that merely
    // called exit() would fail here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l");
}

TEST(TerminalDisplayRestore, AtExit) {
    int status = 0;
    // std::exit() runs the exit hooks but destroys no local objects. The status given must survive
    // the restoring.
    const std::string out = childOutput([] { std::exit(3); }, &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l");
}

TEST(HeadlessDisplay, DrawsNothing) {
    auto display = makeHeadlessDisplay();
    Console console = busyConsole();
    display->present(console);
    display->suspend(Display::LeaveBehind::ConsoleText);
    display->resume();
    // The calls leave the console as it was: a newly built one compares equal.
    EXPECT_EQ(console, busyConsole());
}

}  // namespace
}  // namespace platform
