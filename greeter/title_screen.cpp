#include "greeter/title_screen.h"

#include <cmath>

#include "common/sjis.h"

namespace greeter {

namespace {

using platform::GraphicPlane;
using std::chrono::milliseconds;

// How long the machine took for each piece of the drawing.
constexpr milliseconds kPerSourceColumn{15};
constexpr milliseconds kRelief{200};
constexpr milliseconds kPerRing{15};
constexpr milliseconds kTitleLines{300};

constexpr int kRingsCentreX = 100, kRingsCentreY = 220, kRingsRadius = 50;

// The block put back over the screen, each pixel combined with the one
// under it by exclusive or (the machine's own way of putting a block back):
// where the copy and the original agree the banner goes dark, along its
// edges the colours meet in a third one, which gives the raised look.
void putExclusiveOr(GraphicPlane& plane, int left, int top, const GraphicPlane::Block& block) {
    for (int y = 0; y < block.height; ++y) {
        for (int x = 0; x < block.width; ++x) {
            const uint8_t pixel =
                block.pixels[std::size_t(y) * std::size_t(block.width) + std::size_t(x)];
            plane.pset(left + x, top + y, uint8_t(plane.point(left + x, top + y) ^ pixel));
        }
    }
}

void printAt(platform::Console& console, int row, int column, int foreground,
             std::string_view utf8) {
    console.locate(row, column);
    console.setColour(foreground, 0);
    console.print(station::sjis(utf8));
}

}  // namespace

int ringHeight(int r) {
    return int(std::lround(0.75 * r));
}

void enlargeBlock(GraphicPlane& plane, const Pause& pause) {
    for (int x = 0; x < kSourceWidth; ++x) {
        for (int y = 0; y < kSourceHeight; ++y) {
            const uint8_t colour = plane.point(x, y);
            if (colour == 0) continue;
            for (int i = 0; i < kMagnification; ++i) {
                for (int j = 0; j < kMagnification; ++j) {
                    plane.pset(x * kMagnification + i, y * kMagnification + j + kEnlargedTop,
                               colour);
                }
            }
        }
        pause(kPerSourceColumn);
    }
}

void reliefBlock(GraphicPlane& plane) {
    const int width = kMagnification * kSourceWidth, height = kMagnification * kSourceHeight;
    const GraphicPlane::Block block = plane.grab(0, kEnlargedTop, width, kEnlargedTop + height);
    putExclusiveOr(plane, 1, kEnlargedTop + 1, block);
}

void drawRingFigures(GraphicPlane& plane, const Pause& pause) {
    // Rings growing around one centre, eight of each colour from white down.
    int r = kRingsRadius;
    for (int k = 0; k <= 6; ++k) {
        for (int n = 0; n < 8; ++n) {
            ++r;
            plane.ellipse(kRingsCentreX, kRingsCentreY, r, ringHeight(r), uint8_t(7 - k));
            pause(kPerRing);
        }
    }
    // One ring moving right and up, ten of each colour, off the screen's edge.
    int x = kRingsCentreX, y = kRingsCentreY;
    r = kRingsRadius;
    for (int k = 0; k <= 6; ++k) {
        for (int n = 0; n < 10; ++n) {
            x += 10;
            y -= 1;
            plane.ellipse(x, y, r, ringHeight(r), uint8_t(7 - k));
            pause(kPerRing);
        }
    }
}

void printTitleLines(platform::Console& console) {
    printAt(console, 17, 40, 7, "PARSONAL MAIL BOX SYSTEM KAPRIN(2)plus");
    printAt(console, 19, 46, 7, "Ｖｅｒｓｉｏｎ ３．４０");
    printAt(console, 21, 40, 6, "Linux edition, files as Ver3.40 kept");
    console.graphic().fillBox(228, 350, 626, 369, 3);
    printAt(console, 23, 30, 2, "    ");
    console.setColour(14, 0);
    console.print(station::sjis("ｆ：１"));
    console.setColour(2, 0);
    console.print(station::sjis(" 押下で 10 秒後にシステム開始します    "));
}

void printAnnouncement(platform::Console& console) {
    printAt(console, 22, 4, 12, "  Now initing....  ");
}

void drawTitle(platform::Console& console, const Pause& pause) {
    // The default screen: text cleared, graphics cleared, cursor on.
    console.setColour(7, 0);
    console.clear();
    console.graphic().clear(0);
    console.setCursorVisible(true);
    // Printed text now goes into the graphic plane, where the enlargement
    // reads the banner back from.
    console.locate(1, 1);
    console.graphic().fillBox(1, 1, 639, 399, 1);
    console.graphic().drawText(0, 0, kBannerWord, 7);
    pause(milliseconds(0));
    enlargeBlock(console.graphic(), pause);
    reliefBlock(console.graphic());
    pause(kRelief);
    drawRingFigures(console.graphic(), pause);
    printTitleLines(console);
    pause(kTitleLines);
}

}  // namespace greeter
