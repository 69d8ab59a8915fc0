/*
 * Draws with each GraphicPlane call on a 640x400 plane and reads the result back through point(),
 * pixels(), grab(), equality or hash(). Each test builds its own planes, so the tests share no
 * state and do not depend on their order. Small shapes are compared as text pictures, large ones
 * by geometric conditions that every set pixel must meet. The text test takes its expected dots
 * from the font lookup, and the last test pins the hash of a whole drawing, so a changed pixel in
 * that drawing shows up.
 */
#include "platform/console/graphic_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/console/console_font.h"

namespace platform {
namespace {

// The pixels of a small area as rows of '.' and '#' for colour 0 and non-zero.
std::string picture(const GraphicPlane& plane, int width, int height) {
    // Colour is lost here: any non-zero value becomes '#', so a test that cares which colour was
    // drawn must ask point() itself.
    std::string out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out += plane.point(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(GraphicPlane, PsetAndPointClipToThePlane) {
    GraphicPlane plane;
    plane.pset(0, 0, 5);
    plane.pset(639, 399, 24);
    plane.pset(-1, 0, 3);
    plane.pset(640, 10, 3);
    plane.pset(10, 400, 3);
    EXPECT_EQ(plane.point(0, 0), 5);
    EXPECT_EQ(plane.point(639, 399), 24);
    EXPECT_EQ(plane.point(-1, 0), 0);
    EXPECT_EQ(plane.point(0, 400), 0);
    // Comparing whole planes catches a clipped write that landed elsewhere: with rows stored one
    // after another, an unchecked (640, 10) would be pixel (0, 11).
    EXPECT_EQ(plane, [] {
        GraphicPlane expected;
        expected.pset(0, 0, 5);
        expected.pset(639, 399, 24);
        return expected;
    }());
}

TEST(GraphicPlane, LinesIncludeBothEnds) {
    GraphicPlane plane;
    // The slope is 2/5, so y runs 0, 0.4, 0.8, 1.2, 1.6, 2 and rounds to two dots on each row. The
    // second line is drawn upwards.
    plane.line(0, 0, 5, 2, 7);
    plane.line(7, 4, 7, 0, 7);
    EXPECT_EQ(picture(plane, 8, 5),
              "##.....#\n"
              "..##...#\n"
              "....##.#\n"
              ".......#\n"
              ".......#\n");
}

TEST(GraphicPlane, LinesFollowTheIdealLine) {
    // A shallow line, the same one from its other end, a steep one running left, and a long one
    // running up across the full width.
    const struct {
        int x1, y1, x2, y2;
    } lines[] = {{10, 10, 50, 23}, {50, 23, 10, 10}, {30, 5, 25, 60}, {0, 100, 639, 0}};
    for (const auto& l : lines) {
        GraphicPlane plane;
        plane.line(l.x1, l.y1, l.x2, l.y2, 1);
        // A line has one dot per step of its longer axis plus the starting dot: 40 across and 13
        // down give 41. Gaps and doubled dots both change the count.
        const int steps = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
        int count = 0;
        for (int y = 0; y < kPixelHeight; ++y) {
            for (int x = 0; x < kPixelWidth; ++x) {
                if (!plane.point(x, y)) continue;
                ++count;
                // Distance from the ideal line stays within one pixel.
                const double cross =
                    double(l.x2 - l.x1) * (y - l.y1) - double(l.y2 - l.y1) * (x - l.x1);
                // The cross product divided by the length is the perpendicular distance. Rounding
                // to the nearest pixel costs at most 0.5, so 0.75 leaves some room.
                const double length = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
                EXPECT_LE(std::abs(cross) / length, 0.75) << x << "," << y;
            }
        }
        EXPECT_EQ(count, steps + 1);
        EXPECT_EQ(plane.point(l.x1, l.y1), 1);
        EXPECT_EQ(plane.point(l.x2, l.y2), 1);
    }
}

TEST(GraphicPlane, DashedLinePatternRunsMostSignificantBitFirstAlongTheLine) {
    GraphicPlane plane;
    // The ground is colour 2, not 0, so a clear pattern bit that wrote 0 instead of leaving the
    // pixel alone would show as '?'.
    plane.fillBox(0, 0, 23, 3, 2);
    plane.dashedLine(0, 0, 23, 0, 9, 0x8888);
    // The pattern counts from the line's own start, not from column 0, so the dots fall on 2, 6,
    // 10 and so on.
    plane.dashedLine(2, 1, 23, 1, 9, 0x8888);
    // Bits 12-15 of one round meet bits 0-3 of the next, giving a run of eight dots from column 12
    // to 19.
    plane.dashedLine(0, 2, 23, 2, 9, 0xf00f);  // the pattern repeats after 16 pixels
    // The two leading bits fall on columns 23 and 22, and 16 pixels later on 7 and 6.
    plane.dashedLine(23, 3, 0, 3, 9, 0xc000);  // drawn from the right end
    std::string rows[4];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 24; ++x)
            rows[y] += plane.point(x, y) == 9 ? '#' : plane.point(x, y) == 2 ? '-' : '?';
    }
    EXPECT_EQ(rows[0], "#---#---#---#---#---#---");
    EXPECT_EQ(rows[1], "--#---#---#---#---#---#-");
    EXPECT_EQ(rows[2], "####--------########----");
    EXPECT_EQ(rows[3], "------##--------------##");
}

TEST(GraphicPlane, DashedDiagonalAdvancesPerPixel) {
    GraphicPlane plane;
    // One bit is used per dot drawn, although each step moves in both x and y, so even positions
    // are set and odd ones stay 0.
    plane.dashedLine(0, 0, 7, 7, 4, 0xaaaa);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(plane.point(i, i), i % 2 == 0 ? 4 : 0) << i;
}

TEST(GraphicPlane, BoxIsAnOutlineAndFillBoxIsSolid) {
    GraphicPlane outline, filled;
    outline.box(5, 3, 1, 0, 7);  // corners in any order
    filled.fillBox(1, 0, 5, 3, 7);
    EXPECT_EQ(picture(outline, 7, 5),
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
    EXPECT_EQ(picture(filled, 7, 5),
              ".#####.\n"
              ".#####.\n"
              ".#####.\n"
              ".#####.\n"
              ".......\n");
}

TEST(GraphicPlane, FillBoxClipsToThePlane) {
    GraphicPlane plane;
    plane.fillBox(-10, -10, 700, 500, 3);
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 256,000 of them.
    for (uint8_t pixel : plane.pixels()) ASSERT_EQ(pixel, 3);
    plane.fillBox(630, 390, 900, 900, 5);
    EXPECT_EQ(plane.point(639, 399), 5);
    EXPECT_EQ(plane.point(629, 399), 3);
}

TEST(GraphicPlane, EllipseOutline) {
    GraphicPlane plane;
    // Radii reach out from the centre dot, so the figure covers columns 14 to 26 and rows 7 to 13.
    plane.ellipse(20, 10, 6, 3, 6);
    EXPECT_EQ(picture(plane, 30, 15),
              "..............................\n"
              "..............................\n"
              "..............................\n"
              "..............................\n"
              "..............................\n"
              "..............................\n"
              "..............................\n"
              ".................#######......\n"
              "...............##.......##....\n"
              "..............#...........#...\n"
              "..............#...........#...\n"
              "..............#...........#...\n"
              "...............##.......##....\n"
              ".................#######......\n"
              "..............................\n");
}

TEST(GraphicPlane, LargeEllipseStaysOnItsCurveAndIsClosed) {
    GraphicPlane plane;
    const int cx = 320, cy = 200, rx = 150, ry = 60;
    plane.ellipse(cx, cy, rx, ry, 1);
    EXPECT_EQ(plane.point(cx + rx, cy), 1);
    EXPECT_EQ(plane.point(cx - rx, cy), 1);
    EXPECT_EQ(plane.point(cx, cy + ry), 1);
    EXPECT_EQ(plane.point(cx, cy - ry), 1);
    EXPECT_EQ(plane.point(cx, cy), 0);
    for (int y = 0; y < kPixelHeight; ++y) {
        for (int x = 0; x < kPixelWidth; ++x) {
            if (!plane.point(x, y)) continue;
            // On the curve the root is exactly 1. The tolerance of 0.02 is 1.2 rows at the top and
            // bottom and 3 columns at the sides.
            const double u = double(x - cx) / rx, v = double(y - cy) / ry;
            EXPECT_NEAR(std::sqrt(u * u + v * v), 1.0, 0.02) << x << "," << y;
            // Closed: every dot touches another one.
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && plane.point(x + dx, y + dy)) ++neighbours;
            // A stray dot has no neighbour and the loose end of a straight run has one, so two is
            // the least a closed curve can have.
            EXPECT_GE(neighbours, 2) << x << "," << y;
        }
    }
    // Each column across the width has a dot above and below the centre.
    for (int x = cx - rx; x <= cx + rx; ++x) {
        bool above = false, below = false;
        for (int y = cy - ry; y <= cy + ry; ++y) {
            // The centre row counts as above, so the outermost columns, 170 and 470, pass only if
            // the curve also has dots there below row 200.
            if (plane.point(x, y)) (y <= cy ? above : below) = true;
        }
        EXPECT_TRUE(above && below) << x;
    }
}

TEST(GraphicPlane, FlatEllipseIsALine) {
    GraphicPlane plane;
    // With a vertical radius of 0 the width is still twice the radius plus one: columns 2 to 8.
    plane.ellipse(5, 2, 3, 0, 2);
    EXPECT_EQ(picture(plane, 10, 3), "..........\n..........\n..#######.\n");
}

TEST(GraphicPlane, GrabAndPutABlock) {
    GraphicPlane plane;
    plane.box(10, 10, 13, 12, 4);
    plane.pset(11, 11, 9);
    // The corners are given in reverse order and both are included, so the block is 4 by 3.
    const GraphicPlane::Block block = plane.grab(13, 12, 10, 10);
    ASSERT_EQ(block.width, 4);
    ASSERT_EQ(block.height, 3);
    // Pixels go row by row from the top left: index 5 is the dot set at (11, 11), index 6 the
    // empty inside of the box.
    EXPECT_EQ(block.pixels, (std::vector<uint8_t>{4, 4, 4, 4, 4, 9, 0, 4, 4, 4, 4, 4}));

    GraphicPlane copy;
    copy.put(0, 0, block);
    EXPECT_EQ(copy.grab(0, 0, 3, 2).pixels, block.pixels);
    // Only the block's top left 2x2 pixels fit, so its 9 at (1, 1) lands on the plane's last
    // pixel.
    copy.put(638, 398, block);  // clipped at the edge
    EXPECT_EQ(copy.point(638, 398), 4);
    EXPECT_EQ(copy.point(639, 399), 9);

    // A block reaching outside keeps the size asked for, and the pixels off the plane read as 0.
    const GraphicPlane::Block edge = plane.grab(-1, -1, 0, 0);
    EXPECT_EQ(edge.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(GraphicPlane, TextIsDrawnInTheConsoleFont) {
    GraphicPlane plane;
    // A ground of colour 1 shows that text paints only the glyph's set dots and leaves the rest as
    // it was.
    plane.fillBox(0, 0, 639, 399, 1);
    // The control byte draws nothing but still advances one 8-pixel column, so the glyphs start at
    // x = 10 and 26.
    plane.drawText(10, 20, "A\x01\x8a\xbf", 5);  // A, a control byte, 漢
    const font::Glyph a = font::glyphOrBox('A');
    const font::Glyph kan = font::glyphOrBox(0x8a, 0xbf);
    ASSERT_EQ(kan.width, 16);
    int inked = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(plane.point(10 + x, 20 + y), a.pixel(x, y) ? 5 : 1);
            ASSERT_EQ(plane.point(18 + x, 20 + y), 1) << "the control byte draws nothing";
        }
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(plane.point(26 + x, 20 + y), kan.pixel(x, y) ? 5 : 1);
            inked += kan.pixel(x, y);
        }
    }
    // An empty glyph would pass every comparison above, so the kanji must really have dots.
    EXPECT_GT(inked, 40);
    plane.drawText(636, 396, "\x8a\xbf", 3);  // clipped at the edge
    EXPECT_EQ(plane.point(0, 0), 1);
}

TEST(GraphicPlane, HashIsStableAndSeesOnePixel) {
    auto drawing = [] {
        GraphicPlane plane;
        for (int y = 0; y <= 396; y += 4) plane.dashedLine(0, y, 639, y, 9, 0x8888);
        // The order matters: this clears the hatch from row 385 down, and the frame's bottom edge
        // is drawn on row 385 afterwards.
        plane.fillBox(0, 385, 639, 399, 0);
        plane.box(0, 0, 639, 385, 7);
        plane.line(0, 16, 639, 16, 7);
        plane.fillBox(2, 2, 637, 14, 3);
        plane.ellipse(320, 200, 100, 50, 24);
        return plane;
    };
    const GraphicPlane first = drawing();
    GraphicPlane second = drawing();
    EXPECT_EQ(first.hash(), second.hash());
    // The value is part of the contract: recorded drawings compare across builds.
    EXPECT_EQ(first.hash(), 0x30612b7926300693u) << std::hex << first.hash();
    // This point lies on a dot of the hatch, so it changes from 9 to 1.
    second.pset(100, 300, 1);
    EXPECT_NE(first.hash(), second.hash());
    second.clear();
    // A cleared plane hashes like a new one, so the hash depends on the pixels and not on what was
    // drawn before.
    EXPECT_EQ(second.hash(), GraphicPlane().hash());
    second.clear(2);
    EXPECT_EQ(second.point(5, 5), 2);
}

}  // namespace
}  // namespace platform
