// The graphic plane under the console's text: 640x400 pixels of palette
// indices (the console's colour codes) with the drawing operations the
// programs use, and the version count both planes carry.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

constexpr int kPixelWidth = 640;
constexpr int kPixelHeight = 400;

// Each plane carries a version that changes with every write to it, so a
// front-end can tell in one comparison whether there is anything to draw.
uint64_t nextPlaneVersion();

class GraphicPlane {
  public:
    GraphicPlane();
    uint8_t point(int x, int y) const;  // 0 outside the plane
    void pset(int x, int y, uint8_t colour);
    void line(int x1, int y1, int x2, int y2, uint8_t colour);
    // A line drawn with a 16-bit dot pattern, most significant bit first.
    void dashedLine(int x1, int y1, int x2, int y2, uint8_t colour, uint16_t pattern);
    void box(int x1, int y1, int x2, int y2, uint8_t colour);
    void fillBox(int x1, int y1, int x2, int y2, uint8_t colour);
    void ellipse(int cx, int cy, int rx, int ry, uint8_t colour);
    struct Block {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    Block grab(int x1, int y1, int x2, int y2) const;
    void put(int x, int y, const Block& block);
    // Shift-JIS text drawn into the plane in the console font, its top left
    // corner at (x, y): the set pixels of each glyph in `colour`, the others
    // left as they are. A single byte is 8 pixels wide, a kanji 16; control
    // bytes draw nothing but take their place.
    void drawText(int x, int y, std::string_view sjis, uint8_t colour);
    void clear(uint8_t colour = 0);
    // A stable hash of every pixel, for tests that compare drawings.
    uint64_t hash() const;
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Changes whenever a pixel may have changed.
    uint64_t version() const { return version_; }
    bool operator==(const GraphicPlane& other) const { return pixels_ == other.pixels_; }

  private:
    std::vector<uint8_t> pixels_;
    uint64_t version_ = nextPlaneVersion();
};

}  // namespace platform
