/*
 * Feeds raw terminal bytes to KeyDecoder and compares the station keys that come out with
 * hand-written lists. Tests of whole inputs go through decodeAll, which uses a fresh decoder and
 * then lets the escape timeout pass. Tests of timing or split reads keep one KeyDecoder across
 * calls, because its open escape sequence and half-read character live on between feeds. Time is a
 * plain number of milliseconds given with the call, so nothing here sleeps.
 */
#include "platform/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include "common/sjis.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// The late expire() at 1000 ms, far past the 50 ms timeout, settles an escape still open after the
// feed: a lone ESC becomes a key, a longer fragment vanishes. An incomplete UTF-8 character is not
// settled by it and yields no key.
std::vector<Key> decodeAll(std::string_view bytes, KeyMap map = KeyMap()) {
    KeyDecoder decoder(map);
    std::vector<Key> keys = decoder.feed(bytes, milliseconds(0));
    std::vector<Key> late = decoder.expire(milliseconds(1000));
    keys.insert(keys.end(), late.begin(), late.end());
    return keys;
}

std::vector<Key> traps(std::initializer_list<int> numbers) {
    std::vector<Key> keys;
    for (int n : numbers) keys.push_back(Key::ofTrap(n));
    return keys;
}

// The cast keeps bytes of 0x80 and above, such as Shift-JIS lead bytes, from turning negative
// where char is signed.
std::vector<Key> bytes(std::string_view text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(Key::ofByte(static_cast<uint8_t>(c)));
    return keys;
}

// The trap is what the default KeyMap gives, not the number on the key: F10 expects kSystemEndKey,
// not 10. F11 has no row because its default trap 0 produces no key to compare.
struct FormCase {
    const char* terminal;
    std::string bytes;
    int trap;  // with the default mapping
};

class FunctionKeyForms : public testing::TestWithParam<FormCase> {};

TEST_P(FunctionKeyForms, DecodeToTheirTrap) {
    const FormCase& c = GetParam();
    EXPECT_EQ(decodeAll(c.bytes), traps({c.trap})) << c.terminal;
    // The same key followed by text: the sequence ends exactly where it should.
    std::vector<Key> expected = traps({c.trap});
    expected.push_back(Key::ofByte('x'));
    EXPECT_EQ(decodeAll(c.bytes + "x"), expected) << c.terminal;
}

// The Esc-digit literals are split in two because a hex escape takes in as many hex digits as
// follow: "\x1b1" would be one oversized character, not ESC and 1. "\x1bOP" needs no split, since
// O is no hex digit.
const FormCase kForms[] = {
    {"xterm SS3 F1", "\x1bOP", 1},
    {"xterm SS3 F2", "\x1bOQ", 2},
    {"xterm SS3 F3", "\x1bOR", 3},
    {"xterm SS3 F4", "\x1bOS", 4},
    {"xterm CSI F1 with Shift", "\x1b[1;2P", 1},
    {"xterm CSI F4 with Ctrl", "\x1b[1;5S", 4},
    {"xterm CSI F2 plain", "\x1b[Q", 2},
    {"rxvt F1", "\x1b[11~", 1},
    {"rxvt F2", "\x1b[12~", 2},
    {"rxvt F3", "\x1b[13~", 3},
    {"rxvt F4", "\x1b[14~", 4},
    {"F5", "\x1b[15~", 5},
    {"F6", "\x1b[17~", 6},
    {"F7", "\x1b[18~", 7},
    {"F8", "\x1b[19~", 8},
    {"F9", "\x1b[20~", 9},
    {"F10 is the system-end key", "\x1b[21~", kSystemEndKey},
    {"F12 is HELP", "\x1b[24~", kHelpKey},
    {"F5 with Ctrl", "\x1b[15;5~", 5},
    {"VT220 Help", "\x1b[28~", kHelpKey},
    {"Linux console F1", "\x1b[[A", 1},
    {"Linux console F2", "\x1b[[B", 2},
    {"Linux console F3", "\x1b[[C", 3},
    {"Linux console F4", "\x1b[[D", 4},
    {"Linux console F5", "\x1b[[E", 5},
    {"Esc 1",
     "\x1b"
     "1",
     1},
    {"Esc 5",
     "\x1b"
     "5",
     5},
    {"Esc 9",
     "\x1b"
     "9",
     9},
    {"Esc 0 is F10",
     "\x1b"
     "0",
     kSystemEndKey},
};
INSTANTIATE_TEST_SUITE_P(AllTerminals, FunctionKeyForms, testing::ValuesIn(kForms));

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    for (std::string unknown : {"\x1b[A", "\x1b[1;5C", "\x1bOA", "\x1b[200~", "\x1b[?1;2c",
                                "\x1b[[Z", "\x1bx", "\x1b[23;2~"}) {
        std::string with = "a" + unknown + "b";
        // F11 (23~) does nothing with the default mapping, like any unknown key.
        EXPECT_EQ(decodeAll(with), bytes("ab")) << testing::PrintToString(unknown);
    }
}

TEST(KeyDecoder, PlainBytesAndTheirSpecialCases) {
    EXPECT_EQ(decodeAll("AZaz09 ~"), bytes("AZaz09 ~"));
    EXPECT_EQ(decodeAll("\x7f"), bytes("\x08"));  // DEL is backspace
    EXPECT_EQ(decodeAll("\x08"), bytes("\x08"));
    EXPECT_EQ(decodeAll("\r"), bytes("\r"));
    EXPECT_EQ(decodeAll("\n"), bytes("\r"));
    // The LF is swallowed only straight after a CR, so the two LFs and the two CRs below still
    // count as two Returns each.
    EXPECT_EQ(decodeAll("a\r\nb"), bytes("a\rb"));  // CR LF is one Return
    EXPECT_EQ(decodeAll("\n\n"), bytes("\r\r"));
    EXPECT_EQ(decodeAll("\r\r"), bytes("\r\r"));
}

TEST(KeyDecoder, LoneEscapeIsTheEscapeKeyAfterItsTimeout) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b", milliseconds(100)).empty());
    ASSERT_TRUE(decoder.deadline().has_value());
    // ESC arrived at 100 and the timeout is 50, so the deadline is 150. The limit is inclusive:
    // 149 leaves the ESC pending, 150 settles it.
    EXPECT_EQ(*decoder.deadline(), milliseconds(150));
    EXPECT_TRUE(decoder.expire(milliseconds(149)).empty());
    EXPECT_EQ(decoder.expire(milliseconds(150)), bytes("\x1b"));
    EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheTimeout) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b[1", milliseconds(0)).empty());
    EXPECT_EQ(decoder.feed("5~", milliseconds(40)), traps({5}));
}

TEST(KeyDecoder, DigitAfterTheTimeoutIsEscapeThenTheDigit) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b", milliseconds(0)).empty());
    std::vector<Key> expected = bytes(
        "\x1b"
        "1");
    // feed() expires old input before it takes new bytes. At 60 ms the ESC is already over, so the
    // 1 is plain text and not the F1 of ESC 1.
    EXPECT_EQ(decoder.feed("1", milliseconds(60)), expected);
}

TEST(KeyDecoder, SequenceCutShortByTheTimeoutIsDropped) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b[1", milliseconds(0)).empty());
    EXPECT_TRUE(decoder.expire(milliseconds(50)).empty());
    // With the fragment gone, the rest of what would have been F5 is read as ordinary typing.
    EXPECT_EQ(decoder.feed("5~", milliseconds(60)), bytes("5~"));
}

TEST(KeyDecoder, ControlByteBreaksOffASequence) {
    EXPECT_EQ(decodeAll("\x1b[1\r"), bytes("\r"));
    // The second ESC settles the first as the Escape key and opens a sequence of its own, which OP
    // completes as F1.
    EXPECT_EQ(decodeAll("\x1b\x1b"
                        "OP"),
              []() {
                  std::vector<Key> k = bytes("\x1b");
                  k.push_back(Key::ofTrap(1));
                  return k;
              }());
}

TEST(KeyDecoder, MappingComesFromTheKeyMap) {
    KeyMap map;
    map.set(NamedKey::F10, 10);
    map.set(NamedKey::F11, kSystemEndKey);
    map.set(NamedKey::F1, 0);
    // F1 mapped to 0 is silent in both its forms, ESC O P and ESC 1, so only the F10 and F11 traps
    // remain.
    EXPECT_EQ(decodeAll("\x1b[21~\x1b[23~\x1bOP\x1b"
                        "1",
                        map),
              traps({10, kSystemEndKey}));
}

TEST(KeyDecoder, TypedUtf8BecomesShiftJis) {
    struct Case {
        std::string utf8;
    } cases[] = {{"漢字"}, {"ｱｲｳ"}, {"a日b"}, {"①"}, {"─"}};
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.utf8), bytes(station::utf8ToSjis(c.utf8))) << c.utf8;
    }
    // The loop above takes its expected bytes from the same converter the decoder uses; these
    // fixed bytes pin the result independently. The first character is three UTF-8 bytes and
    // becomes two, the second becomes one.
    EXPECT_EQ(decodeAll("漢"), bytes("\x8a\xbf"));
    EXPECT_EQ(decodeAll("ｱ"), bytes("\xb1"));
}

TEST(KeyDecoder, Utf8SplitAcrossReads) {
    KeyDecoder decoder;
    std::string kanji = "漢";
    // Unlike an escape sequence, a half-read character has no timeout; it waits for its remaining
    // bytes.
    EXPECT_TRUE(decoder.feed(kanji.substr(0, 1), milliseconds(0)).empty());
    EXPECT_TRUE(decoder.feed(kanji.substr(1, 1), milliseconds(5)).empty());
    EXPECT_EQ(decoder.feed(kanji.substr(2), milliseconds(9)), bytes("\x8a\xbf"));
}

TEST(KeyDecoder, BrokenUtf8IsDroppedAndWhatFollowsKept) {
    EXPECT_EQ(decodeAll("\x80"
                        "a"),
              bytes("a"));  // stray continuation byte
    EXPECT_EQ(decodeAll("\xe6\xbc"
                        "a"),
              bytes("a"));                           // character cut short
    // The ESC is no continuation byte, so the half character is dropped and the ESC is read
    // afresh, opening the F1 sequence.
    EXPECT_EQ(decodeAll("\xe6\x1bOP"), traps({1}));  // cut short by a key
    EXPECT_EQ(decodeAll("\xff\xfe"
                        "b"),
              bytes("b"));  // bytes UTF-8 never uses
}

TEST(KeyMapNames, RoundTripAndIgnoreCase) {
    for (int i = 0; i < kNamedKeyCount; ++i) {
        NamedKey key = static_cast<NamedKey>(i);
        EXPECT_EQ(namedKeyFromName(namedKeyName(key)), key);
    }
    EXPECT_EQ(namedKeyFromName("f12"), NamedKey::F12);
    EXPECT_EQ(namedKeyFromName("help"), NamedKey::Help);
    // F13 has the same length as F10 to F12 and fails on its last character; the empty name fails
    // on length alone.
    EXPECT_FALSE(namedKeyFromName("F13").has_value());
    EXPECT_FALSE(namedKeyFromName("").has_value());
}

}  // namespace
}  // namespace platform
