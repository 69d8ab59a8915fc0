/*
 * Drives Console from outside and checks what its screen then holds. Text goes in by two routes:
 * print places bytes in cells and drops control bytes, while writeDevice also acts on control
 * bytes and escape sequences. Results are read back through text(), whose cells carry the byte,
 * colours and wide/trail marks, and through the cursor, region and bell getters. Rows and columns
 * count from 1, and each test builds its own consoles, so no screen state passes between tests.
 * The tables of cases for half-overwritten kanji, cursor moves and colours run through
 * parameterised tests.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/console/console_font.h"

namespace platform {
namespace {

// "漢字" and "字" in Shift-JIS.
const std::string kKanji2 = "\x8a\xbf\x8e\x9a";
const std::string kJi = "\x8e\x9a";

// Strips trailing blanks so expected strings need no padding to the full width. A written space at
// the end of a row therefore looks the same as an untouched cell.
std::string trimmedRow(const Console& console, int row) {
    std::string bytes = console.text().rowBytes(row);
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    return bytes;
}

// --- text output -------------------------------------------------------------

TEST(ConsolePrint, WritesAtTheCursorInTheCurrentColour) {
    Console console;
    console.locate(3, 5);
    console.setColour(14, 1);
    console.print("AB");
    EXPECT_EQ(trimmedRow(console, 3), "    AB");
    const Cell& a = console.text().at(3, 5);
    EXPECT_EQ(a.byte, 'A');
    EXPECT_EQ(a.colour, 14);
    EXPECT_EQ(a.background, 1);
    EXPECT_FALSE(a.blink);
    EXPECT_EQ(console.cursorRow(), 3);
    EXPECT_EQ(console.cursorColumn(), 7);
}

// The colour code carries blink as an added 16: 18 is 16 + 2, so the cell gets colour 2 and its
// blink flag, while colour() still returns the full 18.
TEST(ConsolePrint, ColourAbove15Blinks) {
    Console console;
    console.setColour(18);
    EXPECT_EQ(console.colour(), 18);
    console.print("X");
    EXPECT_EQ(console.text().at(1, 1).colour, 2);
    EXPECT_TRUE(console.text().at(1, 1).blink);
}

// Only the ESC byte itself is dropped, so the rest of its sequence appears as plain text. Column 4
// holds the '3' of "[31m", still in the default colour 7, and the \a rings no bell.
TEST(ConsolePrint, ControlBytesAndEscapesAreNeitherShownNorActedOn) {
    Console console;
    console.print("A\rB\n\x1b[31mC\a\bD");
    EXPECT_EQ(trimmedRow(console, 1), "AB[31mCD");
    EXPECT_EQ(console.text().at(1, 4).colour, 7);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.bells(), 0);
}

TEST(ConsolePrint, WrapsAfterColumn80) {
    Console console;
    console.locate(1, 79);
    console.print("XY");
    // The last column is written but the cursor waits there: a CR keeps
    // the text on this line.
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 80);
    // The wait ends with the next character: Z wraps to row 2, column 1, and leaves the cursor in
    // column 2.
    console.print("Z");
    EXPECT_EQ(console.text().at(1, 79).byte, 'X');
    EXPECT_EQ(console.text().at(1, 80).byte, 'Y');
    EXPECT_EQ(trimmedRow(console, 2), "Z");
    EXPECT_EQ(console.cursorColumn(), 2);
}

// The 80 characters fill row 1 and leave the wrap waiting. The CR has to cancel that wait,
// otherwise y would land on row 2 instead of replacing the first x.
TEST(ConsolePrint, CarriageReturnAfterAFullLineStaysOnIt) {
    Console console;
    console.writeDevice(std::string(80, 'x') + "\r");
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 1);
    console.writeDevice("y");
    EXPECT_EQ(console.text().at(1, 1).byte, 'y');
    EXPECT_EQ(trimmedRow(console, 2), "");
}

TEST(ConsolePrint, NewLineScrollsOnlyTheRegion) {
    Console console;
    console.print("title");
    console.setScrollRegion(2, 24);
    // Labels each row up to 25, so a row that moved can be told from one that stayed. locate
    // places each label directly, which means nothing scrolls during the setup.
    for (int row = 2; row <= 25; ++row) {
        console.locate(row, 1);
        console.print("row" + std::to_string(row));
    }
    console.locate(24, 10);
    // On the region's bottom row a new line moves rows 3-24 up by one, loses row 2 and blanks row
    // 24. Rows 1 and 25 lie outside the region and must not change.
    console.newLine();
    EXPECT_EQ(trimmedRow(console, 1), "title");
    EXPECT_EQ(trimmedRow(console, 2), "row3");
    EXPECT_EQ(trimmedRow(console, 23), "row24");
    EXPECT_EQ(trimmedRow(console, 24), "");
    EXPECT_EQ(trimmedRow(console, 25), "row25");
    EXPECT_EQ(console.cursorRow(), 24);
    EXPECT_EQ(console.cursorColumn(), 1);

    console.locate(10, 5);
    console.newLine();  // inside the region: only moves down
    EXPECT_EQ(console.cursorRow(), 11);
    EXPECT_EQ(trimmedRow(console, 2), "row3");
}

// The 'a' fills column 80 of row 24 and the 'b' needs a new line, which scrolls the region. The
// 'a' ends up on row 23, the 'b' starts row 24, and "first" is pushed out of row 2.
TEST(ConsolePrint, WrappingOnTheLastRowScrolls) {
    Console console;
    console.setScrollRegion(2, 24);
    console.locate(2, 1);
    console.print("first");
    console.locate(24, 80);
    console.print("ab");
    EXPECT_EQ(trimmedRow(console, 2), "");
    EXPECT_EQ(console.text().at(23, 80).byte, 'a');
    EXPECT_EQ(trimmedRow(console, 24), "b");
}

// Home is row 1, column 1 of the screen, not the top of the region, which here starts at row 2.
TEST(ConsolePrint, ClearKeepsTheRegionAndHomes) {
    Console console;
    console.setScrollRegion(2, 24);
    console.print("junk");
    console.locate(9, 9);
    console.clear();
    EXPECT_EQ(trimmedRow(console, 1), "");
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.scrollTop(), 2);
    EXPECT_EQ(console.scrollBottom(), 24);
}

// 5 - 2 gives column 3; a further 10 stops at column 1 and does not go back to the row above.
TEST(ConsolePrint, CursorLeftStopsAtColumn1) {
    Console console;
    console.locate(4, 5);
    console.cursorLeft(2);
    EXPECT_EQ(console.cursorColumn(), 3);
    console.cursorLeft(10);
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 4);
}

TEST(ConsolePrint, BackspaceAtTheEndOfAFullLineRubsOutItsLastCharacter) {
    // The line editor's rub-out: left, a blank, left again.
    Console console;
    console.locate(3, 78);
    console.print("abc");
    ASSERT_EQ(console.cursorColumn(), 80);
    // The cursor is waiting past column 80, so one step left only ends the wait and stays on
    // column 80, over the 'c'. Going to 79 would rub out the 'b' instead.
    console.cursorLeft(1);
    console.print(" ");
    // The blank filled column 80 and started the wait again, so this step also ends on column 80.
    console.cursorLeft(1);
    EXPECT_EQ(console.cursorRow(), 3);
    EXPECT_EQ(console.cursorColumn(), 80);
    EXPECT_EQ(trimmedRow(console, 3), std::string(77, ' ') + "ab");
    // No wait is left by now, so two backspaces move two full columns, 80 to 78.
    console.writeDevice("\b\b");
    EXPECT_EQ(console.cursorColumn(), 78);
}

// The setters pull wild values onto the screen: row 0 becomes 1 and column 200 becomes 80, and a
// region given as 30 to -4 ends as rows 1 to 25. Reading a cell is strict instead and throws.
TEST(ConsolePrint, LocateAndRegionAreKeptOnTheScreen) {
    Console console;
    console.locate(0, 200);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 80);
    console.setScrollRegion(30, -4);
    EXPECT_EQ(console.scrollTop(), 1);
    EXPECT_EQ(console.scrollBottom(), 25);
    EXPECT_THROW(console.text().at(26, 1), std::out_of_range);
    EXPECT_THROW(console.text().at(1, 0), std::out_of_range);
}

// --- Shift-JIS cells ------------------------------------------------------------

TEST(ConsoleKanji, TwoByteCharacterTakesTwoCells) {
    Console console;
    console.print("A" + kKanji2 + "B");
    const TextPlane& text = console.text();
    EXPECT_EQ(text.rowBytes(1).substr(0, 6), "A" + kKanji2 + "B");
    EXPECT_TRUE(text.at(1, 2).wide);
    EXPECT_FALSE(text.at(1, 2).trail);
    EXPECT_TRUE(text.at(1, 3).trail);
    EXPECT_FALSE(text.at(1, 3).wide);
    EXPECT_TRUE(text.at(1, 4).wide);
    EXPECT_TRUE(text.at(1, 5).trail);
    EXPECT_FALSE(text.at(1, 6).wide);
    EXPECT_EQ(console.cursorColumn(), 7);
}

// These five bytes lie in the half-width katakana range 0xA1-0xDF, which holds no lead bytes, so
// they must not be paired: five cells, cursor at column 6.
TEST(ConsoleKanji, HalfWidthKatakanaTakesOneCell) {
    Console console;
    console.print("\xdb\xb8\xde\xb2\xdd");  // ﾛｸﾞｲﾝ
    EXPECT_EQ(console.cursorColumn(), 6);
    for (int column = 1; column <= 5; ++column) EXPECT_FALSE(console.text().at(1, column).wide);
}

// The x takes column 79 and leaves one free cell, too few for a pair. The kanji moves to row 2 as
// a whole and column 80 stays blank, because a split pair could not be drawn.
TEST(ConsoleKanji, LeadByteInColumn80WrapsWhole) {
    Console console;
    console.locate(1, 79);
    console.print("x" + kJi);
    EXPECT_EQ(console.text().at(1, 80).byte, ' ');
    EXPECT_FALSE(console.text().at(1, 80).wide);
    EXPECT_EQ(trimmedRow(console, 2), kJi);
    EXPECT_TRUE(console.text().at(2, 1).wide);
    EXPECT_EQ(console.cursorColumn(), 3);
}

// A pair that fits exactly in columns 79-80 leaves the wrap waiting, just as a single byte in
// column 80 does.
TEST(ConsoleKanji, KanjiEndingInColumn80KeepsTheCursorOnTheLine) {
    Console console;
    console.locate(1, 79);
    console.print(kJi);
    EXPECT_TRUE(console.text().at(1, 79).wide);
    EXPECT_TRUE(console.text().at(1, 80).trail);
    EXPECT_EQ(console.cursorRow(), 1);
}

struct HalfOverwriteCase {
    const char* name;
    int column;         // where the new text goes over "漢字" in columns 1-4
    std::string text;   // what is written there
    std::string after;  // row 1 afterwards (trimmed)
};
// GoogleTest calls this to print a failing parameter; the case name reads better than a dump of
// the struct's bytes.
void PrintTo(const HalfOverwriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleHalfOverwrite : public ::testing::TestWithParam<HalfOverwriteCase> {};

TEST_P(ConsoleHalfOverwrite, TheOtherHalfIsBlanked) {
    const HalfOverwriteCase& c = GetParam();
    Console console;
    console.print(kKanji2);
    console.locate(1, c.column);
    console.print(c.text);
    EXPECT_EQ(trimmedRow(console, 1), c.after);
    // No cell is left claiming a partner it no longer has.
    const TextPlane& text = console.text();
    for (int column = 1; column <= kColumns; ++column) {
        if (text.at(1, column).wide) {
            // Stops the test before column + 1 would run past the end of the row.
            ASSERT_LT(column, kColumns);
            EXPECT_TRUE(text.at(1, column + 1).trail) << column;
        }
        if (text.at(1, column).trail) {
            ASSERT_GT(column, 1);
            EXPECT_TRUE(text.at(1, column - 1).wide) << column;
        }
    }
}

// In LeadHalf, A replaces column 1 and the orphaned column 2 turns blank, giving "A " before the
// second kanji. In AcrossTwoKanji the new pair covers columns 2-3 and orphans both 1 and 4; the
// blank in 4 does not show in the expected text because trimmedRow strips it. ExactlyOver replaces
// a whole pair, so nothing needs blanking.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleHalfOverwrite,
                         ::testing::Values(HalfOverwriteCase{"LeadHalf", 1, "A", "A " + kJi},
                                           HalfOverwriteCase{"TrailHalf", 2, "A", " A" + kJi},
                                           HalfOverwriteCase{"AcrossTwoKanji", 2, kJi, " " + kJi},
                                           HalfOverwriteCase{"ExactlyOver", 3, "\x88\x9f",
                                                             "\x8a\xbf\x88\x9f"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Output may be cut between the two bytes of a character, so a lead byte that ends one call must
// pair with a trail byte that starts the next, on both routes.
TEST(ConsoleKanji, LeadAndTrailInSeparateCallsMakeOneCharacter) {
    Console printed, device;
    printed.print("\x8e");
    printed.print("\x9a");
    device.writeDevice("\x8e");
    device.writeDevice("\x9a");
    for (const Console* console : {&printed, &device}) {
        EXPECT_EQ(trimmedRow(*console, 1), kJi);
        EXPECT_TRUE(console->text().at(1, 1).wide);
        EXPECT_EQ(console->cursorColumn(), 3);
    }
}

TEST(ConsoleKanji, DeviceControlByteCutsALeadByteOff) {
    Console console;
    console.writeDevice("\x8e\rA");
    EXPECT_EQ(trimmedRow(console, 1), "A");
    // The lead byte must not wait through the escape sequence: 'B' is 0x42, a valid trail byte,
    // and the two would otherwise join into one kanji.
    console.writeDevice("\x1b[2;1H\x8e\x1b[1mB");
    EXPECT_EQ(trimmedRow(console, 2),
              "\x8e"
              "B");
    EXPECT_FALSE(console.text().at(2, 1).wide);
}

// print drops the control byte, but it still separates: 'A' is 0x41 and could serve as a trail
// byte, yet the lead before it stays a single cell. The literal is split because a hex escape
// takes in all hex digits that follow, so "\x01A" would be one byte.
TEST(ConsoleKanji, LeadByteWithoutTrailIsShownAlone) {
    Console console;
    console.print(
        "\x8e"
        "\x01"
        "A\x8e");
    console.print("\x10");
    EXPECT_EQ(trimmedRow(console, 1),
              "\x8e"
              "A\x8e");
    EXPECT_FALSE(console.text().at(1, 1).wide);
    EXPECT_FALSE(console.text().at(1, 2).trail);
}

// --- the console device --------------------------------------------------------

struct DeviceCase {
    const char* name;
    std::string bytes;
    int row, column;   // cursor afterwards
    std::string row1;  // row 1 afterwards (trimmed)
};
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name << ": " << testing_support::shown(c.bytes);
}

class ConsoleDeviceCursor : public ::testing::TestWithParam<DeviceCase> {};

// Text is checked on row 1 only. Where a case leaves that row, as LineFeedKeepsTheColumn does, the
// character written below shows up just in the cursor position.
TEST_P(ConsoleDeviceCursor, MovesAndShows) {
    const DeviceCase& c = GetParam();
    Console console;
    console.writeDevice(c.bytes);
    EXPECT_EQ(console.cursorRow(), c.row);
    EXPECT_EQ(console.cursorColumn(), c.column);
    EXPECT_EQ(trimmedRow(console, 1), c.row1);
}

// A missing count means 1. RelativeMoves goes from 5,5 up 2 to row 3, right 3 to column 8, down 1
// to row 4 and left 1 to column 7. Erasing from the line start includes the cursor's cell, so
// columns 1-3 go blank. Tab takes the cursor from column 2 to 9, and B then leaves it at 10. In
// ControlByteEndsASequence the CR drops the unfinished sequence and still acts, so B replaces A.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDeviceCursor,
    ::testing::Values(DeviceCase{"RowAndColumnH", "\x1b[24;1H", 24, 1, ""},
                      DeviceCase{"RowAndColumnF", "\x1b[5;10f", 5, 10, ""},
                      DeviceCase{"Home", "abc\x1b[H", 1, 1, "abc"},
                      DeviceCase{"RowOnly", "\x1b[7H", 7, 1, ""},
                      DeviceCase{"ClampedToTheScreen", "\x1b[99;99H", 25, 80, ""},
                      DeviceCase{"RelativeMoves", "\x1b[5;5H\x1b[2A\x1b[3C\x1b[B\x1b[D", 4, 7, ""},
                      DeviceCase{"RelativeMovesStopAtTheEdge", "\x1b[99A\x1b[99D", 1, 1, ""},
                      DeviceCase{"EraseLineStartToCursor", "abcdef\x1b[1;3H\x1b[1K", 1, 3,
                                 "   def"},
                      DeviceCase{"EraseWholeLine", "abcdef\x1b[1;3H\x1b[2K", 1, 3, ""},
                      DeviceCase{"EraseToEndOfScreen", "abcdef\x1b[1;4H\x1b[J", 1, 4, "abc"},
                      DeviceCase{"CarriageReturn", "AB\rC", 1, 2, "CB"},
                      DeviceCase{"LineFeedKeepsTheColumn", "A\nB", 2, 3, "A"},
                      DeviceCase{"BackspaceDoesNotErase", "AB\bC", 1, 3, "AC"},
                      DeviceCase{"BackspaceStopsAtColumn1", "\b\bA", 1, 2, "A"},
                      DeviceCase{"Tab", "A\tB", 1, 10, "A       B"},
                      DeviceCase{"OtherControlBytesShowNothing",
                                 "A\x01\x02\x0e\x7f"
                                 "B",
                                 1, 3, "AB"},
                      DeviceCase{"PrivateModeSwallowed", "A\x1b[?25lB", 1, 3, "AB"},
                      DeviceCase{"NecModeSwallowed", "A\x1b[>5hB", 1, 3, "AB"},
                      DeviceCase{"CharsetSwallowed", "A\x1b(BB", 1, 3, "AB"},
                      DeviceCase{"TwoByteEscapeSwallowed",
                                 "A\x1b=B\x1b"
                                 "7C",
                                 1, 4, "ABC"},
                      DeviceCase{"TitleSwallowed", "A\x1b]0;owned\aB", 1, 3, "AB"},
                      DeviceCase{"StringEndsAtStringTerminator", "A\x1bPq#0\x1b\\B", 1, 3, "AB"},
                      DeviceCase{"UnknownFinalSwallowed", "A\x1b[5nB\x1b[6zC", 1, 4, "ABC"},
                      DeviceCase{"ControlByteEndsASequence", "A\x1b[12\rB", 1, 2, "B"},
                      DeviceCase{"EscapeRestartsASequence", "A\x1b[3\x1b[2;2HB", 2, 3, "A"}),
    [](const auto& test) { return std::string(test.param.name); });

struct ColourCase {
    const char* name;
    std::string bytes;  // written before "X"
    // The foreground code plus 16 while blinking, so blinking white is 7 + 16 = 23. Background and
    // reverse do not show in it.
    int colour;         // colour() afterwards
    uint8_t foreground, background;
    bool blink, reverse;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name << ": " << testing_support::shown(c.bytes);
}

class ConsoleDeviceColour : public ::testing::TestWithParam<ColourCase> {};

// Sequences take up no cells, so the X lands in column 1 and shows the pen they left behind.
TEST_P(ConsoleDeviceColour, SetsThePen) {
    const ColourCase& c = GetParam();
    Console console;
    console.writeDevice(c.bytes + "X");
    EXPECT_EQ(console.colour(), c.colour);
    const Cell& cell = console.text().at(1, 1);
    EXPECT_EQ(cell.byte, 'X');
    EXPECT_EQ(cell.colour, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(cell.reverse, c.reverse);
}

// ANSI colour numbers have red in bit 0 and blue in bit 2, the console codes the other way round:
// 31 gives 4, 34 gives 1, 33 gives 6 and 36 gives 3, while green and magenta keep their numbers.
// Bright adds 8 whether it comes before or after the colour, so bright green is 2 + 8 = 10.
// Attributes persist across sequences: cyan, red background, then bright ends as 3 + 8 = 11 on 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDeviceColour,
    ::testing::Values(
        ColourCase{"Black", "\x1b[30m", 0, 0, 0, false, false},
        ColourCase{"Red", "\x1b[31m", 4, 4, 0, false, false},
        ColourCase{"Green", "\x1b[32m", 2, 2, 0, false, false},
        ColourCase{"Yellow", "\x1b[33m", 6, 6, 0, false, false},
        ColourCase{"Blue", "\x1b[34m", 1, 1, 0, false, false},
        ColourCase{"Magenta", "\x1b[35m", 5, 5, 0, false, false},
        ColourCase{"Cyan", "\x1b[36m", 3, 3, 0, false, false},
        ColourCase{"White", "\x1b[37m", 7, 7, 0, false, false},
        ColourCase{"BrightFirst", "\x1b[1;32m", 10, 10, 0, false, false},
        ColourCase{"BrightAfter", "\x1b[32;1m", 10, 10, 0, false, false},
        ColourCase{"LeadingZero", "\x1b[0;32m", 2, 2, 0, false, false},
        ColourCase{"Background", "\x1b[44m", 7, 7, 1, false, false},
        ColourCase{"Blink", "\x1b[5m", 23, 7, 0, true, false},
        ColourCase{"Reverse", "\x1b[7m", 7, 7, 0, false, true},
        ColourCase{"ResetAfterAll", "\x1b[1;5;7;31;42m\x1b[0m", 7, 7, 0, false, false},
        ColourCase{"EmptyMeansReset", "\x1b[33m\x1b[m", 7, 7, 0, false, false},
        ColourCase{"SeparateSequences", "\x1b[36m\x1b[41m\x1b[1m", 11, 11, 4, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ConsoleDevice, ClearScreenAndClearToEndOfLine) {
    Console console;
    // Erasing starts with the cursor's own cell, column 4, so "sec" remains, and the cursor does
    // not move.
    console.writeDevice("first\x1b[2;1Hsecond line\x1b[2;4H\x1b[K");
    EXPECT_EQ(trimmedRow(console, 1), "first");
    EXPECT_EQ(trimmedRow(console, 2), "sec");
    EXPECT_EQ(console.cursorColumn(), 4);
    // Clearing the whole screen also homes the cursor, unlike the erase to the end of the line
    // above.
    console.writeDevice("\x1b[2J");
    EXPECT_EQ(trimmedRow(console, 1), "");
    EXPECT_EQ(trimmedRow(console, 2), "");
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 1);
}

// Column 3 is the trail half of the kanji in columns 2-3. Erasing from there must blank column 2
// as well, or a wide cell would be left without its partner.
TEST(ConsoleDevice, ClearToEndOfLineFromTheTrailOfAKanjiTakesItWhole) {
    Console console;
    console.writeDevice("A" + kKanji2 + "\x1b[1;3H\x1b[K");
    EXPECT_EQ(trimmedRow(console, 1), "A");
    EXPECT_FALSE(console.text().at(1, 2).wide);
}

TEST(ConsoleDevice, BellIsCountedNotShown) {
    Console console;
    console.writeDevice("A\a\aB");
    EXPECT_EQ(console.bells(), 2);
    EXPECT_EQ(trimmedRow(console, 1), "AB");
}

TEST(ConsoleDevice, SentLineAtRow24ScrollsTheRegion) {
    // What a sent line does: row 24, the text, CR, then a new line.
    Console console;
    console.setScrollRegion(2, 24);
    console.writeDevice("\x1b[24;1Hhello\r");
    // The CR alone keeps the cursor on row 24, so it is this call that scrolls. After two rounds
    // "hello" has moved up twice, to row 22, and "world" once, to row 23.
    console.newLine();
    console.writeDevice("\x1b[24;1Hworld\r");
    console.newLine();
    EXPECT_EQ(trimmedRow(console, 22), "hello");
    EXPECT_EQ(trimmedRow(console, 23), "world");
    EXPECT_EQ(trimmedRow(console, 24), "");
}

// The same bytes go down both routes. Through print the X lands in column 5 in colour 7, behind
// the visible "[31m"; through the device it lands in column 1 in red, code 4, and the CR and LF
// move the cursor to row 2.
TEST(ConsoleDevice, PrintDoesNotInterpretWhatTheDeviceDoes) {
    Console printed, device;
    printed.print("\x1b[31mX\r\n");
    device.writeDevice("\x1b[31mX\r\n");
    EXPECT_EQ(trimmedRow(printed, 1), "[31mX");
    EXPECT_EQ(printed.text().at(1, 5).colour, 7);
    EXPECT_EQ(trimmedRow(device, 1), "X");
    EXPECT_EQ(device.text().at(1, 1).colour, 4);
    EXPECT_EQ(device.cursorRow(), 2);
}

// An overlong sequence must still be swallowed up to its final byte and then dropped whole: Z is
// neither bright from the many 1s nor red from the closing 31. The title string likewise runs on
// until its bell.
TEST(ConsoleDevice, EndlessGarbageSequenceNeitherShowsNorTakesEffect) {
    Console console;
    std::string garbage = "\x1b[";
    for (int i = 0; i < 20000; ++i) garbage += "1;";
    console.writeDevice(garbage + "31mZ");
    EXPECT_EQ(trimmedRow(console, 1), "Z");
    EXPECT_EQ(console.text().at(1, 1).colour, 7);

    Console title;
    title.writeDevice("\x1b]0;" + std::string(100000, 't') + "\aY");
    EXPECT_EQ(trimmedRow(title, 1), "Y");
}

// Parser state has to survive between calls, so the cuts fall inside sequences, inside the title
// string and between the bytes of a kanji. The second cut advances by 3 to keep the number of runs
// down, and it starts equal to the first, which makes the middle piece an empty write.
TEST(ConsoleDevice, SequencesSplitAtAnyPointGiveTheSameScreen) {
    const std::string stream = "A\x1b[1;31mB\x1b[3;4HC" + kKanji2 + "\x1b]0;t\aD\x1b[KE\x1b[0m\a";
    Console whole;
    whole.writeDevice(stream);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        for (std::size_t second = cut; second <= stream.size(); second += 3) {
            Console split;
            split.writeDevice(stream.substr(0, cut));
            split.writeDevice(stream.substr(cut, second - cut));
            split.writeDevice(stream.substr(second));
            ASSERT_TRUE(split == whole) << "cut at " << cut << " and " << second;
        }
    }
    // C was written in bright red, 4 + 8 = 12. Of the two \a bytes the first only ends the title,
    // so a single bell is counted.
    EXPECT_EQ(whole.text().at(3, 4).colour, 12);
    EXPECT_EQ(whole.bells(), 1);
}

}  // namespace
}  // namespace platform
