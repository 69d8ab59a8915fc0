#include "common/text.h"

#include <gtest/gtest.h>

namespace station {
namespace {

TEST(DecimalText, NumberTextPutsOneBlankBeforeNonNegativeValues) {
    EXPECT_EQ(numberText(5), " 5");
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(-5), "-5");
    EXPECT_EQ(plainNumber(12), "12");
}

// Leading blanks are skipped, then digits are taken up to the first other byte, so "  7  3" gives
// 7. A minus sign or a tab counts as such a byte and gives 0. A value too large stops at the
// largest long.
TEST(DecimalText, ReadingRule) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {" 12", 12},
        {"12ab", 12},
        {"  7  3", 7},
        {"-5", 0},
        {"\t5", 0},
        {"0042", 42},
        {" 1  ", 1},
        {"99999999999999999999999", 9223372036854775807L},
    };
    for (const auto& c : cases) EXPECT_EQ(readDecimal(c.text), c.value) << '"' << c.text << '"';
    // The 16-bit reader caps at 32767 and does not wrap round.
    EXPECT_EQ(readDecimal16("70000"), 32767);
    EXPECT_EQ(readDecimal16(" 9600"), 9600);
}

TEST(ShiftJisText, UpperCasingSkipsSecondBytesOfKanji) {
    // 0x83 0x61 is katakana; its second byte is an ASCII 'a' and must stay.
    EXPECT_EQ(upperAscii("ja1abc\x83\x61z"), "JA1ABC\x83\x61Z");
    EXPECT_TRUE(isLeadByte(0x81));
    EXPECT_TRUE(isLeadByte(0x9F));
    EXPECT_FALSE(isLeadByte(0xA0));  // half-width katakana
    EXPECT_FALSE(isLeadByte(0xDF));
    EXPECT_TRUE(isLeadByte(0xE0));
    EXPECT_FALSE(isLeadByte('A'));
}

TEST(ShiftJisText, TrailAndControlBytes) {
    for (unsigned char c : {0x40, 0x7E, 0x80, 0xFC}) EXPECT_TRUE(isTrailByte(c)) << int(c);
    for (unsigned char c : {0x3F, 0x7F, 0xFD, 0x0D}) EXPECT_FALSE(isTrailByte(c)) << int(c);
    for (unsigned char c : {0x00, 0x1B, 0x1F, 0x7F}) EXPECT_TRUE(isControlByte(c)) << int(c);
    for (unsigned char c : {0x20, 0x7E, 0x80, 0xA0}) EXPECT_FALSE(isControlByte(c)) << int(c);
}

TEST(ShiftJisText, WidthOfTheLastCharacter) {
    struct Case {
        std::string text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"ab", 1},
        {"a\x8a\xbf", 2},                    // a kanji at the end
        {"\x88\x9f", 2},                     // its trail byte looks like a lead byte
        {std::string("\x88\x9f") + "b", 1},  // an ASCII letter after that kanji
        {"\x88\x9f\x88\x9f", 2},             // two such kanji: the second is whole
        {"a\x81", 1},                        // a lead byte at the end has no trail
        {"\xb1", 1},                         // half-width katakana
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastCharacterWidth(c.text), c.width) << ::testing::PrintToString(c.text);
}

TEST(Fields, LeftAndRightJustified) {
    EXPECT_EQ(leftField("AB", 5), "AB   ");
    EXPECT_EQ(leftField("ABCDEFG", 5), "ABCDE");
    EXPECT_EQ(rightField("12", 5), "   12");
    // A right field that is too narrow keeps the leading bytes, so the last digits are lost.
    EXPECT_EQ(rightField("1234567", 5), "12345");
    // A kanji cut in half at the field end stays cut.
    EXPECT_EQ(leftField("A\x88\x9f", 2), "A\x88");
}

TEST(Fields, CutAtTheLastWholeCharacter) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* cut;
    } cases[] = {
        {"ABCDE", 3, "ABC"},
        {"AB", 5, "AB"},
        {"", 3, ""},
        // "A" and a kanji: the width ends inside the kanji, which goes whole.
        {"A\x88\x9f", 2, "A"},
        {"A\x88\x9f", 3, "A\x88\x9f"},
        {"\x88\x9f\x88\x9f", 3, "\x88\x9f"},
        // A second byte in the ASCII range is no character of its own.
        {"\x83\x61\x83\x61", 3, "\x83\x61"},
        // Half-width katakana are one byte each.
        {"\xb1\xb2\xb3", 2, "\xb1\xb2"},
        // A lead byte at the very end of the text counts as a whole character's width.
        {"AB\x88", 3, "AB"},
        {"AB\x88", 4, "AB\x88"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutToWholeCharacters(c.text, c.width), c.cut)
            << '"' << c.text << "\" " << c.width;
    EXPECT_EQ(wholeCharacterField("A\x88\x9f", 2), "A ");
    EXPECT_EQ(wholeCharacterField("A\x88\x9f", 5), "A\x88\x9f  ");
}

TEST(Trimming, BothSides) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimRightBlanks("  a  "), "  a");
    EXPECT_EQ(trimLeftBlanks("  a  "), "a  ");
    EXPECT_EQ(trimBlanks("    "), "");
}

TEST(DateAndTime, Texts) {
    DateTime t{2026, 3, 4, 5, 6, 7};
    EXPECT_EQ(dateText(t), "2026-03-04");
    EXPECT_EQ(timeText(t), "05:06:07");
    EXPECT_EQ(hourMinute("05:06:07"), "05:06");
}

}  // namespace
}  // namespace station
