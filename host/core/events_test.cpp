#include "host/core/events.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "host/core/console_screen.h"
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
    Lines rest(wait + 2, w.end());
    return rest;
}

TEST(Keys, HelpShowsTheLogCountThenTheStatusLineAndSendsDEachTime) {
    StationFixture station;
    station.write("LOG.DAT", "one\r\ntwo\r\nthree\r\n");
    station.platform.at(seconds(2), [&] { station.platform.press(platform::kHelpKey); });
    std::string shown;
    station.platform.at(seconds(3), [&] {
        shown = station.consoleRow(25);
        station.platform.press(platform::kHelpKey);
    });
    station.run();
    EXPECT_NE(shown.find(station::sjis(" 現在のLOG件数 :[ 3] 件")), std::string::npos) << shown;
    EXPECT_NE(station.consoleRow(25).find(" LOG: "), std::string::npos);
    EXPECT_EQ(afterStartUp(station), (Lines{"D", "D"}));
}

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
        station.writeText("TNC_END.TXT", {"BEACON EVERY 0"});
        station.platform.at(seconds(1), [&] {
            station.platform.press(platform::kSystemEndKey);
            station.platform.type("y\r");
        });
        EXPECT_EQ(station.run(), 0);
        EXPECT_EQ(afterStartUp(station), (Lines{"<BREAK>", "D", "BEACON EVERY 0"}));
        EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
    }
    {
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
        EXPECT_EQ(std::count(rest.begin(), rest.end(), "MY JR1HST"), 1)
            << "the TNC is set up again";
    }
}

TEST(Keys, HandOverMarksTheStatusAndStartsTheMaintenanceProgram) {
    StationFixture station;
    station.writeText("TNC_MENT.TXT", {"CONO OFF"});
    std::string flagDuringHandOver;
    station.platform.onReplace = [&](const std::string&) {
        flagDuringHandOver = station.readLines("STATUS.DAT").at(5);
    };
    station.platform.at(seconds(1), [&] { station.platform.press(5); });
    station.run();
    EXPECT_EQ(station.platform.commandsRun, Lines{"replace keeprun"});
    EXPECT_EQ(flagDuringHandOver, "ON");
    Lines rest = afterStartUp(station);
    ASSERT_GE(rest.size(), 3u);
    EXPECT_EQ(Lines(rest.begin(), rest.begin() + 3), (Lines{"D", "CONO OFF", "D"}));
    // The maintenance program is not there in the tests, so the station
    // carried on and set the flag back.
    EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
}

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

TEST(StatusField, EndsAtTheLastColumnAndLeavesTheKeyLabelsAlone) {
    StationFixture station;
    station.write("STATUS.DAT", "1\r\n0\r\nJA1ABC\r\n,R,R,R,R,R,R,Over\r\n" + std::string(60, '9') +
                                    "\r\nOFF\r\n\r\n");
    station.run();
    const std::string row = station.platform.console().text().rowBytes(25);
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
        commandsBefore = station.platform.tnc.written.size();
        for (int trap : {1, 3, 4, 5, 6, 7, platform::kHelpKey}) station.platform.press(trap);
    });
    std::string question;
    station.platform.at(seconds(4), [&] { station.platform.press(platform::kSystemEndKey); });
    station.platform.at(seconds(5), [&] {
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
        station.platform.at(seconds(2), [&] { station.platform.type(c.callsign + "\r"); });
        station.platform.at(seconds(3), [&] { station.platform.type(c.keepLog + "\r"); });
        station.platform.at(seconds(4), [&] { station.platform.type("B\r"); });
        station.run();
        auto status = station.readLines("STATUS.DAT");
        EXPECT_EQ(status.at(2), c.sessionCallsign) << c.callsign;
        EXPECT_EQ(station.readLines("LOG.DAT").size(), c.logged ? 1u : 0u) << c.callsign;
        EXPECT_TRUE(station.platform.tnc.transparentOut.empty()) << "nothing goes on the air";
    }
}

}  // namespace
}  // namespace host
