// The calling side of the simulator as a person at a UTF-8 terminal uses
// it: readable Japanese both ways, and a connection that ends with the
// session, so the terminal program exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kPrompt = " [1] フリートーク >";  // UTF-8, as the caller sees it

TEST(TncsimCaller, Utf8CallerReadsAndWritesJapaneseAndIsClosedAtTheEnd) {
    StationRun run(kDemo);
    run.tncArguments({"--caller-charset", "utf-8"});
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("初めまして！JA1ABC さん。", 10s)) << printable(caller.received());
    ASSERT_TRUE(caller.expect(kPrompt, 5s));
    EXPECT_EQ(caller.received().find('\x82'), std::string::npos) << "no Shift-JIS byte reaches it";
    caller.sendLine("B");
    caller.sendLine("日本語の伝言です");  // the day's notice, typed in UTF-8
    EXPECT_TRUE(caller.expect("*** DISCONNECTED", 20s));
    EXPECT_TRUE(caller.waitClosed(5s)) << "the simulator closes the caller's connection";
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));

    // socat, the README's call command, ends when the station hangs up.
    Process socat;
    Process::Options options;
    options.pipeStdout = true;
    ASSERT_TRUE(socat.start("/usr/bin/socat",
                            {"-", "TCP:127.0.0.1:" + std::to_string(run.tnc().stationPort())},
                            options));
    socat.writeInput("JA1ABC-2\n");
    bool prompted = false;
    while (auto line = socat.readLine(15s)) {
        if (line->find(kPrompt) != std::string::npos) {
            prompted = true;
            break;
        }
    }
    ASSERT_TRUE(prompted);
    socat.writeInput("B\n");
    EXPECT_EQ(socat.waitExit(20s), 0);
    run.stop();

    EXPECT_THAT(run.readFile("STATUS.DAT").value_or(""),
                HasSubstr(" JA1ABC " + station::sjis("日本語の伝言です")));
}

}  // namespace
}  // namespace testing_support
