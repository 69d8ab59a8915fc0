// The hand-over between the station and the maintenance program in one
// terminal: hostrun, F5, keeprun's menu and a task, task 0, hostrun again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(HandOverInTmux, F5GivesTheMaintenanceMenuAndTaskZeroGivesTheStationBack) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));

    ASSERT_TRUE(tmux.sendKeys("F5"));
    ASSERT_TRUE(tmux.waitFor("システム・メンテナンス処理", 10s));
    EXPECT_TRUE(tmux.waitFor("選択番号を入力して下さい。", 2s));
    EXPECT_TRUE(tmux.waitFor("JL1XYZ-1' RBBS", 2s));
    // The station handed over with the flag set and the TNC told first
    // (TNC_MENT.TXT of the demo).
    EXPECT_THAT(*run.readFile("STATUS.DAT"), HasSubstr("\r\nON\r\n"));
    EXPECT_TRUE(run.tnc().waitForLog("BT JL1XYZ-1 BBS QRX (maintenance)", 2s));

    // Task 7: the list of board 1 into DEMO.TXT.
    ASSERT_TRUE(tmux.sendKeys("7 Enter"));
    ASSERT_TRUE(tmux.waitFor("リストを何というファイルに出力しますか:", 5s));
    ASSERT_TRUE(tmux.sendKeys("demo.lst Enter"));
    ASSERT_TRUE(tmux.waitFor("何番のボードを処理しますか", 5s));
    ASSERT_TRUE(tmux.sendKeys("1 Enter"));
    ASSERT_TRUE(tmux.waitFor("リターンキーを押下して下さい", 5s));
    EXPECT_TRUE(tmux.waitFor("DEMO.TXTに、INDEX.DATを書込みました", 2s));
    ASSERT_TRUE(tmux.sendKeys("Enter"));
    ASSERT_TRUE(tmux.waitFor("選択番号を入力して下さい。", 5s));
    const auto list = run.readFile("DEMO.TXT");
    ASSERT_TRUE(list);
    EXPECT_THAT(*list, HasSubstr(station::sjis("番ボードリスト")));
    EXPECT_THAT(*list, HasSubstr("\r\n1     "));  // message 1 of the demo's board 1

    // Task 0: the station again, in the same terminal.
    ASSERT_TRUE(tmux.sendKeys("0 Enter"));
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));
    EXPECT_TRUE(tmux.waitFor("ﾛｸﾞｲﾝ   ﾁｬｯﾄ   通信   M-DOS   管理   LOG: ", 2s));
    EXPECT_THAT(*run.readFile("STATUS.DAT"), HasSubstr("\r\nOFF\r\n"));
}

TEST(KeeperHeadless, TakesItsKeysFromStandardInput) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.start("keeprun", {"-S"}));
    run.sendKeys("7\rheadless.lst\r1\r\r");
    EXPECT_TRUE(run.waitForFile("HEADLESS.TXT", 10s, station::sjis("番ボードリスト")));
}

TEST(KeeperHeadless, EndsWhenItsInputEnds) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.start("keeprun", {"-S"}));
    // The keys of a script, then its end: the task is done, then the program ends.
    run.sendKeys("7\rended.lst\r1\r\r");
    run.program().closeInput();
    EXPECT_EQ(run.program().waitExit(10s), 0) << run.programOutput();
    EXPECT_THAT(run.programOutput(), HasSubstr("keeprun: the keyboard's input has ended"));
    EXPECT_THAT(run.readFile("ENDED.TXT").value_or(""), HasSubstr(station::sjis("番ボードリスト")));
}

TEST(KeeperHeadless, AStopRequestEndsItWhileItWaits) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        StationRun run(STATION_SOURCE_DIR "/demo");
        ASSERT_TRUE(run.prepare());
        const std::string status = run.readFile("STATUS.DAT").value_or("");
        ASSERT_TRUE(run.start("keeprun", {"-S"}));
        // Task 7 writes its list, then waits for Return.
        run.sendKeys("7\rstop.lst\r1\r");
        ASSERT_TRUE(run.waitForFile("STOP.TXT", 10s, station::sjis("番ボードリスト")));
        ASSERT_EQ(::kill(run.program().pid(), signal), 0);
        EXPECT_EQ(run.program().waitExit(10s), 0) << run.programOutput();
        EXPECT_EQ(run.readFile("STATUS.DAT").value_or(""), status);
        EXPECT_TRUE(run.readFile("STOP.TXT").value_or("").ends_with("\r\n\r\n"));
    }
}

TEST(KeeperHeadless, RefusesWithoutTheHandOverAndAnswersHelp) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.start("keeprun"));
    EXPECT_EQ(run.program().waitExit(10s), 1);
    EXPECT_THAT(run.programOutput(), HasSubstr("を起動して下さい！"));

    StationRun help(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(help.start("keeprun", {"--help"}));
    EXPECT_EQ(help.program().waitExit(10s), 0);
    EXPECT_THAT(help.programOutput(), HasSubstr("drive.A"));
    EXPECT_THAT(help.programOutput(), HasSubstr("Working directory: "));
}

}  // namespace
}  // namespace testing_support
