// The station on a serial device: tncsim plays the TNC on a pseudo-terminal
// (no break, no carrier line, as a virtual TNC or a cable without DCD), and
// once more behind ser2net, the serial-port server a sysop puts in front of
// a remote TNC, reached over RFC 2217.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// What the host gave the TNC in command mode, in order, as the traffic log
// shows it (text escaped), with "<BREAK>" for each way back to command
// mode: the escape's Ctrl-Cs (three in command mode, the two after the one
// that ended converse mode, or three in transparent mode, whose CR then
// makes an empty line).
std::vector<std::string> tncSequence(const std::string& log) {
    std::vector<std::string> sequence;
    const std::string command = "host>tnc command \"";
    bool afterTransparentEscape = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("event transparent \"command character three times\"") == 0 ||
            line.find("\"break\"") != std::string::npos) {
            sequence.push_back("<BREAK>");
            afterTransparentEscape = line.find("three times") != std::string::npos;
            continue;
        }
        if (line.rfind(command, 0) != 0) continue;
        std::string text = line.substr(command.size(), line.rfind('"') - command.size());
        if (text.empty() && afterTransparentEscape) {
            afterTransparentEscape = false;
            continue;
        }
        bool onlyCtrlC = !text.empty() && text.size() % 4 == 0;
        for (std::size_t i = 0; onlyCtrlC && i < text.size(); i += 4)
            onlyCtrlC = text.compare(i, 4, "\\x03") == 0;
        sequence.push_back(onlyCtrlC ? "<BREAK>" : text);
    }
    return sequence;
}

// The demo station's start-up, one call ended by its bye, and the return to
// waiting, as the TNC takes them.
std::vector<std::string> startCallAndEnd() {
    return {
        "<BREAK>", "CONO OFF", "D",
        // TNC_OPEN.TXT
        "AWLEN 8", "PARITY 0", "8BITCONV ON", "MCOM OFF", "MRPT ON", "MAXFRAME 4", "PACLEN 128",
        "BEACON EVERY 180",
        "M ON", "MY JL1XYZ-1", "BT", "CONV", "<BREAK>", "CONO OFF", "CONO ON", "CONO ON",
        // the call
        "<BREAK>", "CONO OFF", "MON OFF", "CONM TRANS", "T",
        // the bye's disconnect, the beacon and the way back to waiting
        "<BREAK>", "D", "<BREAK>", "BT JL1XYZ-1 Personal BBS\\nMail for >", "D", "CONO OFF",
        "CONM CONV", "CONV", "<BREAK>", "CONO OFF", "M ON", "CONO ON", "CONO ON",
    };
}

::testing::AssertionResult acceptingCalls(StationRun& run, int times) {
    return run.tnc().waitForLogCount("host>tnc command \"CONO ON\"", times, 20s);
}

// One call: the login up to its prompt, then `lines`, until the station
// hangs up.
::testing::AssertionResult session(StationRun& run, const char* callsign,
                                   const std::vector<std::string>& lines) {
    Caller caller;
    if (auto called = run.call(caller, callsign); !called) return called;
    const std::string prompt = station::sjis(" [1] フリートーク >");
    if (!caller.waitUntil([&] { return caller.received().find(prompt) != std::string::npos; },
                          15s))
        return ::testing::AssertionFailure() << "no prompt: " << printable(caller.received());
    for (const std::string& line : lines) caller.sendLine(line);
    if (auto closed = caller.waitClosed(20s); !closed) return closed;
    if (caller.received().find("*** DISCONNECTED") == std::string::npos)
        return ::testing::AssertionFailure() << "no disconnect: " << printable(caller.received());
    return ::testing::AssertionSuccess();
}

TEST(TncOnASerialDevice, WholeSessionsOverAPseudoTerminalWithTheEscapeForABreak) {
    StationRun run(kDemo);
    run.tncArguments({"--pty"});
    run.setting("com1.carrier", "reports");
    run.setting("com1.break", "escape");
    run.setting("com1.guard", "0");
    ASSERT_TRUE(run.prepare());
    ASSERT_FALSE(run.tnc().ptyName().empty());
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(acceptingCalls(run, 2)) << run.programOutput();
    ASSERT_TRUE(session(run, "JA1ABC", {"V", "B", "Bench test"}));
    ASSERT_TRUE(acceptingCalls(run, 4));
    EXPECT_TRUE(session(run, "JA1ABC-3", {"B"}));
    EXPECT_TRUE(acceptingCalls(run, 6));
    run.stop();

    std::vector<std::string> expected = startCallAndEnd();
    std::vector<std::string> secondCall(expected.begin() + 19, expected.end());
    expected.insert(expected.end(), secondCall.begin(), secondCall.end());
    EXPECT_EQ(tncSequence(run.tnc().log()), expected);
    EXPECT_THAT(run.programOutput(), ::testing::HasSubstr("the break goes as the TNC's escape"));
    EXPECT_THAT(run.readFile("LOG.DAT").value_or(""), ::testing::HasSubstr("JA1ABC-3"));
}

}  // namespace
}  // namespace testing_support
