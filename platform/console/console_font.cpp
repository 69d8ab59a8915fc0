#include "platform/console/console_font.h"

#include "common/sjis.h"

namespace platform::font {

namespace {

std::optional<Glyph> narrowGlyph(unsigned code) {
    if (code > 255 || !kNarrowPresent[code]) return std::nullopt;
    Glyph glyph;
    for (std::size_t y = 0; y < 16; ++y) glyph.rows[y] = kNarrowGlyphs[code][y];
    return glyph;
}

std::optional<Glyph> wideGlyph(int row, int cell) {
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return std::nullopt;
    const std::size_t index = std::size_t((row - 1) * 94 + (cell - 1));
    if (!kWidePresent[index]) return std::nullopt;
    Glyph glyph;
    glyph.width = 16;
    for (std::size_t y = 0; y < 16; ++y) glyph.rows[y] = kWideGlyphs[index][y];
    return glyph;
}

// A narrow glyph in the left half of a two-column cell.
std::optional<Glyph> widened(std::optional<Glyph> glyph) {
    if (!glyph) return glyph;
    glyph->width = 16;
    for (uint16_t& row : glyph->rows) row = uint16_t(row << 8);
    return glyph;
}

char32_t firstCodePoint(const std::string& utf8) {
    if (utf8.empty()) return 0;
    const auto lead = uint8_t(utf8[0]);
    if (lead < 0x80) return lead;
    const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (int(utf8.size()) < length) return 0xfffd;
    char32_t cp = lead & (0x7f >> length);
    for (int i = 1; i < length; ++i) cp = (cp << 6) | (uint8_t(utf8[std::size_t(i)]) & 0x3f);
    return cp;
}

// The box-drawing pieces of JIS row 8, cells 1-32, as offsets into
// Unicode's box-drawing block.
constexpr std::array<uint8_t, 32> kRow8Boxes = {
    0x00, 0x02, 0x0c, 0x10, 0x18, 0x14, 0x1c, 0x2c, 0x24, 0x34, 0x3c, 0x01, 0x03, 0x0f, 0x13, 0x1b,
    0x17, 0x23, 0x33, 0x2b, 0x3b, 0x4b, 0x20, 0x2f, 0x28, 0x37, 0x3f, 0x1d, 0x30, 0x25, 0x38, 0x42};

// The ruled-line pieces U+2500-U+254B as their four arms: up, down, left,
// right, each 0 (none), 1 (light) or 2 (heavy). The dashed lines U+2504-U+250B
// are a straight line with gaps: three dashes, then four.
constexpr std::array<const char*, 76> kBoxArms = {
    "0011", "0022", "1100", "2200", "0011", "0022", "1100", "2200", "0011", "0022", "1100",
    "2200", "0101", "0102", "0201", "0202", "0110", "0120", "0210", "0220", "1001", "1002",
    "2001", "2002", "1010", "1020", "2010", "2020", "1101", "1102", "2101", "1201", "2201",
    "2102", "1202", "2202", "1110", "1120", "2110", "1210", "2210", "2120", "1220", "2220",
    "0111", "0121", "0112", "0122", "0211", "0221", "0212", "0222", "1011", "1021", "1012",
    "1022", "2011", "2021", "2012", "2022", "1111", "1121", "1112", "1122", "2111", "1211",
    "2211", "2121", "2112", "1221", "1212", "2122", "1222", "2221", "2212", "2222"};

// A ruled-line piece the font lacks, drawn from its arms across the whole
// two-column cell so that pieces join up with their neighbours.
Glyph drawnBox(char32_t cp) {
    Glyph glyph;
    glyph.width = 16;
    const char* arms = kBoxArms[std::size_t(cp - 0x2500)];
    const int dashes = cp >= 0x2504 && cp <= 0x2507 ? 3 : cp >= 0x2508 && cp <= 0x250b ? 4 : 0;
    auto dashed = [dashes](int along) {
        return dashes == 0 || (dashes == 3 ? along % 6 < 4 : along % 4 < 3);
    };
    auto set = [&glyph](int x, int y) { glyph.rows[std::size_t(y)] |= uint16_t(1u << (15 - x)); };
    constexpr int kCentre = 7;
    for (int arm = 0; arm < 4; ++arm) {
        const int weight = arms[arm] - '0';
        if (weight == 0) continue;
        const bool vertical = arm < 2;
        const int from = arm % 2 == 0 ? 0 : kCentre;
        const int to = arm % 2 == 0 ? kCentre + 1 : 15;
        for (int along = from; along <= to; ++along) {
            if (!dashed(along)) continue;
            for (int across = kCentre; across < kCentre + weight; ++across) {
                if (vertical)
                    set(across, along);
                else
                    set(along, across);
            }
        }
    }
    return glyph;
}

// The PC-98 rows 9-12 are not in the JIS font: half-width ASCII and katakana
// come from the narrow font, ruled-line pieces from the box-drawing row when
// it has them and are drawn from their arms when it does not.
std::optional<Glyph> pc98Glyph(uint8_t lead, uint8_t trail) {
    const char32_t cp = firstCodePoint(station::sjisCharToUtf8(lead, trail));
    if (cp >= 0x20 && cp < 0x7f) return widened(narrowGlyph(unsigned(cp)));
    if (cp >= 0xff61 && cp <= 0xff9f) return widened(narrowGlyph(unsigned(cp - 0xff61 + 0xa1)));
    if (cp >= 0x2500 && cp < 0x2500 + kBoxArms.size()) {
        for (std::size_t i = 0; i < kRow8Boxes.size(); ++i) {
            if (kRow8Boxes[i] == cp - 0x2500) {
                if (auto glyph = wideGlyph(8, int(i) + 1)) return glyph;
            }
        }
        return drawnBox(cp);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Glyph> glyphOf(uint8_t lead, uint8_t trail) {
    if (trail == 0) return narrowGlyph(lead);
    if (lead == 0x85 || lead == 0x86) return pc98Glyph(lead, trail);
    // Shift-JIS to JIS X 0208 row and cell.
    int row;
    if (lead >= 0x81 && lead <= 0x9f) {
        row = (lead - 0x81) * 2 + 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        row = (lead - 0xe0) * 2 + 63;
    } else {
        return std::nullopt;
    }
    int cell;
    if (trail >= 0x40 && trail <= 0x7e) {
        cell = trail - 0x3f;
    } else if (trail >= 0x80 && trail <= 0x9e) {
        cell = trail - 0x40;
    } else if (trail >= 0x9f && trail <= 0xfc) {
        ++row;
        cell = trail - 0x9e;
    } else {
        return std::nullopt;
    }
    return wideGlyph(row, cell);
}

Glyph glyphOrBox(uint8_t lead, uint8_t trail) {
    if (auto glyph = glyphOf(lead, trail)) return *glyph;
    // What a character with no glyph looks like: an outlined box.
    const int width = trail != 0 ? 16 : 8;
    Glyph glyph;
    glyph.width = width;
    const uint16_t full = uint16_t(((1u << (width - 2)) - 1) << 1);
    const uint16_t sides = uint16_t((1u << (width - 2)) | 2u);
    for (std::size_t y = 2; y <= 13; ++y) glyph.rows[y] = y == 2 || y == 13 ? full : sides;
    return glyph;
}

}  // namespace platform::font
