/*
 * Checks the frame code against bytes and server texts written out by hand. Encoding is compared
 * with a literal header first, and the decoding tests then use encode() to build their input. The
 * string literals carry the `s` suffix where NULs inside or at the end must count.
 */
#include "platform/serial/agw_frame.h"

#include <gtest/gtest.h>

namespace station::agw {
namespace {

using namespace std::string_literals;

TEST(AgwFrame, EncodesTheHeaderByteForByte) {
    const Frame frame{1, 'D', 0xF0, "JA1ZZZ-15", "JA1ABC", "hi"};
    const std::string expected =
        "\x01\0\0\0D\0\xF0\0"s
        "JA1ZZZ-15\0"s
        "JA1ABC\0\0\0\0"s
        "\x02\0\0\0"s
        "\0\0\0\0"s
        "hi"s;
    EXPECT_EQ(encode(frame), expected);
    // A call field keeps its NUL: a longer call is cut to nine characters.
    EXPECT_EQ(encode({0, 'X', 0, "ABCDEFGHIJKL", {}, {}}).substr(8, 10), "ABCDEFGHI\0"s);
}

TEST(AgwFrame, DecodesFramesThatComeInPiecesOfAnySize) {
    // The second frame's data holds a NUL and a 0xFF byte, so decoding must go by the length and
    // not stop at a NUL; the last has no data at all.
    const std::vector<Frame> sent = {
        {0, 'C', 0, "JA1ABC", "JA1ZZZ", "*** CONNECTED To Station JA1ABC\r\0"s},
        {0, 'D', 0xF0, "JA1ABC", "JA1ZZZ", "\x82\xA0\r\0\xff"s},
        {0, 'd', 0, "JA1ABC", "JA1ZZZ", ""},
    };
    std::string wire;
    for (const Frame& f : sent) wire += encode(f);
    // One byte at a time splits every field, 36 ends the first piece exactly at a header's end, 37
    // takes one data byte along, and 1000 brings all three frames in one call.
    for (std::size_t piece : {1u, 7u, 36u, 37u, 1000u}) {
        Decoder decoder;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < wire.size(); at += piece)
            ASSERT_TRUE(decoder.feed(std::string_view(wire).substr(at, piece), got));
        EXPECT_EQ(got, sent) << "pieces of " << piece;
    }
}

TEST(AgwFrame, AClaimedLengthBeyondTheLimitIsNoAgwStream) {
    std::string header = encode({0, 'D', 0, "A", "B", ""});
    // The length is little-endian: 0x01 + 0x10 * 65536 = 1048577, above the limit of 65536.
    header[28] = '\x01';
    header[30] = '\x10';  // 0x100001 bytes
    Decoder decoder;
    std::vector<Frame> got;
    EXPECT_FALSE(decoder.feed(header, got));
    EXPECT_FALSE(decoder.feed(encode({0, 'D', 0, "A", "B", "x"}), got)) << "and stays so";
    EXPECT_TRUE(got.empty());
}

TEST(AgwFrame, TheServersTextsRead) {
    struct Case {
        std::string data;
        tnc2::CallerId caller;
    } connects[] = {
        {"*** CONNECTED To Station JA1ABC\r\0"s, {"JA1ABC", {}}},
        {"*** CONNECTED To Station JA1ABC Via RELAY,JA1DIG-2\r\0"s,
         {"JA1ABC", {"RELAY", "JA1DIG-2"}}},
        {"*** CONNECTED To Station JA1ABC via RELAY JA1DIG-2\r"s,
         {"JA1ABC", {"RELAY", "JA1DIG-2"}}},
    };
    // The frame gives the call in lower case, and the expected caller is in upper case.
    for (const Case& c : connects)
        EXPECT_EQ(connectedCaller({0, 'C', 0, "ja1abc", "JA1ZZZ", c.data}), c.caller) << c.data;

    // The '\r' between the words belongs to the text and stays; only those at its end are dropped.
    const tnc2::HeardFrame heard =
        heardFrame({0, 'U', 0, "JL1XYZ-1", "BEACON",
                    " 1:Fm JL1XYZ-1 To BEACON Via WIDE1-1*,WIDE2 <UI pid=F0 Len=11 >[04:33:23]\r"
                    "Hello\rthere\r\r\0"s});
    EXPECT_EQ(heard.from, "JL1XYZ-1");
    EXPECT_EQ(heard.to, "BEACON");
    EXPECT_EQ(heard.via, (std::vector<std::string>{"WIDE1-1*", "WIDE2"}));
    EXPECT_EQ(heard.text, "Hello\rthere");
    EXPECT_TRUE(heardFrame({0, 'U', 0, "A", "B", "no line end\0"s}).text.empty());

    EXPECT_EQ(outstandingCount({0, 'Y', 0, "A", "B", "\x05\x01\0\0"s}), 261u);
    EXPECT_EQ(outstandingCount({0, 'Y', 0, "A", "B", "\x05"}), std::nullopt);
    EXPECT_EQ(viaField({"RELAY", "JA1DIG-2"}), "\x02RELAY\0\0\0\0\0JA1DIG-2\0\0"s);
}

}  // namespace
}  // namespace station::agw
