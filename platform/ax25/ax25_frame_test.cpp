#include "platform/ax25/ax25_frame.h"

#include <gtest/gtest.h>

namespace station::ax25 {

inline void PrintTo(const Frame& f, std::ostream* os) {
    *os << describe(f) << " " << testing_support::escaped(f.info);
}

namespace {

using namespace std::string_literals;

Address station(const char* text, bool flag = false) {
    Address a = *Address::parse(text);
    a.flag = flag;
    return a;
}

// Bytes written out by hand from the address and control layouts.
const std::string kToStation = "\x94\x98\x62\xB0\xB2\xB4"s;   // JL1XYZ, shifted
const std::string kFromCaller = "\x94\x82\x62\x82\x84\x86"s;  // JA1ABC
const std::string kRelay = "\xA4\x8A\x98\x82\xB2\x40"s;       // RELAY
const std::string kWide = "\xAE\x92\x88\x8A\x64\x40"s;        // WIDE2

struct GoldenCase {
    const char* what;
    Frame frame;
    Modulo modulo;
    std::string bytes;
};

std::vector<GoldenCase> goldenCases() {
    const Address to = station("JL1XYZ-1");
    const Address from = station("JA1ABC");
    auto frame = [&](FrameType type, bool command, bool pf) {
        Frame f;
        f.destination = command ? to : from;
        f.source = command ? from : to;
        f.type = type;
        f.command = command;
        f.pollFinal = pf;
        return f;
    };
    Frame sabm = frame(FrameType::kSABM, true, true);
    Frame ua = frame(FrameType::kUA, false, true);
    Frame viaDigis = frame(FrameType::kI, true, false);
    viaDigis.digipeaters = {station("RELAY", true), station("WIDE2-2")};
    viaDigis.ns = 5;
    viaDigis.nr = 3;
    viaDigis.info = "hi";
    Frame extendedI = frame(FrameType::kI, true, true);
    extendedI.ns = 100;
    extendedI.nr = 127;
    extendedI.info = "x";
    Frame extendedRr = frame(FrameType::kRR, false, true);
    extendedRr.nr = 5;
    Frame srej = frame(FrameType::kSREJ, false, false);
    srej.nr = 2;
    Frame ui = frame(FrameType::kUI, true, false);
    ui.destination = station("CQ");
    ui.info = "beacon\r";
    Frame dm = frame(FrameType::kDM, false, true);
    Frame test = frame(FrameType::kTEST, true, true);
    test.info = "ping";
    return {
        {"SABM, command, P", sabm, Modulo::k8, kToStation + "\xE2"s + kFromCaller + "\x61\x3F"s},
        {"UA, response, F", ua, Modulo::k8, kFromCaller + "\x60"s + kToStation + "\xE3\x73"s},
        {"I through two digipeaters, the first repeated", viaDigis, Modulo::k8,
         kToStation + "\xE2"s + kFromCaller + "\x60"s + kRelay + "\xE0"s + kWide +
             "\x65\x6A\xF0hi"s},
        {"I modulo 128", extendedI, Modulo::k128,
         kToStation + "\xE2"s + kFromCaller + "\x61\xC8\xFF\xF0x"s},
        {"RR modulo 128, response, F", extendedRr, Modulo::k128,
         kFromCaller + "\x60"s + kToStation + "\xE3\x01\x0B"s},
        {"SREJ modulo 8", srej, Modulo::k8, kFromCaller + "\x60"s + kToStation + "\xE3\x4D"s},
        {"UI to CQ", ui, Modulo::k8,
         "\x86\xA2\x40\x40\x40\x40\xE0"s + kFromCaller +
             "\x61\x03\xF0"
             "beacon\r"s},
        {"DM, response, F", dm, Modulo::k8, kFromCaller + "\x60"s + kToStation + "\xE3\x1F"s},
        {"TEST with data", test, Modulo::k8, kToStation + "\xE2"s + kFromCaller + "\x61\xF3ping"s},
    };
}

TEST(Ax25Frame, EncodesAndDecodesByteForByte) {
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode(c.frame, c.modulo), c.bytes);
        std::optional<Frame> decoded = decode(c.bytes, c.modulo);
        ASSERT_TRUE(decoded);
        // Decoding fills in what encoding derives: the C bits and the control field.
        Frame expected = c.frame;
        expected.destination.flag = c.frame.command;
        expected.source.flag = !c.frame.command;
        expected.control = decoded->control;
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(Ax25Frame, ControlFieldsOfEveryKind) {
    struct Case {
        std::string control;
        Modulo modulo;
        FrameType type;
        bool pf;
        uint8_t ns, nr;
    } cases[] = {
        {"\x01"s, Modulo::k8, FrameType::kRR, false, 0, 0},
        {"\xB5"s, Modulo::k8, FrameType::kRNR, true, 0, 5},
        {"\xE9"s, Modulo::k8, FrameType::kREJ, false, 0, 7},
        {"\x6F"s, Modulo::k8, FrameType::kSABME, false, 0, 0},
        {"\x53"s, Modulo::k8, FrameType::kDISC, true, 0, 0},
        {"\x97\x00\x00\x00"s, Modulo::k8, FrameType::kFRMR, true, 0, 0},
        {"\xBF"s, Modulo::k8, FrameType::kXID, true, 0, 0},
        {"\xE3"s, Modulo::k128, FrameType::kTEST, false, 0, 0},  // U: one byte in either
        {"\x0D\x10"s, Modulo::k128, FrameType::kSREJ, false, 0, 8},
        {"\x09\xFF"s, Modulo::k128, FrameType::kREJ, true, 0, 127},
        {"\x27"s, Modulo::k8, FrameType::kUnknown, false, 0, 0},
    };
    const std::string addresses = kToStation + "\xE2"s + kFromCaller + "\x61"s;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing_support::escaped(c.control));
        std::optional<Frame> f = decode(addresses + c.control, c.modulo);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->pollFinal, c.pf);
        EXPECT_EQ(f->nr, c.nr);
    }
}

TEST(Ax25Frame, RefusesWhatIsNoFrame) {
    const std::string dest = kToStation + "\xE2"s;
    const std::string src = kFromCaller + "\x61"s;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one address", kToStation + "\xE3\x3F"s},
        {"no control field", dest + src},
        {"I frame without its PID", dest + src + "\x00"s},
        {"UI frame without its PID", dest + src + "\x03"s},
        {"a lower-case letter", "\xD4\x98\x62\xB0\xB2\xB4\xE2"s + src + "\x3F"s},
        {"a blank inside the call", "\x94\x40\x62\xB0\xB2\xB4\xE2"s + src + "\x3F"s},
        {"no letters at all", "\x40\x40\x40\x40\x40\x40\xE2"s + src + "\x3F"s},
        {"an extension bit inside a call", "\x95\x98\x62\xB0\xB2\xB4\xE2"s + src + "\x3F"s},
        {"the field never ends", dest + kFromCaller + "\x60"s + kRelay + "\x60"s},
        {"modulo 128 I frame cut after one control byte", dest + src + "\x02"s},
    };
    for (const Case& c : cases) {
        const Modulo modulo =
            std::string_view(c.what).starts_with("modulo 128") ? Modulo::k128 : Modulo::k8;
        EXPECT_FALSE(decode(c.bytes, modulo)) << c.what;
    }
    // Nine digipeaters: one more than an address field holds.
    std::string nine = dest + kFromCaller + "\x60"s;
    for (int i = 0; i < 9; ++i) nine += kRelay + (i == 8 ? "\x61"s : "\x60"s);
    EXPECT_FALSE(decode(nine + "\x3F"s));
    std::string eight = dest + kFromCaller + "\x60"s;
    for (int i = 0; i < 8; ++i) eight += kRelay + (i == 7 ? "\x61"s : "\x60"s);
    ASSERT_TRUE(decode(eight + "\x3F"s));
    EXPECT_EQ(decode(eight + "\x3F"s)->digipeaters.size(), 8u);
}

TEST(Ax25Frame, CommandAndResponseFromTheCBits) {
    const std::string control = "\x01"s;
    struct Case {
        uint8_t destSsid, srcSsid;
        bool command;
    } cases[] = {
        {0xE0, 0x61, true},   // C 1 0: command
        {0x60, 0xE1, false},  // C 0 1: response
        {0xE0, 0xE1, true},   // both set: an AX.25 1.x station, a command
        {0x60, 0x61, true},   // both clear: the same
    };
    for (const Case& c : cases) {
        std::string bytes = kToStation + std::string(1, static_cast<char>(c.destSsid)) +
                            kFromCaller + std::string(1, static_cast<char>(c.srcSsid)) + control;
        ASSERT_TRUE(decode(bytes));
        EXPECT_EQ(decode(bytes)->command, c.command) << int(c.destSsid) << " " << int(c.srcSsid);
    }
}

TEST(Ax25Frame, AddressesAsATnc2WritesThem) {
    EXPECT_EQ(Address::parse("ja1abc-15")->text(), "JA1ABC-15");
    EXPECT_EQ(Address::parse("JA1ABC-0")->text(), "JA1ABC");
    for (const char* bad : {"", "-1", "TOOLONG7", "JA1ABC-16", "JA1ABC-", "JA1/BC", "JA1ABC-1x"})
        EXPECT_FALSE(Address::parse(bad)) << bad;
}

// The example of a typical XID field in the protocol's definition (with its
// classes of procedures the way round the text describes).
const std::string kXidExample =
    "\x82\x80\x00\x17\x02\x02\x21\x00\x03\x03\x86\xA8\x02\x06\x02\x04\x00\x08\x01\x02\x09\x02"
    "\x10\x00\x0A\x01\x03"s;

TEST(Ax25Xid, TheExampleFieldBothWays) {
    XidParameters example;
    example.fullDuplex = false;
    example.rejectModes = kRej | kSrej;
    example.modulo = Modulo::k128;
    example.iFieldRxBytes = 128;
    example.windowRx = 2;
    example.ackTimerMs = 4096;
    example.retries = 3;
    EXPECT_EQ(encodeXid(example), kXidExample);
    EXPECT_EQ(decodeXid(kXidExample), example);
}

TEST(Ax25Xid, ValuesRoundTripAndAbsentOnesStayAbsent) {
    XidParameters p;
    p.rejectModes = kSrej | kMultiSrej;
    p.modulo = Modulo::k8;
    p.iFieldTxBytes = 2048;
    p.windowTx = 7;
    p.ackTimerMs = 70000;  // three bytes
    const std::optional<XidParameters> back = decodeXid(encodeXid(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_EQ(decodeXid(""), XidParameters{}) << "an empty field sets nothing";
    EXPECT_EQ(decodeXid("\x82\x80\x00\x00"s), XidParameters{});
}

TEST(Ax25Xid, MalformedFieldsAreRefusedAndUnknownParametersSkipped) {
    for (const std::string& bad : {
             "\x82"s,                          // cut in the header
             "\x83\x80\x00\x00"s,              // wrong format indicator
             "\x82\x81\x00\x00"s,              // wrong group
             "\x82\x80\x00\x09\x02\x02\x21"s,  // group longer than the field
             "\x82\x80\x00\x03\x08\x05\x01"s,  // parameter longer than the group
             "\x82\x80\x00\x01\x08"s,          // parameter without its length
         })
        EXPECT_FALSE(decodeXid(bad)) << testing_support::escaped(bad);
    // An unknown parameter (65, compression) and an over-long value are skipped.
    const std::optional<XidParameters> p =
        decodeXid("\x82\x80\x00\x0D\x41\x01\x07\x08\x05\x01\x02\x03\x04\x05\x0A\x01\x05"s);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->windowRx);
    EXPECT_EQ(p->retries, 5u);
}

}  // namespace
}  // namespace station::ax25
