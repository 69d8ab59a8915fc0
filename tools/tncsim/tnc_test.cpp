/*
 * Checks the Tnc model alone, without sockets or real time: the tests hand it bytes as the host or
 * the station and compare what it answers, byte for byte, or search its log. Output collects in
 * the model until it is taken, so what one step leaves untaken turns up in a later check, and many
 * tests drain it first for that reason. The clock stands still unless pass() moves it. Each test
 * gets a fresh TNC, yet within a test settings and modes carry over from step to step.
 */
#include "tools/tncsim/tnc.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace station::tncsim {
namespace {

// A TNC with its log in memory and a clock of the test's.
class TncTest : public ::testing::Test {
  protected:
    // Members are built in the order of their declaration, so logBuffer_ and logSize_ have to
    // stand before logStream_: their initial values would otherwise overwrite what
    // open_memstream() stored. In the same way log_ needs the stream and tnc_ needs the log.
    TncTest()
        : logStream_(open_memstream(&logBuffer_, &logSize_)),
          log_(logStream_),
          tnc_(log_, [this] { return now_; }) {
        tnc_.hostConnected();
    }
    ~TncTest() override {
        // Closing comes first, since the stream may still write to the buffer; memory from
        // open_memstream() is the caller's to free.
        std::fclose(logStream_);
        std::free(logBuffer_);
    }

    std::string host(std::string_view bytes) {
        tnc_.hostData(bytes);
        return tnc_.takeHostOutput();
    }
    // Lets `time` pass and the TNC's timers run.
    void pass(std::chrono::milliseconds time) {
        // The clock must move first, so that runTimers() sees the new time. tick() is not called,
        // so only the model's own timers run here, not a wait around the escape.
        now_ += time;
        tnc_.runTimers();
    }
    std::string logText() {
        // The buffer pointer and size are valid only after a flush, and the next write may move
        // the buffer, hence the copy.
        std::fflush(logStream_);
        return std::string(logBuffer_, logSize_);
    }
    // A station that called and gave `callsignLine`; returns what the host got.
    std::string callIn(std::string_view callsignLine) {
        tnc_.stationOpened();
        tnc_.stationData(std::string(callsignLine) + "\r");
        return tnc_.takeHostOutput();
    }

    std::chrono::milliseconds now_{0};
    char* logBuffer_ = nullptr;
    std::size_t logSize_ = 0;
    std::FILE* logStream_;
    TrafficLog log_;
    Tnc tnc_;
};

// The rows depend on their order, because an answer shows the value an earlier row left. MYCALL
// goes from NOCALL to JA1ZZZ, to JA1ZZZ-1 and back to JA1ZZZ; the row with NOT/ACALL must leave it
// there, which the check after the loop confirms.
TEST_F(TncTest, CommandModeEchoesAndAnswersEachCommand) {
    struct Case {
        const char* sent;
        const char* answer;  // what follows the echo of the line
    } cases[] = {
        {"MY JA1ZZZ", "MYCALL was NOCALL\r\ncmd:"},
        {"MYCALL JA1ZZZ-1", "MYCALL was JA1ZZZ\r\ncmd:"},
        {"my ja1zzz   ", "MYCALL was JA1ZZZ-1\r\ncmd:"},  // trailing blanks of a padded setting
        {"MY", "MYCALL JA1ZZZ\r\ncmd:"},
        {"MY NOT/ACALL", "EH?\r\ncmd:"},
        {"M ON", "MONITOR was OFF\r\ncmd:"},
        {"MON OFF", "MONITOR was ON\r\ncmd:"},
        {"MONITOR", "MONITOR OFF\r\ncmd:"},
        {"M MAYBE", "EH?\r\ncmd:"},
        {"CONO OFF", "CONOK was ON\r\ncmd:"},
        {"CONOK ON", "CONOK was OFF\r\ncmd:"},
        {"CONM TRANS", "CONMODE was CONVERS\r\ncmd:"},
        {"CONMODE CONV", "CONMODE was TRANS\r\ncmd:"},
        {"CONM", "CONMODE CONVERS\r\ncmd:"},
        {"CONM SIDEWAYS", "EH?\r\ncmd:"},
        {"BT", "BTEXT \r\ncmd:"},
        {"BT Mailbox JA1ZZZ", "BTEXT was \r\ncmd:"},
        {"BTEXT Next", "BTEXT was Mailbox JA1ZZZ\r\ncmd:"},
        {"D", "Not while disconnected\r\ncmd:"},
        {"DISCONNECT", "Not while disconnected\r\ncmd:"},
        {"FROB", "EH?\r\ncmd:"},
        {"CON", "EH?\r\ncmd:"},  // too short to tell CONOK, CONMODE and CONVERSE apart
        {"RES", "EH?\r\ncmd:"},
        {"", "cmd:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host(std::string(c.sent) + "\r"), std::string(c.sent) + "\r\n" + c.answer)
            << c.sent;
    }
    EXPECT_EQ(tnc_.settings().myCall, "JA1ZZZ");
    EXPECT_EQ(tnc_.settings().beaconText, "Next");
}

TEST_F(TncTest, CommandLineEditingAndOddBytes) {
    // Backspace rubs out, control bytes are dropped, a CR LF host works.
    EXPECT_EQ(host("MX\bY\x01 AB1CD\r"), "MX\b \bY AB1CD\r\nMYCALL was NOCALL\r\ncmd:");
    // The LF belongs to the CR that ended the line before, so it is neither echoed nor made part
    // of this command.
    EXPECT_EQ(host("\nCONO OFF\r"), "CONO OFF\r\nCONOK was ON\r\ncmd:");
    // A line feed inside a beacon text is kept, as the host's beacon has one.
    host("BT Mail\nfor >JA1ABC\r");
    EXPECT_EQ(tnc_.settings().beaconText, "Mail\nfor >JA1ABC");
    // An overlong line is cut and answered; the TNC carries on.
    const std::string longLine(5000, 'X');
    // Only tells something while 5000 is above kMaxCommandLine. The surplus is dropped without an
    // echo up to the CR, and the next command shows that none of it spills over.
    const std::string out = host(longLine + "\r");
    EXPECT_EQ(out, std::string(Tnc::kMaxCommandLine, 'X') + "\r\nEH?\r\ncmd:");
    EXPECT_NE(logText().find("(cut)"), std::string::npos);
    EXPECT_EQ(host("M\r"), "M\r\nMONITOR OFF\r\ncmd:");
    // A bare CR is a line too, and logged as one.
    EXPECT_EQ(host("\r"), "\r\ncmd:");
    EXPECT_NE(logText().find("host>tnc command \"\"\n"), std::string::npos);
}

TEST_F(TncTest, EchoOffLeavesOnlyTheReplyAndThePrompt) {
    // This line is still echoed, since the setting changes only when its CR arrives.
    EXPECT_EQ(host("E OFF\r"), "E OFF\r\nECHO was ON\r\ncmd:");
    EXPECT_EQ(host("MY JA1ZZZ\r"), "MYCALL was NOCALL\r\ncmd:");
    EXPECT_EQ(host("FROB\r"), "EH?\r\ncmd:");
    EXPECT_EQ(host("X\b\r"), "\r\ncmd:");  // an empty line: a fresh prompt on a line of its own
    EXPECT_EQ(host("CONV\r"), "");
    EXPECT_EQ(host("unproto\r"), "");
    tnc_.hostBreak();
    // The leading "\r\ncmd:" is the prompt from the break, not taken before. The line itself is
    // not echoed, as echo was still off while it came in.
    EXPECT_EQ(host("ECHO ON\r"), "\r\ncmd:ECHO was OFF\r\ncmd:");
    EXPECT_EQ(host("ECHO\r"), "ECHO\r\nECHO ON\r\ncmd:");
}

TEST_F(TncTest, RestartSignsOnAndKeepsSettings) {
    host("MY JA1ZZZ\r");
    host("CONV\r");
    EXPECT_EQ(tnc_.mode(), Mode::kConverse);
    host("\x03");
    EXPECT_EQ(host("RESTART\r"), "RESTART\r\ntncsim TNC-2 simulator 1.0\r\ncmd:");
    EXPECT_EQ(tnc_.settings().myCall, "JA1ZZZ");
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);
}

TEST_F(TncTest, ModesAndBreak) {
    EXPECT_EQ(host("CONV\r"), "CONV\r\n");
    EXPECT_EQ(tnc_.mode(), Mode::kConverse);
    EXPECT_EQ(host("Hello all\n\r"), "Hello all\n\r\n");  // echoed, transmitted to no one
    EXPECT_NE(logText().find("host>tnc converse \"Hello all\\n\""), std::string::npos);
    tnc_.hostBreak();
    EXPECT_EQ(tnc_.takeHostOutput(), "\r\ncmd:");  // a line end even at the start of a line
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);

    EXPECT_EQ(host("K\r"), "K\r\n");
    EXPECT_EQ(host("abc\x03"), "abc\r\ncmd:");  // Ctrl-C also ends converse mode
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);

    EXPECT_EQ(host("T\r"), "T\r\n");
    EXPECT_EQ(tnc_.mode(), Mode::kTransparent);
    EXPECT_EQ(host("D\r\x03MY X\r"), "");  // nothing is a command, nothing echoed
    EXPECT_EQ(tnc_.settings().myCall, "NOCALL");
    tnc_.hostBreak();
    EXPECT_EQ(tnc_.takeHostOutput(), "\r\ncmd:");
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);
    EXPECT_NE(logText().find("host>tnc transparent \"D\""), std::string::npos);
}

TEST_F(TncTest, CommandCharacterThreeTimesLeavesTransparentMode) {
    callIn("JA1ABC");
    host("\x03T\r");
    ASSERT_EQ(tnc_.mode(), Mode::kTransparent);
    tnc_.takeStationOutput();
    // One or two in a row are data; three are the escape, and the CR after
    // it is an empty command line.
    EXPECT_EQ(host("a\x03b\x03\x03c\r"), "");
    pass(std::chrono::seconds(1));  // PACTIME: the packet leaves
    EXPECT_EQ(tnc_.takeStationOutput(), "a\x03b\x03\x03c\r");
    // The third character completes the escape at once, as no command time is set in these tests.
    // None of the three may reach the station, hence the empty output expected below.
    EXPECT_EQ(host("\x03\x03\x03"), "\r\ncmd:");
    EXPECT_EQ(tnc_.mode(), Mode::kCommand);
    EXPECT_EQ(tnc_.takeStationOutput(), "");
    EXPECT_EQ(host("\r"), "\r\ncmd:");
    EXPECT_TRUE(tnc_.carrier()) << "the link to the station stays";
    // In command mode the same escape changes nothing.
    EXPECT_EQ(host("\x03\x03\x03\rCONO OFF\r"), "\r\ncmd:CONO OFF\r\nCONOK was ON\r\ncmd:");
}

// Rows build on each other here too: BEACON goes from EVERY 0 to EVERY 180 to AFTER 30, and the
// bare name reads the last value back. A setting repeated with its present value still answers
// with "was".
TEST_F(TncTest, TheParametersOfASysopsCommandFileAreTakenWithTheirOldValues) {
    struct Case {
        const char* sent;
        const char* answer;
    } cases[] = {
        {"AWLEN 8", "AWLEN was 7"},
        {"PARITY 0", "PARITY was 3"},
        {"8BITCONV ON", "8BITCONV was OFF"},
        {"MCOM OFF", "MCOM was OFF"},
        {"MRPT ON", "MRPT was ON"},
        {"MAXFRAME 4", "MAXFRAME was 4"},
        {"PACLEN 128", "PACLEN was 128"},
        {"PACTIME EVERY 5", "PACTIME was AFTER 10"},
        {"PACT", "PACTIME EVERY 5"},
        {"PACT A 251", "EH?"},
        {"PACT SOMETIMES 2", "EH?"},
        {"BEACON EVERY 180", "BEACON was EVERY 0"},
        {"B A 30", "BEACON was EVERY 180"},
        {"BEACON", "BEACON AFTER 30"},
        {"TXDELAY 25", "TXDELAY was 30"},
        {"TXD", "TXDELAY 25"},
        {"MAX 9", "EH?"},       // out of its range
        {"AW SEVEN", "EH?"},    // not a number
        {"MRPT MAYBE", "EH?"},  // not ON or OFF
        {"BEACON SOMETIMES 5", "EH?"},
        {"U CQ VIA JR1XX", "UNPROTO was CQ"},
        {"UNPROTO", "UNPROTO CQ VIA JR1XX"},
        {"M OFF", "MONITOR was OFF"},  // the short forms of the host's commands still win
        {"MA", "MALL ON"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host(std::string(c.sent) + "\r"),
                  std::string(c.sent) + "\r\n" + c.answer + "\r\ncmd:")
            << c.sent;
    }
    EXPECT_EQ(tnc_.settings().parameters.at("AWLEN"), "8");
}

// The report has one form whatever the caller typed: lower case is raised, `v` becomes VIA and
// blanks between relays become commas.
TEST_F(TncTest, ConnectReportWithAndWithoutRoute) {
    host("MY JA1ZZZ\r");
    struct Case {
        const char* line;
        const char* report;
    } cases[] = {
        {"JA1ABC-1", "*** CONNECTED to JA1ABC-1"},
        {"ja1abc", "*** CONNECTED to JA1ABC"},
        {"JA1ABC-12 VIA DIGI1,DIGI2", "*** CONNECTED to JA1ABC-12 VIA DIGI1,DIGI2"},
        {"JA1ABC v JR1XX-3 JH1YY", "*** CONNECTED to JA1ABC VIA JR1XX-3,JH1YY"},
    };
    for (const auto& c : cases) {
        const std::string out = callIn(c.line);
        // The report opens with a line end because the prompt left the line unfinished. After it
        // the line is at its start, so DISCONNECTED below comes without one.
        EXPECT_EQ(out, std::string("\r\n") + c.report + "\r\n") << c.line;
        EXPECT_TRUE(tnc_.carrier());
        EXPECT_EQ(tnc_.mode(), Mode::kConverse);
        EXPECT_NE(tnc_.takeStationOutput().find("*** CONNECTED to JA1ZZZ\r"), std::string::npos);
        tnc_.stationGone();
        EXPECT_EQ(tnc_.takeHostOutput(), "*** DISCONNECTED\r\ncmd:");
        EXPECT_FALSE(tnc_.carrier());
        EXPECT_EQ(tnc_.mode(), Mode::kCommand);
    }
}

TEST_F(TncTest, BadCallsignsAreAskedAgainThenClosed) {
    tnc_.stationOpened();
    tnc_.takeStationOutput();
    for (const char* bad : {"", "TOOLONGCALL", "JA1ABC-16", "JA1ABC VIA", "\xff\xfe binary"}) {
        SCOPED_TRACE(bad);
        // Opening again gives three fresh tries; without it the third of these five lines would
        // close the station.
        tnc_.stationOpened();
        tnc_.stationData(std::string(bad) + "\r");
        EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kAwaitingCallsign);
        EXPECT_NE(tnc_.takeStationOutput().find("Not a callsign."), std::string::npos);
    }
    // One try went in the last round of the loop; the two bad lines here are the second and third,
    // so the station is closed.
    tnc_.stationData("x!\r?\r");
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kClosing);
    EXPECT_FALSE(tnc_.carrier());
    EXPECT_EQ(tnc_.takeHostOutput(), "");  // the host never heard of it
}

TEST_F(TncTest, ConoffRefusesTheCall) {
    host("MY JA1ZZZ\r");
    host("CONO OFF\r");
    EXPECT_EQ(callIn("JA1ABC"), "");
    // Closing, not gone: the BUSY text still has to be sent before the socket loop ends the
    // connection and calls stationGone().
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kClosing);
    EXPECT_NE(tnc_.takeStationOutput().find("*** BUSY fm JA1ZZZ\r"), std::string::npos);
    EXPECT_FALSE(tnc_.carrier());
    EXPECT_NE(logText().find("refused: CONOK OFF"), std::string::npos);
}

TEST_F(TncTest, TransparentSessionLinesBothWays) {
    callIn("JA1ABC-1");
    tnc_.takeStationOutput();
    // The connection put the host in converse mode, where the settings below would be taken as
    // text.
    tnc_.hostBreak();
    host("CONO OFF\r");
    host("CONM TRANS\r");
    host("T\r");
    EXPECT_EQ(tnc_.mode(), Mode::kTransparent);
    // Everything passes unchanged, binary included, and nothing is echoed.
    const std::string fromHost = std::string("Welcome\r\x1b[31mred\xff\x00\r", 19);
    EXPECT_EQ(host(fromHost), "");
    pass(std::chrono::seconds(1));  // PACTIME: the packet leaves
    EXPECT_EQ(tnc_.takeStationOutput(), fromHost);
    tnc_.stationData("R 1\r\x80\x81partial");
    EXPECT_EQ(tnc_.takeHostOutput(), "R 1\r\x80\x81partial");
    tnc_.stationGone();
    // The leading line end is there because "partial" left the line unfinished. The same hang-up
    // makes the log write that remainder as unterminated.
    EXPECT_EQ(tnc_.takeHostOutput(), "\r\n*** DISCONNECTED\r\ncmd:");
    const std::string log = logText();
    EXPECT_NE(log.find("station>tnc transparent \"R 1\""), std::string::npos);
    EXPECT_NE(log.find("station>tnc transparent \"\\x80\\x81partial\" (unterminated)"),
              std::string::npos);
    EXPECT_NE(log.find("host>tnc transparent \"\\x1b[31mred\\xff\\x00\""), std::string::npos);
}

TEST_F(TncTest, ConmodeTransEntersTransparentOnConnect) {
    host("CONM TRANS\r");
    // The report still comes, because the TNC was in command mode when the call arrived; the next
    // test starts in transparent mode and gets none.
    EXPECT_EQ(callIn("JA1ABC"), "\r\n*** CONNECTED to JA1ABC\r\n");
    EXPECT_EQ(tnc_.mode(), Mode::kTransparent);
}

TEST_F(TncTest, NoReportWhileAlreadyTransparent) {
    host("T\r");
    EXPECT_EQ(callIn("JA1ABC"), "");
    EXPECT_TRUE(tnc_.carrier());
}

TEST_F(TncTest, DisconnectCommandClosesTheStation) {
    callIn("JA1ABC");
    tnc_.takeStationOutput();
    tnc_.hostBreak();
    tnc_.takeHostOutput();
    EXPECT_EQ(host("D\r"), "D\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kClosing);
    // Line ends are bare CR at this level; StationPort adds the LF on the way out.
    EXPECT_EQ(tnc_.takeStationOutput(), "\r*** DISCONNECTED\r");
    EXPECT_FALSE(tnc_.carrier());
    // Whatever the station still sends is dropped.
    tnc_.stationData("late\r");
    EXPECT_EQ(tnc_.takeHostOutput(), "");
}

TEST_F(TncTest, HostGoneDisconnectsTheStation) {
    callIn("JA1ABC");
    tnc_.takeStationOutput();
    host("half a li");
    tnc_.hostGone();
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kClosing);
    EXPECT_EQ(tnc_.takeStationOutput(), "\r*** DISCONNECTED\r");
    EXPECT_FALSE(tnc_.carrier());
    EXPECT_NE(logText().find("host>tnc converse \"half a li\" (unterminated)"), std::string::npos);
    // The next host finds the TNC in command mode with its settings.
    tnc_.stationGone();
    tnc_.hostConnected();
    EXPECT_EQ(host("CONM\r"), "CONM\r\nCONMODE CONVERS\r\ncmd:");
}

TEST_F(TncTest, AStationThatDoesNotReadLosesItsLink) {
    callIn("JA1ABC");
    tnc_.stationNotReading();
    EXPECT_EQ(tnc_.takeHostOutput(), "*** DISCONNECTED\r\ncmd:");
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kClosing);
    // callIn() left the greeting and the connect text untaken, and they must be thrown away too,
    // for a station that does not read.
    EXPECT_EQ(tnc_.takeStationOutput(), "");
}

TEST_F(TncTest, HangUpBeforeTheCallsignIsOnlyLogged) {
    tnc_.stationOpened();
    tnc_.stationData("JA1A");
    tnc_.stationGone();
    EXPECT_EQ(tnc_.takeHostOutput(), "");
    // The connection is already gone, so nothing is left to close and the state skips kClosing.
    EXPECT_EQ(tnc_.stationState(), Tnc::StationState::kNone);
    EXPECT_NE(logText().find("station>tnc command \"JA1A\" (unterminated)"), std::string::npos);
    EXPECT_NE(logText().find("hung up before its callsign"), std::string::npos);
}

}  // namespace
}  // namespace station::tncsim
