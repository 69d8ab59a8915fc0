/*
 * Checks the KISS coding in both directions: encoded frames against literal wire bytes, then the
 * decoder against streams cut into pieces, frames over the limit, a stray escape and a frame left
 * open. Decoder tests mostly feed it what the encoder made, so the byte-for-byte test is what ties
 * both to the wire format.
 */
#include "platform/ax25/kiss.h"

#include <gtest/gtest.h>

namespace station::kiss {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Frame's namespace. The
// int casts keep the uint8_t port from printing as a character.
inline void PrintTo(const Frame& f, std::ostream* os) {
    *os << "{port " << int(f.port) << ", command " << int(f.command) << ", "
        << testing_support::escaped(f.contents) << "}";
}

namespace {

using namespace std::string_literals;

TEST(Kiss, FramesOnTheWireByteForByte) {
    struct Case {
        const char* what;
        std::string wire, expected;
    } cases[] = {
        {"data on port 0", encodeData(0, "AB"),
         "\xC0\x00"
         "AB\xC0"s},
        {"port nibble", encodeData(5, "x"), "\xC0\x50x\xC0"s},
        {"FEND and FESC in the contents escaped", encodeData(0, "\xC0\xDB\xDC\xDD"s),
         "\xC0\x00\xDB\xDC\xDB\xDD\xDC\xDD\xC0"s},
        {"TXDELAY 30 on port 1", encodeParameter(1, Command::kTxDelay, 30), "\xC0\x11\x1E\xC0"s},
        {"persistence 63", encodeParameter(0, Command::kPersistence, 63), "\xC0\x02\x3F\xC0"s},
        {"slot time 10", encodeParameter(0, Command::kSlotTime, 10), "\xC0\x03\x0A\xC0"s},
        {"TX tail", encodeParameter(0, Command::kTxTail, 2), "\xC0\x04\x02\xC0"s},
        {"full duplex on", encodeParameter(0, Command::kFullDuplex, 1), "\xC0\x05\x01\xC0"s},
        {"a parameter value that is FEND", encodeParameter(0, Command::kTxDelay, 0xC0),
         "\xC0\x01\xDB\xDC\xC0"s},
        {"the return frame", encodeReturn(), "\xC0\xFF\xC0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(c.wire, c.expected) << c.what;
}

TEST(Kiss, DecodesAStreamThatComesInPiecesOfAnySize) {
    const std::vector<Frame> sent = {
        {0, Command::kData, "\x96\x70\x9A\x9A\x9E\x40\xE0\xC0\xDB\x03\xF0hi"s},
        {3, Command::kData, ""s + kFesc + kFend},
        {0, Command::kTxDelay, "\x05"s},
        {0, Command::kReturn, ""},
    };
    // Noise before the first FEND, and doubled FENDs between frames, are no frames.
    std::string wire = "noise";
    // With the extra one, three FENDs stand between two frames: one closing, one added, one
    // opening.
    for (const Frame& f : sent) wire += encode(f) + std::string(1, kFend);
    // Pieces of 1 split each escape pair over two calls; 1000 passes the whole wire at once.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
        Decoder decoder;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < wire.size(); at += piece)
            decoder.feed(std::string_view(wire).substr(at, piece), got);
        EXPECT_EQ(got, sent) << "pieces of " << piece;
    }
}

TEST(Kiss, AFrameLongerThanTheLimitIsDroppedAndTheNextOneTaken) {
    Decoder decoder(8);
    std::vector<Frame> got;
    decoder.feed(encodeData(0, std::string(8, 'a')), got);     // just fits
    decoder.feed(encodeData(0, std::string(9, 'b')), got);     // one too many
    // However far over the limit, the frame adds one to oversized(), at its closing FEND.
    decoder.feed(encodeData(0, std::string(5000, 'c')), got);  // far too many
    decoder.feed(encodeData(0, "d"), got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].contents, std::string(8, 'a'));
    EXPECT_EQ(got[1].contents, "d");
    EXPECT_EQ(decoder.oversized(), 2u);
}

TEST(Kiss, AnUnknownEscapeKeepsTheByteAndAnOpenFrameWaits) {
    Decoder decoder;
    std::vector<Frame> got;
    // The literal is split because a and b are hex digits and would be read into the escapes
    // before them.
    decoder.feed(
        "\xC0\x00"
        "a\xDB"
        "b"s,
        got);
    EXPECT_TRUE(got.empty()) << "no closing FEND yet";
    decoder.feed("\xC0"s, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].contents, "ab");
}

}  // namespace
}  // namespace station::kiss
