/*
 * Holds the codec to literal wire bytes in both directions: hand-written sequences go through
 * Decoder and are compared with expected Event lists, and encoder output is compared with the
 * exact bytes it must produce. Small builders make those byte strings and events, and feedInPieces
 * replays one input cut in two, so that state carried between chunks is tested along with the
 * framing. One test chains encoder, decoder and parser. The negotiation test drives a single
 * object from start to end, so its expectations depend on the order of the calls before them.
 */
#include "platform/serial/rfc2217.h"

#include <gtest/gtest.h>

namespace station::rfc2217 {
namespace {

using Kind = Event::Kind;

// Takes ints so that values above 127 can be written plainly; the cast keeps the low eight bits,
// so 255 becomes the byte 0xFF. Built byte by byte, the string may also hold zeros, where a C
// string literal would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Event compares all its fields, so the code of 0 and the false flag are part of what a test
// expects of a data event.
Event data(std::string text) {
    return Event{Kind::kData, 0, std::move(text), false};
}
Event negotiation(Kind kind, uint8_t opt) {
    return Event{kind, opt, {}, false};
}
// The payload is given as the decoder hands it out: without the option byte and with doubled 0xFF
// already reduced to one.
Event sub(uint8_t opt, std::string payload) {
    return Event{Kind::kSubnegotiation, opt, std::move(payload), false};
}

// Feeds `input` cut at every position into two chunks and at every byte, and
// checks each way gives the same events once adjacent data is merged.
std::vector<Event> merged(const std::vector<Event>& events) {
    std::vector<Event> out;
    for (const Event& e : events) {
        // Only neighbouring data events are joined, because a cut inside "cmd:" yields two where
        // the uncut input yields one. Data on either side of a command stays apart, so the order
        // is still checked.
        if (e.kind == Kind::kData && !out.empty() && out.back().kind == Kind::kData) {
            out.back().bytes += e.bytes;
        } else {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<Event> feedInPieces(std::string_view input, std::size_t cut) {
    Decoder decoder;
    // Both feeds must go to the same decoder: whatever the first chunk left unfinished is
    // completed by the second. A cut of 0 or of the full length makes one of the chunks empty.
    std::vector<Event> all = decoder.feed(input.substr(0, cut));
    const std::vector<Event> rest = decoder.feed(input.substr(cut));
    all.insert(all.end(), rest.begin(), rest.end());
    return merged(all);
}

TEST(Rfc2217Decoder, DecodesEachFrameKind) {
    struct Case {
        const char* title;
        std::string input;
        std::vector<Event> expected;
    } cases[] = {
        {"plain data", "cmd:\r", {data("cmd:\r")}},
        {"doubled IAC is one data byte",
         bytes({'a', 255, 255, 'b'}),
         {data(bytes({'a', 255, 'b'}))}},
        {"negotiations",
         bytes({255, 251, 0, 255, 252, 1, 255, 253, 44, 255, 254, 3}),
         {negotiation(Kind::kWill, 0), negotiation(Kind::kWont, 1), negotiation(Kind::kDo, 44),
          negotiation(Kind::kDont, 3)}},
        {"subnegotiation with doubled IAC in the payload",
         bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240}),
         {sub(44, bytes({101, 0, 0, 255}))}},
        {"empty subnegotiation", bytes({255, 250, 44, 255, 240}), {sub(44, "")}},
        {"data around commands keeps its order",
         bytes({'x', 255, 250, 44, 107, 0x80, 255, 240, 'y', 255, 241, 'z'}),
         {data("x"), sub(44, bytes({107, 0x80})), data("y"), Event{Kind::kCommand, 241, {}, false},
          data("z")}},
        {"stray SE is a command, not data",
         bytes({'a', 255, 240, 'b'}),
         {data("a"), Event{Kind::kCommand, 240, {}, false}, data("b")}},
        {"lost SE: the next command ends the subnegotiation",
         bytes({255, 250, 44, 7, 255, 251, 0, 'q'}),
         {sub(44, bytes({7})), negotiation(Kind::kWill, 0), data("q")}},
    };
    for (const auto& c : cases) {
        // The bound is inclusive so that the cut after the last byte is tried too. For 'a' 255 255
        // 'b' the cuts run from 0 to 4, and cut 2 falls between the two halves of the doubled
        // byte.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            EXPECT_EQ(feedInPieces(c.input, cut), c.expected) << c.title << ", cut at " << cut;
        }
        Decoder byteByByte;
        std::vector<Event> all;
        // Two chunks split an input at one place only; single bytes make the decoder carry its
        // state across every boundary of the same input.
        for (char ch : c.input) {
            const auto part = byteByByte.feed(std::string_view(&ch, 1));
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_EQ(merged(all), c.expected) << c.title << ", byte by byte";
        // Each input in the table ends outside a command, so a decoder still in the middle of one
        // would swallow the data that follows.
        EXPECT_FALSE(byteByByte.midCommand()) << c.title;
    }
}

TEST(Rfc2217Decoder, KeepsAnIncompleteCommandForTheNextChunk) {
    Decoder decoder;
    EXPECT_EQ(decoder.feed(bytes({'a', 255})), std::vector<Event>{data("a")});
    EXPECT_TRUE(decoder.midCommand());
    // These bytes open a subnegotiation, name option 44 and give its first payload byte. Nothing
    // may come out before the closing IAC SE.
    EXPECT_EQ(decoder.feed(bytes({250, 44, 5})), std::vector<Event>{});
    EXPECT_TRUE(decoder.midCommand());
    // The chunk ends on a 255 inside the payload, which may be the first half of a doubled byte or
    // the start of IAC SE. Only the next byte, 240, decides it.
    EXPECT_EQ(decoder.feed(bytes({5, 255})), std::vector<Event>{});
    EXPECT_EQ(decoder.feed(bytes({240, 'b'})),
              (std::vector<Event>{sub(44, bytes({5, 5})), data("b")}));
    EXPECT_FALSE(decoder.midCommand());
}

TEST(Rfc2217Decoder, BoundsAnOverlongSubnegotiation) {
    Decoder decoder(8);
    std::string input = bytes({255, 250, 44});
    input += std::string(1000, 'S');
    // The doubled 255 arrives when the limit of 8 is long passed. It must still be read as a pair,
    // or the decoder would miss the real end and take 'd' for payload.
    input += bytes({255, 255, 255, 240, 'd'});
    const std::vector<Event> events = decoder.feed(input);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::kSubnegotiation);
    // Of the 1001 payload bytes, 1000 letters and one 0xFF, the first 8 are kept and the rest
    // dropped.
    EXPECT_EQ(events[0].bytes, std::string(8, 'S'));
    EXPECT_TRUE(events[0].truncated);
    EXPECT_EQ(events[1], data("d"));
}

TEST(Rfc2217Encoder, DoublesIacInDataAndPayloads) {
    EXPECT_EQ(encodeData(bytes({'a', 255, 255, 0})), bytes({'a', 255, 255, 255, 255, 0}));
    EXPECT_EQ(encodeData(""), "");
    EXPECT_EQ(encodeNegotiation(telnet::kWill, option::kBinary), bytes({255, 251, 0}));
    EXPECT_EQ(encodeSubnegotiation(44, bytes({1, 255})),
              bytes({255, 250, 44, 1, 255, 255, 255, 240}));
}

// 9600 is 0x2580, hence the value bytes 0, 0, 0x25, 0x80. In 0xFF00FFFF three of the four bytes
// are 255, so the value takes seven bytes on the wire. Server codes are the client's plus 100: 7
// becomes 107 and 5 becomes 105.
TEST(Rfc2217Encoder, ComPortMessagesBothDirections) {
    struct Case {
        std::string encoded;
        std::string expected;
    } cases[] = {
        {encodeSetBaudRate(9600), bytes({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240})},
        {encodeSetBaudRate(0xFF00FFFF),
         bytes({255, 250, 44, 1, 255, 255, 0, 255, 255, 255, 255, 255, 240})},
        {encodeSetDataSize(8), bytes({255, 250, 44, 2, 8, 255, 240})},
        {encodeSetParity(1), bytes({255, 250, 44, 3, 1, 255, 240})},
        {encodeSetStopSize(1), bytes({255, 250, 44, 4, 1, 255, 240})},
        {encodeSetControl(control::kBreakOn), bytes({255, 250, 44, 5, 5, 255, 240})},
        {encodeSetControl(control::kBreakOff), bytes({255, 250, 44, 5, 6, 255, 240})},
        {encodeSetModemStateMask(modem::kCarrierDetect), bytes({255, 250, 44, 11, 0x80, 255, 240})},
        {encodePollModemState(), bytes({255, 250, 44, 7, 255, 240})},
        {encodeNotifyModemState(modem::kCarrierDetect | modem::kCarrierDetectChanged),
         bytes({255, 250, 44, 107, 0x88, 255, 240})},
        {encodeServerComPort(ComPortCommand::kSetControl, bytes({5})),
         bytes({255, 250, 44, 105, 5, 255, 240})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected);
}

TEST(Rfc2217Parse, RoundTripsThroughTheDecoder) {
    Decoder decoder;
    const auto events =
        decoder.feed(encodeSetBaudRate(0xFF00FFFF) + encodeNotifyModemState(modem::kCarrierDetect));
    // ASSERT rather than EXPECT, because the lines below index the events and would read past the
    // end if one were absent.
    ASSERT_EQ(events.size(), 2u);
    const auto baud = parseComPort(events[0]);
    ASSERT_TRUE(baud);
    EXPECT_EQ(baud->command, ComPortCommand::kSetBaudRate);
    EXPECT_FALSE(baud->fromServer);
    // The number is right only if the doubled bytes were undone before the value was read.
    EXPECT_EQ(valueAsUint32(baud->value), 0xFF00FFFFu);
    const auto modemState = parseComPort(events[1]);
    ASSERT_TRUE(modemState);
    EXPECT_EQ(modemState->command, ComPortCommand::kNotifyModemState);
    EXPECT_TRUE(modemState->fromServer);
    EXPECT_EQ(valueAsByte(modemState->value), modem::kCarrierDetect);
}

TEST(Rfc2217Parse, RejectsWhatIsNotAComPortMessage) {
    EXPECT_FALSE(parseComPort(data("x")));
    EXPECT_FALSE(parseComPort(sub(24, bytes({1}))));    // another option
    EXPECT_FALSE(parseComPort(sub(44, "")));            // no code
    // 13 is one past the highest client code, 12, and 113 one past its server form. 250 less the
    // offset is 150, which is no known code either.
    EXPECT_FALSE(parseComPort(sub(44, bytes({13}))));   // unknown client code
    EXPECT_FALSE(parseComPort(sub(44, bytes({113}))));  // unknown server code
    EXPECT_FALSE(parseComPort(sub(44, bytes({250}))));
    // Three bytes are refused, not read as a smaller number.
    EXPECT_FALSE(valueAsUint32(bytes({0, 0, 1})));
    EXPECT_FALSE(valueAsByte(""));
}

TEST(Rfc2217Negotiation, AnswersRequestsOnceAndNeverLoops) {
    Negotiation n;
    n.allowLocal(option::kBinary);
    n.allowRemote(option::kBinary);
    n.allowRemote(option::kComPort);

    // Our own request, acknowledged: no answer to the acknowledgement.
    EXPECT_EQ(n.requestLocal(option::kBinary), bytes({255, 251, 0}));
    EXPECT_EQ(n.requestLocal(option::kBinary), "");  // already asked
    // Having asked is not enough: the option counts as on only when the peer has agreed.
    EXPECT_FALSE(n.localEnabled(option::kBinary));
    EXPECT_EQ(n.answer(negotiation(Kind::kDo, option::kBinary)), "");
    EXPECT_TRUE(n.localEnabled(option::kBinary));
    EXPECT_EQ(n.answer(negotiation(Kind::kDo, option::kBinary)), "");  // repeated: ignored

    // The peer's offer of an allowed option is accepted once.
    EXPECT_EQ(n.answer(negotiation(Kind::kWill, option::kComPort)), bytes({255, 253, 44}));
    EXPECT_TRUE(n.remoteEnabled(option::kComPort));
    EXPECT_EQ(n.answer(negotiation(Kind::kWill, option::kComPort)), "");

    // Options we do not know are refused.
    EXPECT_EQ(n.answer(negotiation(Kind::kDo, option::kEcho)), bytes({255, 252, 1}));
    EXPECT_EQ(n.answer(negotiation(Kind::kWill, 31)), bytes({255, 254, 31}));
    EXPECT_FALSE(n.localEnabled(option::kEcho));

    // A peer switching an option off is acknowledged once.
    EXPECT_EQ(n.answer(negotiation(Kind::kWont, option::kComPort)), bytes({255, 254, 44}));
    EXPECT_FALSE(n.remoteEnabled(option::kComPort));
    EXPECT_EQ(n.answer(negotiation(Kind::kWont, option::kComPort)), "");

    // Our request refused: no answer, option stays off.
    EXPECT_EQ(n.requestRemote(option::kBinary), bytes({255, 253, 0}));
    EXPECT_EQ(n.answer(negotiation(Kind::kWont, option::kBinary)), "");
    EXPECT_FALSE(n.remoteEnabled(option::kBinary));

    EXPECT_EQ(n.answer(data("x")), "");
}

}  // namespace
}  // namespace station::rfc2217
