/*
 * Checks how drawings are shown on a text-only screen. A character cell covers 8 by 16 pixels, and
 * a blank one can show its upper and lower 8 rows as two colours. The tests draw on a console's
 * graphic plane, then inspect the frame or the renderer's output.
 */
#include <gtest/gtest.h>

#include "common/sjis.h"
#include "platform/display/terminal_display.h"

namespace platform {
namespace {

// Takes row and column counted from 1, as the console does.
const ScreenCell& cellAt(const ScreenFrame& frame, int row, int column) {
    return frame[std::size_t(row - 1) * kColumns + std::size_t(column - 1)];
}

TEST(CoarseGraphics, BlankCellsShowTheirUpperAndLowerHalves) {
    Console console;
    GraphicPlane& g = console.graphic();
    g.fillBox(0, 0, 7, 7, 4);  // row 1, column 1: red over green
    g.fillBox(0, 8, 7, 15, 2);
    g.fillBox(8, 0, 15, 15, 6);  // column 2: yellow all over
    g.line(16, 3, 23, 3, 7);     // column 3: one white line is not enough
    g.fillBox(0, 16, 7, 31, 5);  // row 2, column 1: magenta under a letter
    console.locate(2, 1);
    console.print("X");
    console.locate(3, 1);
    console.setColour(7, 1);  // a blank with a background of its own
    console.print(" ");

    // The text frame comes first; addCoarseGraphics then alters it in place. The letter keeps its
    // glyph and gains only the background.
    ScreenFrame frame = screenFrameOf(console);
    addCoarseGraphics(frame, console);
    EXPECT_EQ(cellAt(frame, 1, 1).glyph, "\xe2\x96\x80");
    EXPECT_EQ(cellAt(frame, 1, 1).foreground, 4);
    EXPECT_EQ(cellAt(frame, 1, 1).background, 2);
    EXPECT_EQ(cellAt(frame, 1, 2).glyph, " ");
    EXPECT_EQ(cellAt(frame, 1, 2).background, 6);
    EXPECT_EQ(cellAt(frame, 1, 3).glyph, " ");
    EXPECT_EQ(cellAt(frame, 1, 3).background, 0);
    EXPECT_EQ(cellAt(frame, 2, 1).glyph, "X");
    EXPECT_EQ(cellAt(frame, 2, 1).background, 5);
    EXPECT_EQ(cellAt(frame, 3, 1).glyph, " ");
    EXPECT_EQ(cellAt(frame, 3, 1).background, 1);
}

TEST(CoarseGraphics, TheRendererDrawsThemOnlyWhenAsked) {
    Console console;
    console.graphic().fillBox(0, 0, 7, 7, 4);
    TerminalRenderer plain, coarse(true);
    // The bytes searched for are the upper half block in UTF-8.
    EXPECT_EQ(plain.update(console).find("\xe2\x96\x80"), std::string::npos);
    EXPECT_NE(coarse.update(console).find("\xe2\x96\x80"), std::string::npos);
}

}  // namespace
}  // namespace platform
