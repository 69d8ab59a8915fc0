#include "platform/console/line_editor.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Step = LineEditor::Step;

// The bytes typed, then what the line holds and the row shows (the row's
// bytes up to the cursor's column, blanks rubbed out included).
struct Typed {
    std::string line;
    std::string shown;
    Step last;
};

Typed type(std::string_view keys, LineEditor::Limits limits = {}) {
    Console console;
    console.locate(5, 1);
    LineEditor editor(console, limits);
    Step last = Step::Editing;
    for (char c : keys) last = editor.take(static_cast<uint8_t>(c));
    const std::string row = console.text().rowBytes(5);
    return {editor.line(), row.substr(0, row.find_last_not_of(' ') + 1), last};
}

TEST(LineEditor, TypedBytesReturnAndRubbingOut) {
    struct Case {
        std::string keys;
        std::string line;
        std::string shown;
        Step last;
    } cases[] = {
        {"abc\r", "abc", "abc", Step::Done},
        {"abc\n", "abc", "abc", Step::Done},  // LF ends it too
        {"ab\bc", "ac", "ac", Step::Editing},
        {"ab\x7f", "a", "a", Step::Editing},       // DEL rubs out as backspace does
        {"\b\bx", "x", "x", Step::Editing},        // nothing to rub out
        {"a\x8a\xbf\b", "a", "a", Step::Editing},  // a kanji goes whole, on the console too
        // 0x88 0x9F: its trail byte looks like a lead byte; the b goes alone.
        {"\x88\x9f"
         "b\b",
         "\x88\x9f", "\x88\x9f", Step::Editing},
        // A control byte is kept in the line; the console shows no cell for it.
        {"a\x03z", "a\x03z", "az", Step::Editing},
    };
    for (const auto& c : cases) {
        const Typed typed = type(c.keys);
        EXPECT_EQ(typed.line, c.line) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(typed.shown, c.shown) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(typed.last, c.last) << ::testing::PrintToString(c.keys);
    }
}

TEST(LineEditor, ALimitRefusesBytesBeyondItAndControlBytesCanBeLeftOut) {
    const LineEditor::Limits limits{.maxLength = 3, .controlBytes = false};
    Typed typed = type(
        "ab\x01"
        "cd",
        limits);
    EXPECT_EQ(typed.line, "abc");
    EXPECT_EQ(typed.last, Step::Full) << "the d is refused";
    EXPECT_EQ(typed.shown, "abc");
    typed = type("abcd\b\r", limits);
    EXPECT_EQ(typed.line, "ab") << "room again after a rub-out";
    EXPECT_EQ(typed.last, Step::Done);
}

}  // namespace
}  // namespace platform
