#include "common/sjis.h"

#include <gtest/gtest.h>

namespace station {
namespace {

struct Pair {
    const char* utf8;
    const char* sjis;
};

// Characters that convert both ways unchanged.
const Pair kBothWays[] = {
    {"JA1ABC de 1", "JA1ABC de 1"},
    {"漢字", "\x8A\xBF\x8E\x9A"},
    {"ｱｲｳ", "\xB1\xB2\xB3"},                 // half-width katakana are single bytes
    {"ソ表能", "\x83\x5C\x95\x5C\x94\x5C"},  // second byte 0x5C, the backslash
    {"ポ", "\x83\x7C"},                      // second byte 0x7C, the vertical bar
    {"＊", "\x81\x96"},
    {"①", "\x87\x40"},  // NEC special row, part of the code page
    {"\r\n", "\r\n"},
};

TEST(ShiftJis, ConvertsBothWays) {
    for (const auto& p : kBothWays) {
        EXPECT_EQ(utf8ToSjis(p.utf8), p.sjis) << p.utf8;
        EXPECT_EQ(sjisToUtf8(p.sjis), p.utf8) << p.utf8;
    }
}

TEST(ShiftJis, RuledLinePiecesOfThePc98RowsReadAsBoxDrawing) {
    // The frame of the maintenance menu: heavy corners and lines.
    EXPECT_EQ(sjisToUtf8("\x86\xB1\x86\xA3\x86\xB5"), "┏━┓");
    EXPECT_EQ(sjisToUtf8("\x86\xA5"), "┃");
    EXPECT_EQ(sjisToUtf8("\x86\xB9\x86\xBD"), "┗┛");
    EXPECT_EQ(sjisToUtf8("\x86\xA2"), "─");
    EXPECT_EQ(sjisToUtf8("\x86\xED"), "╋");  // the last piece of the row
    EXPECT_EQ(utf8ToSjis("┄"), "\x86\xA6");  // a dashed line, which only this row has
    EXPECT_EQ(sjisToUtf8("\x86\xA6"), "┄");
}

TEST(ShiftJis, RuledLinesAreWrittenInThePc98Row) {
    // The maintenance menu's frame as the PC-98 character set has it.
    EXPECT_EQ(sjis("┏━┓"), "\x86\xB1\x86\xA3\x86\xB5");
    EXPECT_EQ(sjis("┃┗┛"), "\x86\xA5\x86\xB9\x86\xBD");
    EXPECT_EQ(utf8ToSjis("─╋"), "\x86\xA2\x86\xED");
    // The code page's own ruled lines still read as the same pieces.
    EXPECT_EQ(sjisToUtf8("\x84\x9F\x84\xAC"), "─┏");
    // Past the last piece of the row: the code page, or nothing.
    EXPECT_EQ(utf8ToSjis("╳"), "?");
}

TEST(ShiftJis, HalfWidthTwoByteRowsReadAsTheirSingleByteCharacters) {
    EXPECT_EQ(sjisToUtf8("\x85\x40"), "!");             // row 9, cell 1
    EXPECT_EQ(sjisToUtf8("\x85\x60"), "A");             // row 9, cell 33
    EXPECT_EQ(sjisToUtf8("\x85\x9E"), "~");             // row 9, cell 94
    EXPECT_EQ(sjisToUtf8("\x85\x9F"), "｡");             // row 10, cell 1
    EXPECT_EQ(sjisToUtf8("\x85\xDD"), "ﾟ");             // row 10, cell 63
    EXPECT_EQ(sjisToUtf8("\x85\xDE"), "\xEF\xBF\xBD");  // nothing after the kana
    // The reverse direction keeps the one-byte forms.
    EXPECT_EQ(utf8ToSjis("!ｱ"), "!\xB1");
}

TEST(ShiftJis, UnmappableCharactersBecomeAQuestionMark) {
    EXPECT_EQ(utf8ToSjis("a😀b"), "a?b");
    EXPECT_EQ(utf8ToSjis("€"), "?");
    EXPECT_EQ(utf8ToSjis("\xFF"), "?");  // not UTF-8 at all
    EXPECT_EQ(utf8ToSjis("\xE6\xBC"),
              "?"
              "?");  // a character cut short
    EXPECT_EQ(utf8ToSjis("\xC0\xAF"),
              "?"
              "?");  // an overlong slash
}

TEST(ShiftJis, BytesThatFormNoCharacterShowAsReplacement) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(sjisToUtf8("\x81"), replacement);             // lead byte at the end
    EXPECT_EQ(sjisToUtf8("\x81\x0D"), replacement + "\r");  // lead byte before a control
    EXPECT_EQ(sjisToUtf8("\xA0"), replacement);
    EXPECT_EQ(sjisToUtf8("\x86\x40"), replacement);  // row 11 has no agreed form
    EXPECT_EQ(sjisToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(ShiftJis, SingleCharacters) {
    EXPECT_EQ(sjisCharToUtf8('A'), "A");
    EXPECT_EQ(sjisCharToUtf8(0x1B), "");
    EXPECT_EQ(sjisCharToUtf8(0xB1), "ｱ");
    EXPECT_EQ(sjisCharToUtf8(0x8A, 0xBF), "漢");
    EXPECT_EQ(sjisCharToUtf8(0x86, 0xB1), "┏");
    EXPECT_EQ(sjisCharToUtf8(0x81, 0x7F), "\xEF\xBF\xBD");  // 0x7F is no second byte
    EXPECT_EQ(sjisCharToUtf8('A', 'B'), "\xEF\xBF\xBD");
}

TEST(ShiftJis, SystemTextsAreConvertedOnceAndKept) {
    const std::string& first = sjis("メンテナンス");
    const std::string& again = sjis("メンテナンス");
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first, utf8ToSjis("メンテナンス"));
    EXPECT_EQ(sjis("ERROR"), "ERROR");
}

}  // namespace
}  // namespace station
