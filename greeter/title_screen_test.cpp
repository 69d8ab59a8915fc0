#include "greeter/title_screen.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "platform/console/snapshot.h"

namespace greeter {
namespace {

using platform::GraphicPlane;
using platform::paletteColour;

const Pause kNoPause = [](std::chrono::milliseconds) {};

platform::Console finishedTitle() {
    platform::Console console;
    drawTitle(console, kNoPause);
    return console;
}

TEST(TitleScreen, EnlargesEverySetSourcePixelIntoASixBySixBlock) {
    GraphicPlane plane;
    plane.fillBox(0, 40, 639, 130, 9);  // what lies under the enlargement
    plane.pset(3, 5, 7);
    plane.pset(103, 15, 2);  // the last source pixel
    plane.pset(104, 15, 4);  // outside the source: not enlarged
    enlargeBlock(plane, kNoPause);
    for (int x = 18; x < 24; ++x)
        for (int y = 5 * 6 + 32; y < 6 * 6 + 32; ++y)
            EXPECT_EQ(plane.point(x, y), 7) << x << "," << y;
    EXPECT_EQ(plane.point(17, 62), 9);  // colour 0 beside it keeps what was there
    EXPECT_EQ(plane.point(24, 62), 9);
    EXPECT_EQ(plane.point(623, 127), 2);
    EXPECT_EQ(plane.point(618, 122), 2);
    EXPECT_EQ(plane.point(624, 127), 9);
}

TEST(TitleScreen, ReliefCombinesTheBannerWithItsCopyOnePixelRightAndDown) {
    GraphicPlane plane;
    plane.fillBox(0, 32, 639, 140, 1);
    plane.fillBox(10, 40, 20, 50, 7);
    reliefBlock(plane);
    EXPECT_EQ(plane.point(15, 45), 0);    // inside: the same colour twice
    EXPECT_EQ(plane.point(10, 45), 6);    // the left edge: white over blue
    EXPECT_EQ(plane.point(21, 45), 6);    // right of it: blue over white
    EXPECT_EQ(plane.point(15, 51), 6);    // below it
    EXPECT_EQ(plane.point(300, 100), 0);  // blue over blue
    EXPECT_EQ(plane.point(0, 100), 1);    // the first column is not covered
    EXPECT_EQ(plane.point(300, 32), 1);   // nor the first row
    EXPECT_EQ(plane.point(626, 100), 1);  // the copy is 625 x 97 pixels
    EXPECT_EQ(plane.point(300, 130), 1);
}

TEST(TitleScreen, SnapshotShowsTheBannerAtItsEnlargedPlace) {
    const platform::Snapshot shot = platform::takeSnapshot(finishedTitle());
    // The banner word as printed, white on the top row ("K": its stem is x = 1).
    EXPECT_EQ(shot.at(1, 5), paletteColour(7));
    // Its stem enlarged to x 6..11, y 38..115, after the relief: dark inside,
    // yellow where white and blue meet.
    EXPECT_EQ(shot.at(8, 60), paletteColour(0));
    EXPECT_EQ(shot.at(6, 60), paletteColour(6));
    EXPECT_EQ(shot.at(12, 60), paletteColour(6));
    // Left of it the enlarged blue of the empty source pixels cancels out.
    EXPECT_EQ(shot.at(3, 60), paletteColour(0));
    EXPECT_EQ(shot.at(0, 60), paletteColour(0));  // never filled
    EXPECT_EQ(shot.at(320, 20), paletteColour(1));
    EXPECT_EQ(shot.at(320, 131), paletteColour(1));
}

TEST(TitleScreen, SnapshotShowsTheRingsClippedAtTheRightEdge) {
    const platform::Console console = finishedTitle();
    const platform::Snapshot shot = platform::takeSnapshot(console);
    // First figure: 52 is a white ring, 60 a yellow one, left of the centre.
    EXPECT_EQ(shot.at(100 - 52, 220), paletteColour(7));
    EXPECT_EQ(shot.at(100 - 60, 220), paletteColour(6));
    // Second figure: the ring centred at (640, 166) is green and reaches the edge.
    EXPECT_EQ(shot.at(590, 166), paletteColour(2));
    int ringPixelsAtTheEdge = 0;
    for (int y = 100; y < 260; ++y) ringPixelsAtTheEdge += console.graphic().point(639, y) > 1;
    EXPECT_GT(ringPixelsAtTheEdge, 4);
    // Nothing beyond the edge comes back in at the left of the next row.
    for (int y = 130; y < 140; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_LE(console.graphic().point(x, y), 1) << x << "," << y;
}

TEST(TitleScreen, TitleLinesAreOnTheTextPlaneInTheirColours) {
    const platform::Console console = finishedTitle();
    const platform::TextPlane& text = console.text();
    EXPECT_EQ(text.rowBytes(17).substr(39, 38), "PARSONAL MAIL BOX SYSTEM KAPRIN(2)plus");
    EXPECT_EQ(text.at(17, 40).colour, 7);
    EXPECT_EQ(text.rowBytes(19).substr(45, 23), station::sjis("Ｖｅｒｓｉｏｎ ３．４０"));
    EXPECT_EQ(text.at(21, 40).colour, 6);
    EXPECT_EQ(text.rowBytes(23).substr(29, 49),
              station::sjis("    ｆ：１ 押下で 10 秒後にシステム開始します    "));
    EXPECT_EQ(text.at(23, 33).colour, 2);
    EXPECT_EQ(text.at(23, 34).colour, 14);
    EXPECT_EQ(text.at(23, 40).colour, 2);
    // The band under row 23, and nothing of the announcement yet.
    EXPECT_EQ(console.graphic().point(228, 350), 3);
    EXPECT_EQ(console.graphic().point(626, 369), 3);
    EXPECT_EQ(console.graphic().point(227, 350), 1);
    EXPECT_EQ(text.rowBytes(22), std::string(80, ' '));
    EXPECT_TRUE(console.cursorVisible());
}

TEST(TitleScreen, DrawingPausesBetweenItsSteps) {
    platform::Console console;
    std::chrono::milliseconds total{0};
    int pauses = 0;
    drawTitle(console, [&](std::chrono::milliseconds time) {
        total += time;
        ++pauses;
    });
    // A pause after each column of the enlargement and after each ring.
    EXPECT_GE(pauses, 104 + 56 + 70);
    EXPECT_GT(total, std::chrono::seconds(2));
    EXPECT_LT(total, std::chrono::seconds(8));
}

}  // namespace
}  // namespace greeter
