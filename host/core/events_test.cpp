#include "host/core/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/sjis.h"
#include "host/core/console_screen.h"
#include "host/link/link_io.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

// Commands written after the start-up sequence, breaks included.
Lines afterStartUp(const StationFixture& station) {
    const auto& w = station.platform.tnc.written;
    auto wait = std::find(w.begin(), w.end(), "CONO ON");  // the last two CONO ON end it
    // The station must have got through its start-up: the search stops at the first CONO ON, and
    // the step of two passes over it and the one after it.
    Lines rest(wait + 2, w.end());
    return rest;
}

struct PolicyCase {
    int trap;
    SessionState state;
    WaitKind kind;
    TrapAction expected;
};
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << "trap " << c.trap << ", state " << static_cast<int>(c.state) << ", wait "
        << static_cast<int>(c.kind) << " -> " << static_cast<int>(c.expected);
}

class TrapPolicyTable : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(TrapPolicyTable, SaysWhereEachKeyActs) {
    const PolicyCase& c = GetParam();
    EXPECT_EQ(trapPolicy(c.trap, c.state, c.kind), c.expected);
}

constexpr int kSystemEnd = platform::kSystemEndKey;
constexpr int kHelp = platform::kHelpKey;
using enum SessionState;
using enum WaitKind;
using enum TrapAction;

// clang-format off
const PolicyCase kPolicyCases[] = {
    // The main loop's wait for a caller: the station's own keys and the
    // system end; the chat has no session to act in; F8, F9 are no key of it.
    {1, None, Line, Run}, {3, None, Line, Run}, {4, None, Line, Run}, {5, None, Line, Run},
    {6, None, Line, Run}, {7, None, Line, Run}, {kHelp, None, Line, Run},
    {kSystemEnd, None, Line, Run},
    {2, None, Line, Drop}, {8, None, Line, Drop}, {9, None, Line, Drop},
    // A session's wait for a line (over the air or at the console): the chat
    // and the system end; the station's keys are ignored.
    {2, OverTheAir, Line, Run}, {kSystemEnd, OverTheAir, Line, Run},
    {1, OverTheAir, Line, Drop}, {3, OverTheAir, Line, Drop}, {5, OverTheAir, Line, Drop},
    {6, OverTheAir, Line, Drop}, {kHelp, OverTheAir, Line, Drop},
    {2, Console, Line, Run}, {kSystemEnd, Console, Line, Run},
    {1, Console, Line, Drop}, {4, Console, Line, Drop}, {7, Console, Line, Drop},
    // Every other wait queues every key, in and out of a session.
    {1, None, Inner, Queue}, {kHelp, None, Inner, Queue}, {kSystemEnd, None, Inner, Queue},
    {2, OverTheAir, Inner, Queue}, {kSystemEnd, OverTheAir, Inner, Queue},
    {1, Console, Inner, Queue}, {8, Console, Inner, Queue},
    // The answer to a console question takes typed text; keys wait.
    {1, None, Answer, Queue}, {kSystemEnd, None, Answer, Queue}, {2, Console, Answer, Queue},
    // Any key answers the page.
    {2, OverTheAir, Page, Run}, {1, OverTheAir, Page, Run}, {kSystemEnd, Console, Page, Run},
    // Before a restart only the system end works; the others wait for the
    // station started again.
    {kSystemEnd, None, Restart, Run}, {1, None, Restart, Queue}, {5, None, Restart, Queue},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, TrapPolicyTable, ::testing::ValuesIn(kPolicyCases));

// A key pressed while the station pauses is queued, and acts at the next
// wait for a line; the line waiting there is still the caller's.
TEST(Waits, AKeyPressedDuringAPauseActsAtTheNextWaitForALine) {
    StationFixture station;
    Host& host = station.makeHost();
    station.platform.pacing_ = 1;
    station.platform.press(6);
    pauseFor(host, std::chrono::milliseconds(500));
    EXPECT_TRUE(station.platform.tnc.written.empty()) << "nothing ran in the pause";
    ASSERT_EQ(host.pendingKeys.size(), 1u);
    station.platform.tnc.toHost += "line\r";
    receiveLine(host);
    EXPECT_EQ(station.platform.tnc.written, Lines{"M ON"});
    EXPECT_EQ(host.currentLine, "line\r\n");
    EXPECT_TRUE(host.pendingKeys.empty());
}

// Inside a key's handler a wait for a line takes the typed text it waits
// for and leaves the trapped keys queued, in their order, for after it.
TEST(Waits, AWaitInsideAHandlerTakesTypedTextAndQueuesTheKeys) {
    StationFixture station;
    Host& host = station.makeHost();
    host.pendingKeys = {platform::Key::ofTrap(6), platform::Key::ofByte('a'),
                        platform::Key::ofTrap(7)};
    {
        ScopedValue<bool> inHandler(host.inKeyHandler, true);
        auto key = takeKey(host, WaitKind::Line);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, platform::Key::ofByte('a'));
        EXPECT_FALSE(takeKey(host, WaitKind::Line));
    }
    EXPECT_EQ(takeKey(host, WaitKind::Line), platform::Key::ofTrap(6));
    EXPECT_EQ(takeKey(host, WaitKind::Line), platform::Key::ofTrap(7));
}

// The first press counts the three lines of LOG.DAT and the second puts the status line back.
// toggleLogCount ends with a D both ways, hence two of them.
TEST(Keys, HelpShowsTheLogCountThenTheStatusLineAndSendsDEachTime) {
    StationFixture station;
    station.write("LOG.DAT", "one\r\ntwo\r\nthree\r\n");
    station.platform.at(seconds(2), [&] { station.platform.press(platform::kHelpKey); });
    std::string shown;
    station.platform.at(seconds(3), [&] {
        // Row 25 has to be read before the second press, which replaces the count.
        shown = station.consoleRow(25);
        station.platform.press(platform::kHelpKey);
    });
    station.run();
    EXPECT_NE(shown.find(station::sjis(" 現在のLOG件数 :[ 3] 件")), std::string::npos) << shown;
    EXPECT_NE(station.consoleRow(25).find(" LOG: "), std::string::npos);
    EXPECT_EQ(afterStartUp(station), (Lines{"D", "D"}));
}

// With OFF, runTrap drops traps 6 and 7 before the monitor handlers are reached; otherwise each
// sends one command, since no session is active.
TEST(Keys, MonitorKeysUnlessSwitchedOff) {
    for (std::string setting : {"ON", "OFF"}) {
        StationFixture station;
        station.setSetting(60, setting);
        station.platform.at(seconds(1), [&] {
            station.platform.press(6);
            station.platform.press(7);
        });
        station.run();
        Lines expected = setting == "OFF" ? Lines{} : Lines{"M ON", "M OFF"};
        EXPECT_EQ(afterStartUp(station), expected) << setting;
    }
}

// The blank lines of the question space the console only: while the
// station waits the TNC is in command mode and is sent nothing but commands.
TEST(Keys, SystemEndAnswers) {
    {
        StationFixture station;
        // This line must turn up as the last command, which shows that the file is sent to the TNC
        // at the system end.
        station.writeText("TNC_END.TXT", {"BEACON EVERY 0"});
        station.platform.at(seconds(1), [&] {
            station.platform.press(platform::kSystemEndKey);
            station.platform.type("y\r");
        });
        // Answering y, in lower case too, ends the program with exit value 0; the other two
        // answers leave run() without a value.
        EXPECT_EQ(station.run(), 0);
        EXPECT_EQ(afterStartUp(station), (Lines{"<BREAK>", "D", "BEACON EVERY 0"}));
        EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
    }
    {
        // An answer that is neither Y nor N sends the TNC nothing at all, not even a break.
        StationFixture station;
        station.platform.at(seconds(1), [&] {
            station.platform.press(platform::kSystemEndKey);
            station.platform.type("x\r");
        });
        EXPECT_EQ(station.run(), std::nullopt) << "any other answer carries on";
        EXPECT_EQ(afterStartUp(station), Lines{});
    }
    {
        StationFixture station;
        station.platform.at(seconds(1), [&] {
            station.platform.press(platform::kSystemEndKey);
            station.platform.type("N\r");
        });
        EXPECT_EQ(station.run(), std::nullopt);
        Lines rest = afterStartUp(station);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.front(), "<BREAK>");
        // The first start-up is already cut away, so a single MY here comes from a second one, run
        // because of the N.
        EXPECT_EQ(std::count(rest.begin(), rest.end(), "MY JR1HST"), 1)
            << "the TNC is set up again";
    }
}

TEST(Keys, HandOverMarksTheStatusAndStartsTheMaintenanceProgram) {
    StationFixture station;
    station.writeText("TNC_MENT.TXT", {"CONO OFF"});
    std::string flagDuringHandOver;
    // The flag is ON only around the hand-over and is OFF again by the end of the run, so it is
    // read at the moment of the replacement.
    station.platform.onReplace = [&](const std::string&) {
        flagDuringHandOver = station.readLines("STATUS.DAT").at(5);
    };
    station.platform.at(seconds(1), [&] { station.platform.press(5); });
    station.run();
    EXPECT_EQ(station.platform.commandsRun, Lines{"replace keeprun"});
    EXPECT_EQ(flagDuringHandOver, "ON");
    Lines rest = afterStartUp(station);
    // The comparison below takes three elements, so a shorter list must stop the test here. More
    // may follow, because the station carries on.
    ASSERT_GE(rest.size(), 3u);
    EXPECT_EQ(Lines(rest.begin(), rest.begin() + 3), (Lines{"D", "CONO OFF", "D"}));
    // The maintenance program is not there in the tests, so the station
    // carried on and set the flag back.
    EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
}

// Keys 3 and 4 start different programs but must treat the TNC alike: calls are refused before the
// child runs and allowed again after it.
TEST(Keys, TheTerminalProgramAndTheShellRefuseCallsOnlyWhileTheyRun) {
    for (int key : {3, 4}) {
        StationFixture station;
        station.platform.at(seconds(1), [&] { station.platform.press(key); });
        station.run();
        Lines rest = afterStartUp(station);
        ASSERT_GE(rest.size(), 4u) << "F" << key;
        EXPECT_EQ(Lines(rest.begin(), rest.begin() + 4),
                  (Lines{"<BREAK>", "CONO OFF", "CONO ON", "<BREAK>"}))
            << "F" << key << ": connections allowed again after the child, then the start-up";
        EXPECT_EQ(station.platform.commandsRun.size(), 1u);
    }
}

// A key pressed while F3 has the terminal and the station then starts
// afresh waits through the fresh start, and acts at the wait for a caller
// after it.
TEST(Keys, AKeyQueuedBeforeAFreshStartActsAfterIt) {
    StationFixture station;
    station.platform.at(seconds(1), [&] {
        station.platform.press(3);
        station.platform.press(6);
    });
    station.run();
    const Lines& w = station.platform.tnc.written;
    ASSERT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2) << "set up twice";
    const auto lastConoOn = std::find(w.rbegin(), w.rend(), "CONO ON");
    ASSERT_NE(lastConoOn, w.rend());
    EXPECT_EQ(Lines(lastConoOn.base(), w.end()), Lines{"M ON"})
        << "F6 after the second set-up, not inside either";
}

// A key queued before the system end's question, and one pressed while it
// waits for its answer, are no answer to it: after N both act at the wait
// for a caller of the station started again.
TEST(Keys, KeysQueuedAtAQuestionActAfterIt) {
    StationFixture station;
    station.platform.at(seconds(1), [&] {
        station.platform.press(platform::kSystemEndKey);
        station.platform.press(6);
    });
    station.platform.at(seconds(2), [&] {
        station.platform.press(7);
        station.platform.type("N\r");
    });
    station.run();
    const Lines& w = station.platform.tnc.written;
    ASSERT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2) << "set up again after N";
    const auto lastConoOn = std::find(w.rbegin(), w.rend(), "CONO ON");
    ASSERT_NE(lastConoOn, w.rend());
    EXPECT_EQ(Lines(lastConoOn.base(), w.end()), (Lines{"M ON", "M OFF"}));
}

// What the sysop presses and types while the station waits to start again
// after a run-time error is kept for the station started again.
TEST(Keys, KeysPressedBeforeARestartActAfterIt) {
    StationFixture station;
    std::filesystem::remove(station.directory.file("TEXT/TNC_OPEN.TXT"));
    std::filesystem::create_directories(station.directory.file("TEXT/TNC_OPEN.TXT"));
    auto& p = station.platform;
    p.at(std::chrono::milliseconds(500), [&] {
        p.press(1);
        p.type("\ry\r");
        std::filesystem::remove(station.directory.file("TEXT/TNC_OPEN.TXT"));
        station.writeText("TNC_OPEN.TXT", {});
    });
    station.run();
    const Lines& w = p.tnc.written;
    const auto lastConoOn = std::find(w.rbegin(), w.rend(), "CONO ON");
    ASSERT_NE(lastConoOn, w.rend());
    EXPECT_EQ(Lines(lastConoOn.base(), w.end()), (Lines{"CONO OFF", "MON OFF", "CONM TRANS"}))
        << "F1 after the start that worked";
    EXPECT_NE(station.consoleRow(25).find(" CONNECT: JR1SYS ("), std::string::npos)
        << "the typed answers logged the sysop in";
}

TEST(StatusField, EndsAtTheLastColumnAndLeavesTheKeyLabelsAlone) {
    StationFixture station;
    // The third line is the callsign, the fourth the tags and the fifth the session count. From
    // column 38 only 43 bytes fit, so sixty nines are sure to overrun the row.
    station.write("STATUS.DAT", "1\r\n0\r\nJA1ABC\r\n,R,R,R,R,R,R,Over\r\n" + std::string(60, '9') +
                                    "\r\nOFF\r\n\r\n");
    station.run();
    const std::string row = station.platform.console().text().rowBytes(25);
    // Offsets count from 0 and columns from 1: offset 1 is column 2, 37 is column 38 and 79 is
    // column 80. A lone "9" from offset 79 also shows that the row ends there.
    EXPECT_EQ(row.substr(1, 5), station::sjis("ﾛｸﾞｲﾝ")) << "nothing wrapped round onto column 2";
    EXPECT_EQ(row.substr(37, 6), " LOG: ");
    EXPECT_EQ(row.substr(79), "9") << "cut at column 80";
}

// The TNC link away while the station waits: the status field says so
// until the link is back, also after the HELP key took the field; the
// return starts the station again with its status line.
TEST(StatusField, SaysWhileTheTncIsAway) {
    StationFixture station;
    auto& p = station.platform;
    auto statusField = [&station] {
        return station.platform.console().text().rowBytes(25).substr(37);
    };
    std::vector<std::string> seen;
    p.at(seconds(2), [&] { seen.push_back(statusField()); });
    p.at(seconds(3), [&] { p.linkPresent = false; });
    int colour = 0;
    p.at(seconds(5), [&] {
        seen.push_back(statusField());
        colour = p.console().text().at(25, 39).colour;
        p.press(platform::kHelpKey);
    });
    p.at(milliseconds(5500), [&] { seen.push_back(statusField()); });
    p.at(seconds(8), [&] { seen.push_back(statusField()); });
    p.at(seconds(9), [&] {
        p.tnc = testing_support::FakeTnc{};
        p.linkPresent = true;
        p.linkReturned = true;
    });
    p.at(seconds(12), [&] { seen.push_back(statusField()); });
    station.run();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].substr(0, 6), " LOG: ");
    EXPECT_EQ(seen[1], noTncText());
    EXPECT_NE(seen[2].find(station::sjis("LOG件数")), std::string::npos) << "HELP answered";
    EXPECT_EQ(seen[3], noTncText()) << "and the field taken back";
    EXPECT_EQ(seen[4].substr(0, 6), " LOG: ");
    EXPECT_EQ(colour, 4) << "in red";
}

TEST(Keys, DuringASessionOnlyTheSystemEndKeyActs) {
    StationFixture station;
    std::size_t commandsBefore = 0;
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.platform.at(seconds(3), [&] {
        // Counted after the connection has settled and just before the presses, so that a command
        // sent by one of these keys would show as a difference at second 10. Key 2, the chat, is
        // not among them.
        commandsBefore = station.platform.tnc.written.size();
        for (int trap : {1, 3, 4, 5, 6, 7, platform::kHelpKey}) station.platform.press(trap);
    });
    std::string question;
    station.platform.at(seconds(4), [&] { station.platform.press(platform::kSystemEndKey); });
    station.platform.at(seconds(5), [&] {
        // The question scrolls with the session's output, so the whole scroll region is searched
        // instead of one fixed row.
        for (int row = 2; row <= 24; ++row)
            if (station.consoleRow(row).find("SYSTEM END") != std::string::npos) question = "asked";
        station.platform.type("x\r");  // and carry on
    });
    std::size_t commandsAfter = 0;
    bool inSession = false;
    station.platform.at(seconds(10), [&] {
        commandsAfter = station.platform.tnc.written.size();
        inSession = station.platform.tnc.carrier;
    });
    station.run();
    EXPECT_EQ(commandsAfter, commandsBefore) << "no key sent anything to the TNC";
    EXPECT_TRUE(station.platform.commandsRun.empty());
    EXPECT_EQ(question, "asked");
    EXPECT_TRUE(inSession) << "the session goes on";
}

TEST(ConsoleLogin, TheCallsignAndTheLogQuestion) {
    struct Case {
        // What is typed at the two questions; the fields after these hold the callsign expected in
        // STATUS.DAT and whether LOG.DAT gets a line.
        std::string callsign, keepLog;
        std::string sessionCallsign;
        bool logged;
    } cases[] = {
        {"", "Y", "JR1SYS", true},        // Return alone: the sysop
        {"ja1abc", "y", "JA1ABC", true},  // taken in upper case
        {"JA1AB", "N", "JA1AB", false},   // five characters stay five
        {"JA1ABCDEF", "", "JA1ABC", false},
    };
    for (const auto& c : cases) {
        StationFixture station;
        station.platform.at(seconds(1), [&] { station.platform.press(1); });
        // The inputs come a second apart, in the order in which they are asked for: the callsign,
        // the log question, then B as a command. An empty callsign is sent as Return alone.
        station.platform.at(seconds(2), [&] { station.platform.type(c.callsign + "\r"); });
        station.platform.at(seconds(3), [&] { station.platform.type(c.keepLog + "\r"); });
        station.platform.at(seconds(4), [&] { station.platform.type("B\r"); });
        station.run();
        auto status = station.readLines("STATUS.DAT");
        EXPECT_EQ(status.at(2), c.sessionCallsign) << c.callsign;
        // Only Y or y adds the one line; N and Return alone leave the log empty. The nine
        // characters of JA1ABCDEF are cut to six.
        EXPECT_EQ(station.readLines("LOG.DAT").size(), c.logged ? 1u : 0u) << c.callsign;
        EXPECT_TRUE(station.platform.tnc.transparentOut.empty()) << "nothing goes on the air";
    }
}

}  // namespace
}  // namespace host
