// The sysop's console as a terminal shows it: hostrun drawn into tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace testing_support
