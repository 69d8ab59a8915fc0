#include "platform/console/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/console/console_font.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace platform {
namespace {

struct DecodedPng {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

DecodedPng decode(const std::string& path) {
    DecodedPng png;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> data(
        stbi_load(path.c_str(), &png.width, &png.height, &channels, 3), stbi_image_free);
    if (data)
        png.rgb.assign(data.get(),
                       data.get() + std::size_t(png.width) * std::size_t(png.height) * 3);
    return png;
}

class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("station_snapshot_" + std::to_string(getpid()) + ".png"))
                    .string();
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

// Checks that a glyph's set pixels are in `ink` and the others show `paper`.
void expectGlyph(const DecodedPng& png, int left, int top, int width, auto bitSet, Rgb ink,
                 Rgb paper) {
    int inked = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool set = bitSet(x, y);
            inked += set;
            ASSERT_EQ(png.at(left + x, top + y), set ? ink : paper) << "pixel " << x << "," << y;
        }
    }
    EXPECT_GT(inked, 10) << "a glyph with hardly any pixels is no glyph";
}

TEST_F(SnapshotTest, DecodesToBothPlanesWithTheFontGlyphs) {
    Console console;
    console.graphic().fillBox(0, 0, 639, 15, 3);  // a cyan bar behind row 1
    console.graphic().pset(639, 399, 24);         // colour 24 is drawn as 8
    console.setColour(15);
    console.print("A");
    console.locate(2, 1);
    console.setColour(14);
    console.print("\x8a\xbf");  // 漢, JIS row 20 cell 33
    console.setColour(7);
    console.print("\xb1");  // half-width katakana ｱ
    console.locate(3, 1);
    console.print("\x86\xa3");  // a heavy ruled line of the PC-98 set
    ASSERT_EQ(writeSnapshotPng(console, path_), "");

    const DecodedPng png = decode(path_);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 400);
    EXPECT_EQ(png.at(639, 399), paletteColour(8));
    EXPECT_EQ(png.at(300, 8), paletteColour(3));
    EXPECT_EQ(png.at(300, 300), paletteColour(0));

    const uint8_t* a = font::kNarrowGlyphs['A'];
    expectGlyph(
        png, 0, 0, 8, [&](int x, int y) { return (a[y] >> (7 - x)) & 1; }, paletteColour(15),
        paletteColour(3));
    const uint16_t* kan = font::kWideGlyphs[19 * 94 + 32];
    expectGlyph(
        png, 0, 16, 16, [&](int x, int y) { return (kan[y] >> (15 - x)) & 1; }, paletteColour(14),
        paletteColour(0));
    const uint8_t* katakana = font::kNarrowGlyphs[0xb1];
    expectGlyph(
        png, 16, 16, 8, [&](int x, int y) { return (katakana[y] >> (7 - x)) & 1; },
        paletteColour(7), paletteColour(0));
    const uint16_t* heavy = font::kWideGlyphs[7 * 94 + 11];  // JIS row 8 cell 12
    expectGlyph(
        png, 0, 32, 16, [&](int x, int y) { return (heavy[y] >> (15 - x)) & 1; }, paletteColour(7),
        paletteColour(0));
    // A horizontal piece runs through the whole cell so boxes join up.
    EXPECT_EQ(png.at(0, 32 + 8) == paletteColour(7) || png.at(0, 32 + 7) == paletteColour(7), true);
}

TEST_F(SnapshotTest, ReverseBackgroundControlAndMissingCharacters) {
    Console console;
    console.graphic().fillBox(0, 0, 639, 399, 2);
    console.writeDevice("\x1b[7m\x1b[31mR\x1b[0m\x1b[44mB");
    console.text().at(1, 3).byte = 0x1b;  // a control byte in a cell: nothing drawn
    console.locate(1, 5);
    console.setColour(7);
    console.print("\x87\x40");  // a circled digit of the NEC row, not in the font
    const Snapshot snapshot = takeSnapshot(console);

    const uint8_t* r = font::kNarrowGlyphs['R'];
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool set = (r[y] >> (7 - x)) & 1;
            ASSERT_EQ(snapshot.at(x, y), set ? paletteColour(0) : paletteColour(4))
                << x << "," << y;
        }
    }
    // Its own background hides the graphic plane; a plain cell does not.
    EXPECT_EQ(snapshot.at(8, 0), paletteColour(1));
    EXPECT_EQ(snapshot.at(16, 0), paletteColour(2));
    for (int y = 0; y < 16; ++y) {
        for (int x = 16; x < 24; ++x) ASSERT_EQ(snapshot.at(x, y), paletteColour(2));
    }
    // The outlined box of a missing character over both columns.
    EXPECT_EQ(snapshot.at(33, 2), paletteColour(7));
    EXPECT_EQ(snapshot.at(46, 13), paletteColour(7));
    EXPECT_EQ(snapshot.at(40, 8), paletteColour(2));
}

TEST_F(SnapshotTest, UnwritablePathIsReported) {
    const std::string error = writeSnapshotPng(Console(), "/nonexistent-dir/x.png");
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
}

TEST(ConsoleFont, CoversTheCharacterSets) {
    int narrow = 0, wide = 0;
    for (int i = 0; i < 256; ++i) narrow += font::kNarrowPresent[i];
    for (int i = 0; i < 94 * 94; ++i) wide += font::kWidePresent[i];
    EXPECT_GE(narrow, 94 + 63);                    // ASCII and the half-width katakana
    EXPECT_GE(wide, 6800);                         // the JIS X 0208 set
    EXPECT_TRUE(font::kWidePresent[15 * 94 + 0]);  // 亜, row 16 cell 1
}

TEST(ConsoleFont, EveryRuledLinePieceOfThePc98RowHasATwoColumnGlyph) {
    // Cells 4-79 of row 12 (Shift-JIS 0x86A2-0x86ED).
    for (int trail = 0xa2; trail <= 0xed; ++trail) {
        const auto glyph = font::glyphOf(0x86, uint8_t(trail));
        ASSERT_TRUE(glyph) << std::hex << trail;
        EXPECT_EQ(glyph->width, 16);
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) inked += glyph->pixel(x, y);
        EXPECT_GT(inked, 8) << std::hex << trail;
    }
    // A piece the JIS font lacks, drawn: light down and heavy right (0x86AF,
    // U+250D) reaches the cell's bottom and right edges, not its top or left.
    const font::Glyph mixed = *font::glyphOf(0x86, 0xaf);
    EXPECT_TRUE(mixed.pixel(7, 15));
    EXPECT_TRUE(mixed.pixel(15, 7) && mixed.pixel(15, 8));
    EXPECT_FALSE(mixed.pixel(7, 0));
    EXPECT_FALSE(mixed.pixel(0, 7));
    // A dashed line has gaps (0x86A6, U+2504).
    const font::Glyph dashes = *font::glyphOf(0x86, 0xa6);
    EXPECT_TRUE(dashes.pixel(0, 7));
    EXPECT_FALSE(dashes.pixel(4, 7));
}

}  // namespace
}  // namespace platform
