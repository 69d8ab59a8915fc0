// The sysop's console as a terminal shows it: hostrun drawn into tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(ConsoleInTmux, ShowsTheFrameAndTheCallerOnTheBottomRow) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
    ASSERT_TRUE(
        tmux.waitFor(" (( Zedarad MailBox KAPRIN(2) PLUS Ver3.40 )) JL1XYZ-1's RBBS System", 10s));
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));
    EXPECT_TRUE(tmux.waitFor("ﾛｸﾞｲﾝ   ﾁｬｯﾄ   通信   M-DOS   管理   LOG: ", 2s));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
    EXPECT_TRUE(tmux.waitFor(" CONNECT: JA1ABC (", 5s));
}

// No TNC at all on an 80x25 terminal: the platform's notice with the reason
// covers the last rows for a moment, then the console's status field says
// that there is no TNC for as long as there is none.
TEST(ConsoleInTmux, SaysThereIsNoTncForAsLongAsThereIsNone) {
    // A port nobody listens on: every connect is refused.
    const std::string com1 = "tcp://127.0.0.1:" + std::to_string(freeLoopbackPort());

    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    run.setting("com1", com1);
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
    EXPECT_TRUE(tmux.waitFor("COM1: cannot open " + com1, 10s));
    // The notice leaves the last rows after its few seconds; the state stays.
    EXPECT_TRUE(tmux.waitFor("M-DOS   管理   COM1: no TNC; the station waits for it", 15s));
}

// F1, Return, Return: the console session's first prompt, and nothing after
// it. The TNC's replies to the login's commands ("CONOK was ON", ...) are
// shown as it says them but never taken as the sysop's lines; with the TNC's
// echo on or off.
TEST(ConsoleInTmux, TheConsoleLoginShowsItsPromptAndNothingElse) {
    for (bool echo : {true, false}) {
        StationRun run(STATION_SOURCE_DIR "/demo");
        run.setting("display", "terminal");
        ASSERT_TRUE(run.prepare());
        if (!echo) {
            const auto open = run.directory() / "TEXT" / "TNC_OPEN.TXT";
            std::string commands = "ECHO OFF\r\n" + run.readFile("TEXT/TNC_OPEN.TXT").value_or("");
            std::FILE* out = std::fopen(open.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(commands.data(), 1, commands.size(), out);
            std::fclose(out);
        }
        Tmux tmux;
        ASSERT_TRUE(
            tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
        ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));
        ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
        ASSERT_TRUE(tmux.sendKeys("F1"));
        ASSERT_TRUE(tmux.waitFor("(SYSOP = RET) >", 5s));
        ASSERT_TRUE(tmux.sendKeys("Enter"));
        ASSERT_TRUE(tmux.waitFor("(Y or N =RET) >", 5s));
        ASSERT_TRUE(tmux.sendKeys("Enter"));
        const std::string prompt = "フリートーク >";
        ASSERT_TRUE(tmux.waitFor(prompt, 10s)) << "echo " << echo;
        // What three lines taken from the TNC would have shown by now.
        ASSERT_TRUE(run.tnc().waitForLog("host>tnc command \"CONM TRANS\"", 2s));
        ::usleep(500'000);
        const std::string screen = tmux.capture();
        std::size_t prompts = 0;
        for (std::size_t at = screen.find(prompt); at != std::string::npos;
             at = screen.find(prompt, at + 1))
            ++prompts;
        EXPECT_EQ(prompts, 1u) << "echo " << echo << ":\n" << screen;
        std::string afterPrompt = screen.substr(screen.find(prompt) + prompt.size());
        afterPrompt = afterPrompt.substr(0, afterPrompt.find("ﾛｸﾞｲﾝ"));
        EXPECT_EQ(afterPrompt.find_first_not_of(" \n"), std::string::npos)
            << "echo " << echo << ":\n"
            << screen;
    }
}

}  // namespace
}  // namespace testing_support
