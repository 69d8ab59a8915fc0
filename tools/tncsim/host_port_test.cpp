/*
 * Tests the host's side of the simulator without sockets: request bytes go into a HostPort wired
 * to a real Tnc, and the bytes it would send back are compared exactly. The fixture keeps server
 * answers, carrier reports and the TNC's own output apart, so a test can check each alone. Carrier
 * changes come from playing a calling station on the Tnc, and a report appears only when
 * updateCarrier() is called.
 */
#include "tools/tncsim/host_port.h"

#include <gtest/gtest.h>

namespace station::tncsim {
namespace {

namespace rfc = rfc2217;

class HostPortTest : public ::testing::Test {
  protected:
    // The clock handed to the TNC stands at 0, so no time passes during a test. The host counts as
    // connected from the start.
    HostPortTest()
        : log_(nullptr), tnc_(log_, [] { return std::chrono::milliseconds(0); }), port_(log_) {
        tnc_.hostConnected();
    }

    // What the host is sent back for `bytes` (server answers only).
    std::string send(std::string_view bytes) {
        std::string wire;
        port_.receive(bytes, tnc_, wire);
        return wire;
    }
    std::string carrierReport() {
        std::string wire;
        port_.updateCarrier(tnc_, wire);
        return wire;
    }
    void callIn() {
        tnc_.stationOpened();
        tnc_.stationData("JA1ABC\r");
    }

    // Members are built in this order; log_ comes first because the other two are given it on
    // construction.
    TrafficLog log_;
    Tnc tnc_;
    HostPort port_;
};

TEST_F(HostPortTest, OffersBinaryAndComPortAndAcceptsTheClient) {
    using std::string_literals::operator""s;
    // The s suffix keeps the zero bytes; as a plain literal the text would end at the first \x00.
    EXPECT_EQ(port_.greeting(), "\xff\xfb\x00\xff\xfd\x00\xff\xfd\x2c"s);
    // The client's agreement needs no answer; a fresh request does.
    EXPECT_EQ(send("\xff\xfd\x00\xff\xfb\x00\xff\xfb\x2c"s), "");
    EXPECT_EQ(send("\xff\xfd\x03"), "\xff\xfb\x03");
    EXPECT_EQ(send("\xff\xfd\x18"), "\xff\xfc\x18");  // terminal type: refused
}

TEST_F(HostPortTest, AnswersComPortSettings) {
    port_.greeting();
    // The cases run in order on one port. 9600 is 0x2580, hence the four bytes 00 00 25 80, and a
    // request of 0 is answered with the value in force.
    struct Case {
        std::string request;
        std::string answer;
    } cases[] = {
        {rfc::encodeSetBaudRate(9600), rfc::encodeServerComPort(rfc::ComPortCommand::kSetBaudRate,
                                                                std::string("\0\0\x25\x80", 4))},
        {rfc::encodeSetBaudRate(0), rfc::encodeServerComPort(rfc::ComPortCommand::kSetBaudRate,
                                                             std::string("\0\0\x25\x80", 4))},
        {rfc::encodeSetDataSize(8),
         rfc::encodeServerComPort(rfc::ComPortCommand::kSetDataSize, "\x08")},
        {rfc::encodeSetParity(0),
         rfc::encodeServerComPort(rfc::ComPortCommand::kSetParity, "\x01")},
        {rfc::encodeSetStopSize(1),
         rfc::encodeServerComPort(rfc::ComPortCommand::kSetStopSize, "\x01")},
        {rfc::encodeSetControl(rfc::control::kRtsOn),
         rfc::encodeServerComPort(rfc::ComPortCommand::kSetControl, "\x0b")},
    };
    for (const auto& c : cases) EXPECT_EQ(send(c.request), c.answer);
}

TEST_F(HostPortTest, BreakOnThenOffReturnsToCommandMode) {
    tnc_.hostData("T\r");
    // Empties the output so that the last check sees only what follows the break.
    tnc_.takeHostOutput();
    ASSERT_EQ(tnc_.mode(), Mode::kTransparent);
    // Break-off alone is no break.
    send(rfc::encodeSetControl(rfc::control::kBreakOff));
    EXPECT_EQ(tnc_.mode(), Mode::kTransparent);
    // Data before the break is still transparent data; after it, commands.
    const std::string wire = send("CONO\r" + rfc::encodeSetControl(rfc::control::kBreakOn) +
                                  rfc::encodeSetControl(rfc::control::kBreakOff) + "CONO\r");
    EXPECT_EQ(wire, rfc::encodeServerComPort(rfc::ComPortCommand::kSetControl, "\x05") +
                        rfc::encodeServerComPort(rfc::ComPortCommand::kSetControl, "\x06"));
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);
    // The first CONO is missing here because it went out as data; the break gives the line end and
    // prompt, the second CONO its echo and reply.
    EXPECT_EQ(tnc_.takeHostOutput(), "\r\ncmd:CONO\r\nCONOK ON\r\ncmd:");
}

TEST_F(HostPortTest, CarrierIsReportedOnlyAfterTheHostAsked) {
    callIn();
    EXPECT_EQ(carrierReport(), "");  // nobody asked yet
    // The poll is answered with the present state.
    EXPECT_EQ(send(rfc::encodePollModemState()), rfc::encodeNotifyModemState(0xB0));
    tnc_.stationGone();
    // 0xB0 without the carrier bit 0x80 is 0x30; the change bit 0x08 makes it 0x38.
    EXPECT_EQ(carrierReport(), rfc::encodeNotifyModemState(0x38));  // CD dropped, delta set
    EXPECT_EQ(carrierReport(), "");                                 // no change, no report
}

TEST_F(HostPortTest, ModemStateMaskIsAnsweredAndApplied) {
    EXPECT_EQ(send(rfc::encodeSetModemStateMask(rfc::modem::kCarrierDetect)),
              rfc::encodeServerComPort(rfc::ComPortCommand::kSetModemStateMask, "\x80") +
                  rfc::encodeNotifyModemState(0x00));
    callIn();
    // The mask lets the carrier bit alone through, so the change bit does not show either.
    EXPECT_EQ(carrierReport(), rfc::encodeNotifyModemState(rfc::modem::kCarrierDetect));
    tnc_.hostData("\x03");  // (converse mode) back to command mode, link stays
    // Kept apart from the Ctrl-C: in one literal, \x03D would be read as the single character
    // 0x3D.
    tnc_.hostData("D\r");
    EXPECT_EQ(carrierReport(), rfc::encodeNotifyModemState(0x00));
}

}  // namespace
}  // namespace station::tncsim
