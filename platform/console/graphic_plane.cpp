/*
 * Draws into a 640x400 array of palette indices stored row by row. Lines, ellipses, blocks and
 * text all reach the array through pset, which drops pixels outside the plane, so shapes may lie
 * partly or wholly off it. fillBox and clear write to the array directly. Each write takes a fresh
 * number from a counter shared by all planes, which lets a caller notice a change without
 * comparing pixels.
 */
#include "platform/console/graphic_plane.h"

#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "platform/console/console_font.h"

namespace platform {

// --- change tracking ---------------------------------------------------------

namespace {

// One count for every plane of the program, so two planes share a version
// only when one is a copy of the other as it was then.
uint64_t lastVersion = 0;

}  // namespace

// Counts up before returning, so the first plane gets 1.
uint64_t nextPlaneVersion() {
    return ++lastVersion;
}

// --- GraphicPlane ------------------------------------------------------------

GraphicPlane::GraphicPlane() : pixels_(std::size_t(kPixelWidth) * kPixelHeight, 0) {}

uint8_t GraphicPlane::point(int x, int y) const {
    if (x < 0 || x >= kPixelWidth || y < 0 || y >= kPixelHeight) return 0;
    return pixels_[std::size_t(y) * kPixelWidth + std::size_t(x)];
}

// A pixel off the plane leaves the version alone; one on it changes the version even if the colour
// was already there.
void GraphicPlane::pset(int x, int y, uint8_t colour) {
    if (x < 0 || x >= kPixelWidth || y < 0 || y >= kPixelHeight) return;
    version_ = nextPlaneVersion();
    pixels_[std::size_t(y) * kPixelWidth + std::size_t(x)] = colour;
}

void GraphicPlane::line(int x1, int y1, int x2, int y2, uint8_t colour) {
    dashedLine(x1, y1, x2, y2, colour, 0xffff);
}

void GraphicPlane::dashedLine(int x1, int y1, int x2, int y2, uint8_t colour, uint16_t pattern) {
    // Bresenham; the pattern advances one bit for every pixel of the line.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    // dx is positive and dy negative, and error tracks the drift from the true line. From (0,0) to
    // (4,2) it starts at 4 - 2 = 2 and the pixels are (0,0), (1,1), (2,1), (3,2), (4,2).
    int error = dx + dy;
    int bit = 15;
    int x = x1, y = y1;
    for (;;) {
        if (pattern & (1u << bit)) pset(x, y, colour);
        bit = bit == 0 ? 15 : bit - 1;
        if (x == x2 && y == y2) break;
        // Taken before either step, so both tests judge the same error and a diagonal move is
        // possible.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void GraphicPlane::box(int x1, int y1, int x2, int y2, uint8_t colour) {
    line(x1, y1, x2, y1, colour);
    line(x1, y2, x2, y2, colour);
    line(x1, y1, x1, y2, colour);
    line(x2, y1, x2, y2, colour);
}

// Clips first, so the loops need no check per pixel and the version changes once. A box wholly
// outside leaves an empty range, such as left 700 and right 639.
void GraphicPlane::fillBox(int x1, int y1, int x2, int y2, uint8_t colour) {
    const int left = std::max(std::min(x1, x2), 0),
              right = std::min(std::max(x1, x2), kPixelWidth - 1);
    const int top = std::max(std::min(y1, y2), 0),
              bottom = std::min(std::max(y1, y2), kPixelHeight - 1);
    version_ = nextPlaneVersion();
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            pixels_[std::size_t(y) * kPixelWidth + std::size_t(x)] = colour;
    }
}

void GraphicPlane::ellipse(int cx, int cy, int rx, int ry, uint8_t colour) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    auto plot4 = [&](int x, int y) {
        pset(cx + x, cy + y, colour);
        pset(cx - x, cy + y, colour);
        pset(cx + x, cy - y, colour);
        pset(cx - x, cy - y, colour);
    };
    // With a zero radius the shape is a straight line, or one point if both are zero.
    if (rx == 0 || ry == 0) {
        line(cx - rx, cy - ry, cx + rx, cy + ry, colour);
        return;
    }
    // Midpoint ellipse in integers: region 1 while the slope is above -1,
    // region 2 after it.
    const long long a2 = 1LL * rx * rx, b2 = 1LL * ry * ry;
    long long x = 0, y = ry;
    // px and py stay equal to 2 * b2 * x and 2 * a2 * y; region 1 ends when they meet.
    long long px = 0, py = 2 * a2 * y;
    // The sign of p tells whether the midpoint between the two candidate pixels is inside the
    // ellipse; negative means inside, so y stays.
    long long p = b2 - a2 * ry + a2 / 4;
    while (px < py) {
        plot4(int(x), int(y));
        ++x;
        px += 2 * b2;
        if (p < 0) {
            p += b2 + px;
        } else {
            --y;
            py -= 2 * a2;
            p += b2 + px - py;
        }
    }
    // Region 2 steps y each time, so p is worked out anew for the midpoint at x + 1/2, y - 1.
    p = b2 * (2 * x + 1) * (2 * x + 1) / 4 + a2 * (y - 1) * (y - 1) - a2 * b2;
    while (y >= 0) {
        plot4(int(x), int(y));
        --y;
        py -= 2 * a2;
        if (p > 0) {
            p += a2 - py;
        } else {
            ++x;
            px += 2 * b2;
            p += a2 - py + px;
        }
    }
}

// Corners come in any order and both count: x from 5 to 2 gives width 4. Parts off the plane read
// as 0, so the block is always full.
GraphicPlane::Block GraphicPlane::grab(int x1, int y1, int x2, int y2) const {
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    Block block;
    block.width = std::abs(x2 - x1) + 1;
    block.height = std::abs(y2 - y1) + 1;
    block.pixels.reserve(std::size_t(block.width) * std::size_t(block.height));
    for (int y = 0; y < block.height; ++y) {
        for (int x = 0; x < block.width; ++x) block.pixels.push_back(point(left + x, top + y));
    }
    return block;
}

// A block with too few pixels for its size is ignored, since indexing would run past its end.
// Colour 0 is copied like the others.
void GraphicPlane::put(int x, int y, const Block& block) {
    if (block.pixels.size() < std::size_t(block.width) * std::size_t(block.height)) return;
    for (int row = 0; row < block.height; ++row) {
        for (int column = 0; column < block.width; ++column) {
            pset(x + column, y + row,
                 block.pixels[std::size_t(row) * std::size_t(block.width) + std::size_t(column)]);
        }
    }
}

void GraphicPlane::drawText(int x, int y, std::string_view sjis, uint8_t colour) {
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        const auto lead = uint8_t(sjis[i]);
        uint8_t trail = 0;
        if (station::isLeadByte(lead) && i + 1 < sjis.size() &&
            station::isTrailByte(uint8_t(sjis[i + 1]))) {
            trail = uint8_t(sjis[++i]);
        }
        // A lead byte without a valid trail is looked up as a single byte. A control byte gets the
        // default empty glyph, 8 pixels wide, so x still advances.
        const font::Glyph glyph =
            station::isControlByte(lead) ? font::Glyph{} : font::glyphOrBox(lead, trail);
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                if (glyph.pixel(column, row)) pset(x + column, y + row, colour);
            }
        }
        x += glyph.width;
    }
}

void GraphicPlane::clear(uint8_t colour) {
    version_ = nextPlaneVersion();
    std::fill(pixels_.begin(), pixels_.end(), colour);
}

// The version is left out, so equal pixels hash alike however they were drawn.
uint64_t GraphicPlane::hash() const {
    // FNV-1a: the same drawing gives the same number on every machine.
    uint64_t value = 0xcbf29ce484222325ULL;
    for (uint8_t pixel : pixels_) {
        value ^= pixel;
        value *= 0x100000001b3ULL;
    }
    return value;
}

}  // namespace platform
