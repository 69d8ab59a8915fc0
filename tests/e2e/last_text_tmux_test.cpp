// What the console says last before it hands the terminal to a program or
// the program ends stays on the terminal's normal screen: the shell's hint
// under F4, the end text after F10 and Y, convrun's failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The pane stays after the program has ended, for a look at what it left
// (the server and the sleep end with the test).
std::string thenStay(const std::string& command) {
    return command + "; echo PROGRAM-ENDED; exec sleep 600";
}

TEST(LastTextInTmux, TheShellsHintAndTheEndTextStayOnTheNormalScreen) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    run.setting("shell", "/bin/sh");
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start(thenStay("cd " + run.directory().string() + " && " STATION_BIN_DIR "/hostrun")));
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));

    ASSERT_TRUE(tmux.sendKeys("F4"));
    ASSERT_TRUE(tmux.waitFor("MS-DOSが正常常駐しました。", 10s));
    EXPECT_TRUE(tmux.waitFor("EXIT\u02baで本起動します。", 2s));
    // The shell has the terminal: what is typed is its.
    ASSERT_TRUE(tmux.sendKeys("'echo IN-THE-SHELL' Enter"));
    EXPECT_TRUE(tmux.waitFor("IN-THE-SHELL", 5s));
    ASSERT_TRUE(tmux.sendKeys("exit Enter"));
    // The screen the shell leaves shows "<< CONNECT Wait >>" from before it:
    // the station waits again once it has allowed calls after the shell
    // (once) and at its new start (twice). A key before that may reach the
    // station while it is still on its way back from the shell.
    ASSERT_TRUE(run.waitUntilAcceptingCalls(5)) << tmux.capture();
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));

    ASSERT_TRUE(tmux.sendKeys("F10"));
    ASSERT_TRUE(tmux.sendKeys("Y Enter"));
    ASSERT_TRUE(tmux.waitFor("PROGRAM-ENDED", 10s));
    EXPECT_TRUE(tmux.waitFor("KAPRIN(2)PLUS END...", 1s));
    EXPECT_TRUE(tmux.waitFor("ﾛｸﾞｲﾝ   ﾁｬｯﾄ   通信   M-DOS   管理   LOG: ", 1s))
        << "the console's status row under it";
}

TEST(LastTextInTmux, ConvrunsFailureStaysOnTheNormalScreen) {
    TempDir temp;  // no COUNTER.DAT, no LOGIN.DAT
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start(thenStay("cd " + temp.path().string() + " && " STATION_BIN_DIR "/convrun")));
    ASSERT_TRUE(tmux.waitFor("処理を実行しますか？ (Y/N)>", 10s));
    ASSERT_TRUE(tmux.sendKeys("Enter"));
    ASSERT_TRUE(tmux.waitFor("PROGRAM-ENDED", 10s));
    EXPECT_TRUE(tmux.waitFor("ファイルが存在してないみたいです！！", 1s));
    EXPECT_TRUE(tmux.waitFor("convrun: COUNTER.DAT cannot be read", 1s));
    EXPECT_FALSE(fs::exists(temp.path() / "STATUS.DAT"));
}

}  // namespace
}  // namespace testing_support
