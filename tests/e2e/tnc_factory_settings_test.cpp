// The station against a TNC-2 at its factory settings, with the command
// echo on (as it comes out of the box) and off: the caller sees exactly the
// same session either way, and nothing of the TNC's command mode (echoes,
// replies, prompts) is ever taken as something the caller typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// The lines of the demo's configuration message `number`, as the station
// sends it (before its marks are expanded: the part up to the first mark).
std::string messageStart(int number) {
    std::ifstream in(kDemo / "CONFIG34.DAT", std::ios::binary);
    std::string line;
    for (int i = 0; i < number && std::getline(in, line);) ++i;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.substr(0, line.find_first_of("#?_%"));
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Times, dates, the fortune slip drawn at the login and the prize of a
// prompt shown at second 10 of a minute (with the log line's mark for it)
// differ from run to run; everything else must not.
std::string withoutClockAndFortune(const std::string& bytes) {
    static const std::regex clock(
        "[0-9]{2}:[0-9]{2}(:[0-9]{2})?|[0-9]{2,4}[-/][0-9]{2}[-/][0-9]{2}");
    std::string text = std::regex_replace(bytes, clock, "<clock>");
    const std::string prize = station::sjis("10秒ちょうどのプロンプト賞");
    for (std::size_t at = text.find(prize); at != std::string::npos; at = text.find(prize)) {
        const std::size_t start = text.rfind("\r\n", at);
        const std::size_t lineStart = start == std::string::npos ? 0 : start + 2;
        const std::size_t end = text.find(">\r\n", at);  // the prize's own line after it
        text.erase(lineStart, end == std::string::npos ? std::string::npos : end + 3 - lineStart);
    }
    const std::string prizeMark = station::sjis(" ＊");
    for (std::size_t at = text.find(prizeMark); at != std::string::npos;
         at = text.find(prizeMark, at))
        text.erase(at + 1, prizeMark.size() - 1);
    const std::string fortune = station::sjis("本日の運勢 (おみくじ):\r\n");
    for (std::size_t at = text.find(fortune); at != std::string::npos;
         at = text.find(fortune, at + 1)) {
        const std::size_t start = at + fortune.size();
        text.replace(start, text.find("\r\n", start) - start, "<fortune>");
    }
    return text;
}

struct Transcript {
    std::string first;   // what the first call showed the caller
    std::string second;  // ... and the second
    std::string tncLog;
};

// A whole session (login, U, L, V, B) and a second call, with `tncOpen` as
// the sysop's TNC command file.
Transcript runSessions(const std::string& tncOpen) {
    Transcript t;
    StationRun run(kDemo);
    EXPECT_TRUE(run.prepare());
    std::ofstream(run.directory() / "TEXT" / "TNC_OPEN.TXT", std::ios::binary | std::ios::trunc)
        << tncOpen;
    EXPECT_TRUE(run.start("hostrun"));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(2));
    const std::string prompt = station::sjis(" [1] フリートーク >");
    {
        Caller caller;
        EXPECT_TRUE(run.call(caller, "JA1ABC"));
        // A caller types once the login has ended with its prompt.
        EXPECT_TRUE(caller.waitUntil(
            [&] { return caller.received().find(prompt) != std::string::npos; }, 10s));
        for (const char* line :
             {"U", "1", "QRV", "TARO", "10", "0", "2", "L", "V", "B", "Bench test"})
            caller.sendLine(line);
        EXPECT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
        t.first = caller.takeReceived();
    }
    EXPECT_TRUE(run.waitUntilAcceptingCalls(4));
    {
        Caller caller;
        EXPECT_TRUE(run.call(caller, "JA1ABC-3"));
        EXPECT_TRUE(caller.waitUntil(
            [&] { return caller.received().find(prompt) != std::string::npos; }, 10s));
        caller.sendLine("B");
        EXPECT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
        t.second = caller.takeReceived();
    }
    EXPECT_TRUE(run.waitUntilAcceptingCalls(6));
    run.stop();
    t.tncLog = run.tnc().log();
    return t;
}

TEST(TncFactorySettings, EchoOnOrOffTheCallerSeesTheSameSessionAndNoStrayUnknownCommand) {
    const std::string common =
        "AWLEN 8\r\nPARITY 0\r\n8BITCONV ON\r\nMCOM OFF\r\nMRPT ON\r\nMAXFRAME 4\r\n"
        "PACLEN 128\r\nBEACON EVERY 180\r\n";
    const std::string prompt = station::sjis(" [1] フリートーク >");
    const std::string unknownCommand = messageStart(144);
    ASSERT_GT(unknownCommand.size(), 4u);
    const std::string greeting =
        "*** CONNECTED to JL1XYZ-1\r\n    \r\n[KAPRIN(2)PLUS-$3.40]\r\n   \r\n";

    const Transcript echoOn = runSessions(common);
    const Transcript echoOff = runSessions("ECHO OFF\r\n" + common);
    for (const Transcript* t : {&echoOn, &echoOff}) {
        SCOPED_TRACE(t == &echoOn ? "echo on" : "echo off");
        for (const std::string* call : {&t->first, &t->second}) {
            EXPECT_EQ(count(*call, unknownCommand), 0u) << printable(*call);
            EXPECT_NE(call->find(greeting), std::string::npos) << printable(*call);
        }
        // One prompt after the login and one after each of U, L and V: none
        // for a line the caller did not type.
        EXPECT_EQ(count(t->first, prompt), 4u) << printable(t->first);
        EXPECT_EQ(count(t->second, prompt), 1u) << printable(t->second);
    }
    EXPECT_EQ(withoutClockAndFortune(echoOn.first), withoutClockAndFortune(echoOff.first));
    EXPECT_EQ(withoutClockAndFortune(echoOn.second), withoutClockAndFortune(echoOff.second));
    // Every line of the command file is a setting the TNC knows.
    EXPECT_EQ(echoOn.tncLog.find("\"EH?\""), std::string::npos) << echoOn.tncLog;
    // The TNC was left at its echo in the one run and told ECHO OFF in the other.
    EXPECT_EQ(echoOn.tncLog.find("ECHO was ON"), std::string::npos);
    EXPECT_NE(echoOff.tncLog.find("tnc>host command \"ECHO was ON\""), std::string::npos);
}

}  // namespace
}  // namespace testing_support
