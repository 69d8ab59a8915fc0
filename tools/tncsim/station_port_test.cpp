/*
 * Checks the port's translation in both directions on plain byte strings, without sockets. The
 * cases concentrate on state that must survive from one call to the next: line ends and characters
 * cut between reads.
 */
#include "tools/tncsim/station_port.h"

#include <gtest/gtest.h>

#include "common/sjis.h"

namespace station::tncsim {
namespace {

// Each string in `chunks` stands for one read. The CR NUL case gives its length explicitly, since
// a NUL would otherwise end the literal early.
TEST(StationPort, LineEndsOfEveryTerminalBecomeOneCr) {
    struct Case {
        const char* title;
        std::vector<std::string> chunks;
        std::string expected;
    } cases[] = {
        {"nc: LF", {"JA1ABC\nhello\n"}, "JA1ABC\rhello\r"},
        {"telnet: CR LF", {"JA1ABC\r\nhello\r\n"}, "JA1ABC\rhello\r"},
        {"telnet: CR NUL", {std::string("a\r\0b\r\0", 6)}, "a\rb\r"},
        {"CR LF split across reads", {"a\r", "\nb\r", "\n"}, "a\rb\r"},
        {"bare CR", {"a\rb\r"}, "a\rb\r"},
        {"empty lines stay", {"\n\n"}, "\r\r"},
        {"binary passes", {"\x80\x01\x7f"}, "\x80\x01\x7f"},
    };
    for (const auto& c : cases) {
        // A new port for each case keeps a final CR from swallowing the first LF of the next case,
        // as in "empty lines stay".
        StationPort port;
        std::string text, answers;
        for (const auto& chunk : c.chunks) text += port.fromStation(chunk, answers);
        EXPECT_EQ(text, c.expected) << c.title;
        // Plain text must not provoke any telnet answer.
        EXPECT_EQ(answers, "") << c.title;
    }
}

TEST(StationPort, TelnetNegotiationIsRefusedAndStripped) {
    StationPort port;
    std::string answers;
    // A telnet client offering to negotiate window size and asking for echo.
    const std::string wire = "\xff\xfb\x1f\xff\xfd\x01JA1ABC\r\n";
    EXPECT_EQ(port.fromStation(wire, answers), "JA1ABC\r");
    // WILL (FB) is answered with DONT (FE) and DO (FD) with WONT (FC), each for the option that
    // was named.
    EXPECT_EQ(answers, "\xff\xfe\x1f\xff\xfc\x01");
}

TEST(StationPort, OutgoingLinesEndWithCrLf) {
    StationPort port;
    EXPECT_EQ(port.toStation("a\rb\r"), "a\r\nb\r\n");
    EXPECT_EQ(port.toStation("c\r"), "c\r\n");
    // Depends on the call before it, which ended with a CR; the order of these checks is part of
    // the test.
    EXPECT_EQ(port.toStation("\nd"), "d");  // the host's own CR LF gives one line end
    EXPECT_EQ(port.toStation("\n"), "\n");  // a lone LF passes
    EXPECT_EQ(port.toStation("\xff"), "\xff\xff");
}

TEST(StationPort, Utf8CallerSeesReadableJapaneseAndTypesItBack) {
    const std::string sjisText = sjis("こんにちは ﾃｽﾄ ①");  // kanji, half-width kana, a PC-98 row
    const std::string utf8Text = "こんにちは ﾃｽﾄ ①";
    StationPort port(CallerCharset::kUtf8);
    // Cut between every pair of bytes: a character waits for its other half.
    for (std::size_t cut = 0; cut <= sjisText.size(); ++cut) {
        // At either end of the range one of the two calls gets no text of the character string,
        // which must not disturb the held state. One port serves all cuts, so a byte left over
        // from one round would spoil the next.
        std::string out = port.toStation(sjisText.substr(0, cut));
        out += port.toStation(sjisText.substr(cut) + "\r");
        EXPECT_EQ(out, utf8Text + "\r\n") << cut;
    }
    for (std::size_t cut = 0; cut <= utf8Text.size(); ++cut) {
        std::string answers;
        std::string in = port.fromStation(utf8Text.substr(0, cut), answers);
        in += port.fromStation(utf8Text.substr(cut) + "\n", answers);
        // The LF typed after the text arrives as the TNC's CR.
        EXPECT_EQ(in, sjisText + "\r") << cut;
    }
    StationPort raw;
    EXPECT_EQ(raw.toStation(sjisText), sjisText) << "the default passes the bytes as they are";
}

}  // namespace
}  // namespace station::tncsim
