// tncsim end to end: the program over loopback, driven as the station's
// serial client drives it (RFC 2217) and as callers with nc do.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/serial/rfc2217.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
namespace rfc = station::rfc2217;

constexpr Millis kWait = 5000ms;

// The host's end of the serial line: a small RFC 2217 client.
class HostLink : public Connection {
  public:
    ::testing::AssertionResult open(uint16_t port) {
        auto connected = connect(port);
        if (!connected) return connected;
        negotiation_.allowLocal(rfc::option::kBinary);
        negotiation_.allowRemote(rfc::option::kBinary);
        negotiation_.allowLocal(rfc::option::kComPort);
        send(negotiation_.requestLocal(rfc::option::kComPort));
        return ::testing::AssertionSuccess();
    }
    void sendLine(std::string_view line) { send(rfc::encodeData(std::string(line) + "\r")); }
    void sendBreak() {
        send(rfc::encodeSetControl(rfc::control::kBreakOn) +
             rfc::encodeSetControl(rfc::control::kBreakOff));
    }
    // Asks for carrier reports, as the serial client does on opening.
    void watchCarrier() {
        send(rfc::encodeSetModemStateMask(rfc::modem::kCarrierDetect) +
             rfc::encodePollModemState());
    }
    ::testing::AssertionResult expectCarrier(bool wanted) {
        if (waitUntil([&] { return modemReports_ > 0 && carrier_ == wanted; }, kWait)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "carrier is not " << (wanted ? "up" : "down")
                                             << " after " << modemReports_ << " reports";
    }
    bool carrier() const { return carrier_; }
    // Server COM-PORT-OPTION answers seen, in order.
    std::vector<rfc::ComPortMessage> answers;

  protected:
    void absorb(std::string_view wire) override {
        for (const rfc::Event& event : decoder_.feed(wire)) {
            if (event.kind == rfc::Event::Kind::kData) {
                received_ += event.bytes;
            } else if (const auto message = rfc::parseComPort(event)) {
                answers.push_back(*message);
                if (message->command == rfc::ComPortCommand::kNotifyModemState) {
                    ++modemReports_;
                    carrier_ = (rfc::valueAsByte(message->value).value_or(0) &
                                rfc::modem::kCarrierDetect) != 0;
                }
            } else {
                send(negotiation_.answer(event));
            }
        }
    }

  private:
    rfc::Decoder decoder_;
    rfc::Negotiation negotiation_;
    int modemReports_ = 0;
    bool carrier_ = false;
};

class TncSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tnc_.start(dir_.path() / "tncsim.log"));
        ASSERT_TRUE(host_.open(tnc_.hostPort()));
    }
    // A command and its whole answer up to the next prompt.
    ::testing::AssertionResult command(std::string_view line, std::string_view answer) {
        host_.sendLine(line);
        return host_.expect(std::string(line) + "\r\n" + std::string(answer) + "\r\ncmd:", kWait);
    }
    // The host's session start: break, then the TNC put into transparent mode.
    void goTransparent() {
        host_.sendBreak();
        ASSERT_TRUE(host_.expect("cmd:", kWait));
        ASSERT_TRUE(command("CONO OFF", "CONOK was ON"));
        ASSERT_TRUE(command("MON OFF", "MONITOR was OFF"));
        ASSERT_TRUE(command("CONM TRANS", "CONMODE was CONVERS"));
        host_.sendLine("T");
        ASSERT_TRUE(host_.expect("T\r\n", kWait));
        ASSERT_TRUE(tnc_.waitForLog("event transparent \"transparent mode\"", kWait));
    }
    void callIn(Caller& caller, std::string_view line, std::string_view report) {
        ASSERT_TRUE(caller.call(tnc_.stationPort(), line));
        ASSERT_TRUE(
            host_.expect(std::string("*** CONNECTED to ") + std::string(report) + "\r\n", kWait));
        ASSERT_TRUE(caller.expect("*** CONNECTED to ", kWait));
    }

    TempDir dir_;
    TncSim tnc_;
    HostLink host_;
};

TEST_F(TncSimTest, CommandModeEchoesAnswersAndPrompts) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    ASSERT_TRUE(command("MYCALL", "MYCALL JA1ZZZ"));
    ASSERT_TRUE(command("M ON", "MONITOR was OFF"));
    ASSERT_TRUE(command("MONITOR OFF", "MONITOR was ON"));
    ASSERT_TRUE(command("CONO OFF", "CONOK was ON"));
    ASSERT_TRUE(command("CONOK ON", "CONOK was OFF"));
    ASSERT_TRUE(command("CONM TRANS", "CONMODE was CONVERS"));
    ASSERT_TRUE(command("CONM CONV", "CONMODE was TRANS"));
    ASSERT_TRUE(command("BT", "BTEXT "));
    ASSERT_TRUE(command("BT Mailbox", "BTEXT was "));
    ASSERT_TRUE(command("XYZZY", "EH?"));
    ASSERT_TRUE(command("D", "Not while disconnected"));
    ASSERT_TRUE(command("RESTART", "tncsim TNC-2 simulator 1.0"));
    // A break in command mode gives a fresh prompt.
    host_.sendBreak();
    EXPECT_TRUE(host_.expect("cmd:", kWait));
    // The server answered the break's SET-CONTROL requests.
    ASSERT_TRUE(host_.waitUntil([&] { return host_.answers.size() >= 2; }, kWait));
    EXPECT_EQ(host_.answers[0].command, rfc::ComPortCommand::kSetControl);
    EXPECT_TRUE(host_.answers[0].fromServer);
    EXPECT_EQ(host_.answers[0].value, "\x05");
    EXPECT_EQ(host_.answers[1].value, "\x06");
    EXPECT_TRUE(tnc_.waitForLog("host>tnc command \"XYZZY\"\ntnc>host command \"EH?\"", kWait));
}

TEST_F(TncSimTest, StationCallsInWithAndWithoutRoute) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    host_.watchCarrier();
    ASSERT_TRUE(host_.expectCarrier(false));  // the initial poll is answered
    struct Case {
        const char* line;
        const char* report;
    } cases[] = {
        {"ja1abc-1", "JA1ABC-1"},
        {"JA1ABC VIA DIGI1,DIGI2", "JA1ABC VIA DIGI1,DIGI2"},
        {"JR1XYZ-15 v jh1aaa-2", "JR1XYZ-15 VIA JH1AAA-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Caller caller;
        callIn(caller, c.line, c.report);
        // The carrier came up before the report that tells of it.
        EXPECT_TRUE(host_.carrier());
        caller.hangUp();
        ASSERT_TRUE(host_.expect("*** DISCONNECTED\r\ncmd:", kWait));
        EXPECT_FALSE(host_.carrier());
    }
}

TEST_F(TncSimTest, ConokOffRefusesCallers) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    ASSERT_TRUE(command("CONO OFF", "CONOK was ON"));
    host_.watchCarrier();
    Caller caller;
    ASSERT_TRUE(caller.call(tnc_.stationPort(), "JA1ABC"));
    EXPECT_TRUE(caller.expect("*** BUSY fm JA1ZZZ\r\n", kWait));
    EXPECT_TRUE(caller.waitClosed(kWait));
    EXPECT_TRUE(tnc_.waitForLog("refused: CONOK OFF", kWait));
    // The host heard nothing of it, and the next caller gets through once allowed.
    ASSERT_TRUE(command("CONO ON", "CONOK was OFF"));
    EXPECT_EQ(host_.takeReceived(), "");
    EXPECT_FALSE(host_.carrier());
    Caller next;
    callIn(next, "JA1ABC", "JA1ABC");
}

TEST_F(TncSimTest, TransparentSessionBreakAndDisconnect) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    host_.watchCarrier();
    Caller caller;
    callIn(caller, "JA1ABC-1", "JA1ABC-1");
    ASSERT_TRUE(host_.expectCarrier(true));
    goTransparent();

    // Host to station: CR becomes CR LF on the caller's terminal; nothing is
    // echoed back to the host. 0xFF is doubled on the stations port as
    // telnet framing has it (a raw caller sees it twice).
    host_.send(rfc::encodeData("    \r[KAPRIN(2)PLUS-$3.40]\r\xff\r"));
    EXPECT_TRUE(caller.expect("    \r\n[KAPRIN(2)PLUS-$3.40]\r\n\xff\xff\r\n", kWait));
    // Station to host: nc's LF line ends arrive as CR.
    caller.sendLine("R 1");
    caller.send("HELP\r\n");
    EXPECT_TRUE(host_.expect("R 1\rHELP\r", kWait));
    // Commands are data now: "D" goes to the station and does not disconnect.
    host_.sendLine("D");
    EXPECT_TRUE(caller.expect("D\r\n", kWait));
    EXPECT_TRUE(host_.carrier());
    EXPECT_EQ(host_.received(), "");

    host_.sendBreak();
    EXPECT_TRUE(host_.expect("cmd:", kWait));
    host_.sendLine("D");
    EXPECT_TRUE(host_.expect("D\r\n*** DISCONNECTED\r\ncmd:", kWait));
    EXPECT_TRUE(caller.expect("*** DISCONNECTED\r\n", kWait));
    EXPECT_TRUE(caller.waitClosed(kWait));
    EXPECT_TRUE(host_.expectCarrier(false));

    const std::string log = tnc_.log();
    EXPECT_NE(log.find("station>tnc transparent \"R 1\""), std::string::npos) << log;
    EXPECT_NE(log.find("host>tnc transparent \"[KAPRIN(2)PLUS-$3.40]\""), std::string::npos) << log;
    EXPECT_NE(log.find("host>tnc command \"D\""), std::string::npos) << log;
}

TEST_F(TncSimTest, ConmodeTransConnectsStraightIntoTransparentMode) {
    ASSERT_TRUE(command("CONM TRANS", "CONMODE was CONVERS"));
    Caller caller;
    ASSERT_TRUE(caller.call(tnc_.stationPort(), "JA1ABC"));
    ASSERT_TRUE(host_.expect("*** CONNECTED to JA1ABC\r\n", kWait));
    caller.sendLine("hello");
    EXPECT_TRUE(host_.expect("hello\r", kWait));
    host_.sendLine("MY X");  // data, not a command
    EXPECT_TRUE(caller.expect("MY X\r\n", kWait));
}

TEST_F(TncSimTest, ConverseModeSendsLinesToTheStation) {
    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    host_.sendLine("Hello there");
    EXPECT_TRUE(host_.expect("Hello there\r\n", kWait));  // echoed
    EXPECT_TRUE(caller.expect("Hello there\r\n", kWait));
    // Ctrl-C ends converse mode too; the link stays.
    host_.send("\x03");
    EXPECT_TRUE(host_.expect("cmd:", kWait));
    caller.sendLine("heard in command mode");
    EXPECT_TRUE(host_.expect("heard in command mode\r", kWait));
}

TEST_F(TncSimTest, StationHangUpMidLineIsReported) {
    host_.watchCarrier();
    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    goTransparent();
    caller.send("half a li");
    EXPECT_TRUE(host_.expect("half a li", kWait));
    caller.hangUp();
    EXPECT_TRUE(host_.expect("\r\n*** DISCONNECTED\r\ncmd:", kWait));
    EXPECT_TRUE(host_.expectCarrier(false));
    EXPECT_TRUE(tnc_.waitForLog("station>tnc transparent \"half a li\" (unterminated)", kWait));
    // The next caller is taken once calls are allowed again.
    Caller next;
    ASSERT_TRUE(command("CONO ON", "CONOK was OFF"));
    callIn(next, "JA1DEF", "JA1DEF");
}

TEST_F(TncSimTest, HostDisconnectClosesTheStationAndTheNextHostIsServed) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    goTransparent();
    // A host that never sends the break and just goes away.
    host_.send("unfinished");
    host_.close();
    EXPECT_TRUE(caller.expect("*** DISCONNECTED\r\n", kWait));
    EXPECT_TRUE(caller.waitClosed(kWait));
    EXPECT_TRUE(tnc_.waitForLog("\"host connection closed\"", kWait));

    HostLink again;
    ASSERT_TRUE(again.open(tnc_.hostPort()));
    again.sendLine("MY");
    EXPECT_TRUE(again.expect("MY\r\nMYCALL JA1ZZZ\r\ncmd:", kWait));  // settings kept
    again.watchCarrier();
    EXPECT_TRUE(again.expectCarrier(false));
}

TEST_F(TncSimTest, OneHostAndOneStationAtATime) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    Connection secondHost;
    ASSERT_TRUE(secondHost.connect(tnc_.hostPort()));
    EXPECT_TRUE(secondHost.expect("in use", kWait));
    EXPECT_TRUE(secondHost.waitClosed(kWait));

    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    Caller intruder;
    ASSERT_TRUE(intruder.call(tnc_.stationPort(), "JA1DEF"));
    EXPECT_TRUE(intruder.expect("*** BUSY fm JA1ZZZ", kWait));
    EXPECT_TRUE(intruder.waitClosed(kWait));
    // The first caller's link is untouched.
    caller.sendLine("still here");
    EXPECT_TRUE(host_.expect("still here\r", kWait));
}

TEST_F(TncSimTest, BadInputIsSurvivedAndLogged) {
    // Binary bytes and an overlong line from the host in command mode.
    std::string binary;
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
    host_.send(rfc::encodeData(binary));
    host_.sendLine(std::string(100000, 'Q'));
    ASSERT_TRUE(host_.expect("EH?\r\ncmd:", kWait));
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));

    // A caller that sends rubbish and an endless line instead of a callsign.
    Caller rubbish;
    ASSERT_TRUE(rubbish.connect(tnc_.stationPort()));
    rubbish.send(binary + "\n");
    rubbish.send(std::string(100000, 'Z') + "\n");
    rubbish.send("!!\n");
    EXPECT_TRUE(rubbish.expect("goodbye", kWait));
    EXPECT_TRUE(rubbish.waitClosed(kWait));

    // A telnet client's negotiation is refused and stripped.
    Caller telnet;
    ASSERT_TRUE(telnet.connect(tnc_.stationPort()));
    telnet.send("\xff\xfd\x01\xff\xfb\x1fJA1ABC\r\n");
    EXPECT_TRUE(telnet.expect("\xff\xfc\x01\xff\xfe\x1f", kWait));
    EXPECT_TRUE(host_.expect("*** CONNECTED to JA1ABC\r\n", kWait));
    // Binary from a connected station reaches the host unchanged (0xFF
    // arrives doubled on the telnet framing and single at the host).
    telnet.send(std::string("\x01\x80\xff\xff\x1b[2J\n", 9));
    EXPECT_TRUE(host_.expect(std::string("\x01\x80\xff\x1b[2J\r", 8), kWait));
    telnet.hangUp();
    EXPECT_TRUE(host_.expect("*** DISCONNECTED", kWait));

    const std::string log = tnc_.log();
    EXPECT_NE(log.find("(cut)"), std::string::npos);
    EXPECT_NE(log.find("caller closed: no valid callsign"), std::string::npos);
    EXPECT_NE(log.find("station>tnc converse \"\\x01\\x80\\xff\\x1b[2J\""), std::string::npos)
        << log;
}

TEST_F(TncSimTest, AStationThatStopsReadingLosesItsLinkWithoutStallingTheHost) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    goTransparent();
    // The caller reads nothing while the host sends far more than any
    // socket buffer holds.
    const std::string block = rfc::encodeData(std::string(65536, 'x') + "\r");
    const auto dropped = [&] {
        return host_.received().find("*** DISCONNECTED") != std::string::npos;
    };
    for (int i = 0; i < 1024 && !host_.waitUntil(dropped, 0ms); ++i) host_.send(block);
    EXPECT_TRUE(host_.expect("*** DISCONNECTED\r\ncmd:", kWait));
    EXPECT_TRUE(tnc_.waitForLog("does not take its data", kWait));
    ASSERT_TRUE(command("MY", "MYCALL JA1ZZZ"));
}

TEST_F(TncSimTest, AHostThatDoesNotReadHoldsTheStationBackAndLosesNothing) {
    ASSERT_TRUE(command("MY JA1ZZZ", "MYCALL was NOCALL"));
    Caller caller;
    callIn(caller, "JA1ABC", "JA1ABC");
    goTransparent();
    // The host reads nothing while the station sends until its socket
    // takes no more: the simulator stopped reading it.
    const std::string chunk(65536, 's');
    std::size_t sent = 0;
    for (std::size_t taken; (taken = caller.sendAvailable(chunk)) > 0;) sent += taken;
    // Meanwhile the simulator still serves: a further caller is refused at once.
    Caller intruder;
    ASSERT_TRUE(intruder.call(tnc_.stationPort(), "JA1DEF"));
    EXPECT_TRUE(intruder.expect("*** BUSY", kWait));
    // Once the host reads, every byte arrives, and the link is still up.
    EXPECT_TRUE(host_.waitUntil([&] { return host_.received().size() >= sent; }, 20000ms));
    EXPECT_EQ(host_.received(), std::string(sent, 's'));
    caller.sendLine("end");
    EXPECT_TRUE(host_.expect("end\r", kWait));
}

TEST_F(TncSimTest, EndsCleanlyOnSigterm) {
    kill(tnc_.process().pid(), SIGTERM);
    EXPECT_EQ(tnc_.process().waitExit(kWait), 0);
    EXPECT_TRUE(host_.waitClosed(kWait));
    EXPECT_NE(tnc_.log().find("event command \"stopped\""), std::string::npos);
}

TEST(TncSimProgram, HelpAndBadOptions) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "--stations HOST:PORT"},
        {{"--listen"}, 2, "--listen needs a value"},
        {{"--listen", "127.0.0.1:99999"}, 2, "not HOST:PORT"},
        {{"--frob"}, 2, "unknown option --frob"},
        {{"--log", "/nonexistent/dir/log"}, 1, "/nonexistent/dir/log"},
    };
    for (const auto& c : cases) {
        Process process;
        Process::Options options;
        options.outputFile = dir.path() / "out";
        std::filesystem::remove(options.outputFile);
        ASSERT_TRUE(process.start(STATION_BIN_DIR "/tncsim", c.args, options));
        EXPECT_EQ(process.waitExit(kWait), c.status) << c.args[0];
        std::ifstream in(options.outputFile);
        const std::string out((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace testing_support
