// The sysop's keys run where the station is ready for them: hostrun in tmux,
// the keys pressed while the station is busy with something else (setting
// up the TNC, awaiting a TNC's reply, ending a session, a caller's session),
// and what the TNC received, from tncsim's traffic log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kLoginQuestion = "(SYSOP = RET) >";
const std::string kLogQuestion = "(Y or N =RET) >";
const std::string kConsolePrompt = "フリートーク >";

// The commands the station sent the TNC in command mode, in order.
std::vector<std::string> tncCommands(const std::string& log) {
    std::vector<std::string> commands;
    const std::string_view mark = "host>tnc command \"";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        commands.push_back(log.substr(start, log.find('"', start) - start));
    }
    return commands;
}

class SysopKeys : public ::testing::Test {
  protected:
    // hostrun on the demo station, drawn in tmux.
    ::testing::AssertionResult startStation(const std::string& pacing = "0") {
        run.setting("display", "terminal");
        run.setting("pacing", pacing);
        if (auto prepared = run.prepare(); !prepared) return prepared;
        if (!tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"))
            return ::testing::AssertionFailure() << "tmux did not start";
        return ::testing::AssertionSuccess();
    }
    StationRun run{STATION_SOURCE_DIR "/demo"};
    Tmux tmux;
};

// F1 while the station still sets up the TNC: the console login waits until
// the set-up is done, so no command of the set-up (CONO ON, callers let in)
// follows the login's CONO OFF, and the session lasts until the sysop ends it.
TEST_F(SysopKeys, F1DuringTheTncSetUpWaitsForTheSetUpToEnd) {
    // At this pacing the set-up takes about two seconds.
    ASSERT_TRUE(startStation("0.1"));
    ASSERT_TRUE(tmux.waitFor("RBBS'START!", 10s));
    ASSERT_TRUE(tmux.sendKeys("F1"));
    ASSERT_TRUE(tmux.waitFor(kLoginQuestion, 15s));
    ASSERT_TRUE(tmux.sendKeys("Enter"));
    ASSERT_TRUE(tmux.waitFor(kLogQuestion, 5s));
    ASSERT_TRUE(tmux.sendKeys("Y Enter"));
    ASSERT_TRUE(tmux.waitFor(kConsolePrompt, 10s));
    // Time for whatever the set-up would still have sent.
    ::usleep(3'000'000);
    const std::vector<std::string> commands = tncCommands(run.tnc().log());
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
              (std::vector<std::string>{"CONO OFF", "MON OFF", "CONM TRANS"}))
        << "the login's commands come last:\n"
        << run.tnc().log();
    EXPECT_EQ(run.readFile("LOG.DAT").value_or(""), "") << "the session is still on";

    ASSERT_TRUE(tmux.sendKeys("B Enter"));
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JL1XYZ"));
    const std::string status = run.readFile("STATUS.DAT").value_or("");
    EXPECT_THAT(status, HasSubstr(",B\r\n")) << "ended by the bye";
    EXPECT_THAT(status, Not(HasSubstr("Over")));
}

// F1 and Return typed at once: the Return answers the login's first
// question; it is not taken by the wait for the TNC's reply to the login's
// commands, so no empty command reaches the TNC.
TEST_F(SysopKeys, AReturnTypedWithF1AnswersTheLoginsQuestion) {
    ASSERT_TRUE(startStation());
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    ASSERT_TRUE(tmux.sendKeys("F1 Enter"));
    EXPECT_TRUE(tmux.waitFor(kLogQuestion, 5s));
    const std::vector<std::string> commands = tncCommands(run.tnc().log());
    EXPECT_THAT(commands, Not(::testing::Contains(""))) << run.tnc().log();
}

// F2 pressed while a session ends (the five seconds after a bye, the TNC set
// back to waiting): the chat belongs to a session, and there is none by the
// time the station could act on it. Nothing of a chat reaches the TNC, whose
// command interpreter would take it as a command.
TEST_F(SysopKeys, F2WhileASessionEndsStartsNoChat) {
    ASSERT_TRUE(startStation());
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
    caller.sendLine("B");
    caller.sendLine("A notice for the day");  // the bye asks for one
    ASSERT_TRUE(caller.expect("Ver3.40", 10s)) << printable(caller.received());
    ASSERT_TRUE(tmux.sendKeys("F2"));
    ASSERT_TRUE(caller.waitClosed(15s));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    ::usleep(500'000);
    for (const std::string& command : tncCommands(run.tnc().log()))
        EXPECT_THAT(command, Not(HasSubstr("***"))) << "a chat message went to the TNC";
    EXPECT_THAT(run.readFile("STATUS.DAT").value_or(""), HasSubstr(",B\r\n"));

    // The next caller's lines are commands, not chat: each is answered.
    Caller next;
    ASSERT_TRUE(run.call(next, "JA1DEF"));
    const std::string prompt = station::sjis("フリートーク >");
    ASSERT_TRUE(next.expect(prompt, 10s)) << printable(next.received());
    next.sendLine("V");
    EXPECT_TRUE(next.expect(prompt, 10s)) << printable(next.received());
}

// The sysop types during a caller's session and the caller hangs up before
// the Return: the hang-up ends the session at once, as at the prompt, the
// half-typed line goes nowhere, and the next caller is let in.
TEST_F(SysopKeys, AHangUpWhileTheSysopTypesEndsTheSession) {
    ASSERT_TRUE(startStation());
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
    ASSERT_TRUE(tmux.waitFor(" CONNECT: JA1ABC (", 5s));
    // The login has ended with its prompt before the sysop types.
    ASSERT_TRUE(
        caller.waitUntil([&] { return caller.received().find(">") != std::string::npos; }, 10s));
    ASSERT_TRUE(tmux.sendKeys("q w e"));
    ASSERT_TRUE(tmux.waitFor("qwe", 5s));
    caller.hangUp();
    EXPECT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC"));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(4));

    Caller next;
    ASSERT_TRUE(run.call(next, "JA1DEF"));
    EXPECT_TRUE(next.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << printable(next.received());
    EXPECT_THAT(run.tnc().log(), Not(HasSubstr("qwe"))) << "the half-typed line is dropped";
}

}  // namespace
}  // namespace testing_support
