/*
 * Runs the whole station against a fake platform and checks how calls begin, go on and end. A test
 * first writes its settings and schedules events on the virtual clock with platform.at, then calls
 * station.run(), which plays them out. Afterwards it compares what the TNC was sent in command
 * mode, what went out in transparent mode, the console rows and the data files. State that changes
 * later in the run is copied by a scheduled callback, because after run() only the final state is
 * left.
 */
#include "host/session/connection.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::seconds;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

// Looks at each row by itself, so a text that wraps from one row to the next is not found. Row 25,
// the status row, is included.
bool consoleShows(StationFixture& station, const std::string& text) {
    for (int row = 1; row <= 25; ++row)
        if (station.consoleRow(row).find(text) != std::string::npos) return true;
    return false;
}

TEST(Connection, ACallerIsTakenIntoTransparentModeAndGreeted) {
    StationFixture station;
    std::string connectLine;
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    // Taken one second after the connect, while the caller is in session; after run() the row may
    // show something else.
    station.platform.at(seconds(2), [&] { connectLine = station.consoleRow(25); });
    station.run();
    const auto& w = station.platform.tnc.written;
    // The first ten entries are the start-up's commands. Skipping them makes the <BREAK> found
    // here the one that enterTransparent sends for this caller; the list must hold at least ten
    // entries for the offset to be valid.
    auto connect = std::find(w.begin() + 10, w.end(), "<BREAK>");
    ASSERT_NE(connect, w.end());
    EXPECT_EQ(Lines(connect, connect + 5),
              (Lines{"<BREAK>", "CONO OFF", "MON OFF", "CONM TRANS", "T"}));
    auto toStation = station.linesToStation();
    // Stops the test if fewer than three lines went out, since the next check forms begin() + 3.
    ASSERT_GE(toStation.size(), 3u);
    EXPECT_EQ(Lines(toStation.begin(), toStation.begin() + 3),
              (Lines{"    ", "[KAPRIN(2)PLUS-$3.40]", "   "}));
    // The field is written at column 38, which is index 37 here. The 22 characters are " CONNECT:
    // " (10), the callsign (6), " (" (2) and the year (4), so the rest of the date and the time
    // are not compared.
    EXPECT_EQ(connectLine.substr(37, 22), " CONNECT: JA1ABC (2026");
}

// checkConnectReport tests the carrier nine times with a pause after each, then shows the error
// and returns without calling startSession. The station therefore stays in command mode and goes
// on waiting.
TEST(Connection, WithoutCarrierTheReportIsAbandonedAfterNineTests) {
    StationFixture station;
    station.platform.at(seconds(1), [&] {
        station.platform.tnc.toHost += "*** CONNECTED to JA1ABC\r";  // carrier stays down
    });
    station.run();
    EXPECT_TRUE(consoleShows(station, "*** CONNECT ERROR PSE D/C AND RETRY"));
    EXPECT_TRUE(station.platform.tnc.transparentOut.empty());
    // Ten is the number of commands the start-up alone writes, so not even a <BREAK> may follow
    // the report.
    EXPECT_EQ(station.platform.tnc.written.size(), 10u) << "nothing is sent to the TNC";
}

// The session's callsign is compared with the first six characters of the station's own and with
// the sysop's. JR1HST-2 counts as the station's own because the suffix is not part of the callsign
// compared.
TEST(Connection, TheStationsOwnOrTheSysopsCallsignIsARemoteSysop) {
    struct Case {
        const char* caller;
        bool remoteSysop;
    } cases[] = {{"JR1HST", true}, {"JR1SYS", true}, {"JR1HST-2", true}, {"JA1ABC", false}};
    for (const auto& c : cases) {
        StationFixture station;
        station.platform.at(seconds(1), [&] { station.platform.tnc.connect(c.caller); });
        station.run();
        auto lines = station.linesToStation();
        bool warned = std::find(lines.begin(), lines.end(), "MSG133[]") != lines.end() &&
                      std::find(lines.begin(), lines.end(), "MSG134[]") != lines.end();
        EXPECT_EQ(warned, c.remoteSysop) << c.caller;
    }
}

TEST(Connection, TheConsoleLoginUsesTheSysopsCallsignAndNeverWarns) {
    StationFixture station;
    station.platform.at(seconds(1), [&] { station.platform.press(1); });
    station.platform.at(seconds(2), [&] { station.platform.type("\r"); });
    station.platform.at(seconds(3), [&] { station.platform.type("y\r"); });
    station.run();
    const auto& w = station.platform.tnc.written;
    // Right after the ten start-up commands comes CONO OFF: unlike a caller's session start, the
    // console login has no <BREAK> in front of it.
    EXPECT_EQ(Lines(w.begin() + 10, w.begin() + 13), (Lines{"CONO OFF", "MON OFF", "CONM TRANS"}));
    EXPECT_TRUE(station.platform.tnc.transparentOut.empty())
        << "a console session sends nothing to the air";
    EXPECT_TRUE(consoleShows(station, "[KAPRIN(2)PLUS-$3.40]"));
    EXPECT_FALSE(consoleShows(station, "MSG133"));
    // JR1SYS is a callsign that brings messages 133 and 134 over the air; here they stay away
    // because startSessionFromConsoleStep skips that check for a console session.
    EXPECT_NE(station.consoleRow(25).find(" CONNECT: JR1SYS ("), std::string::npos);
}

// A TNC-2 answers each command with its echo (when on), a reply line and
// the prompt. None of it is a line of the console session: the sysop's own
// lines are.
TEST(Connection, TheTncsRepliesToTheConsoleLoginAreNoLinesOfTheSession) {
    for (bool echo : {true, false}) {
        StationFixture station;
        auto& p = station.platform;
        // With the echo on, "CONO OFF" is answered by "CONO OFF", a line end, "CONO was ON", a
        // line end and "cmd:"; with it off, the first line is missing. Returning nullopt means
        // this function has no answer for the command.
        p.tnc.answer = [echo](const std::string& line) -> std::optional<std::string> {
            if (!line.starts_with("CON") && !line.starts_with("MON")) return std::nullopt;
            return (echo ? line + "\r\n" : "") + line.substr(0, 4) + " was ON\r\ncmd:";
        };
        p.at(seconds(1), [&] { p.press(1); });
        p.at(seconds(2), [&] { p.type("\r"); });
        p.at(seconds(3), [&] { p.type("\r"); });
        station.run();
        // Each reply wrongly taken as the sysop's line would be followed by another prompt, so
        // exactly one is allowed. Row 25 is left out because it is the status row.
        int prompts = 0;
        for (int row = 1; row <= 24; ++row)
            prompts += station.consoleRow(row).find(" de JR1HST :at ") != std::string::npos;
        EXPECT_EQ(prompts, 1) << "echo " << echo;
    }
}

// F1 is taken in the main loop's wait for a caller, and the console session
// goes on from that wait: what the TNC says meanwhile is no line the sysop
// typed.
TEST(Connection, WhatTheTncSaysDuringTheConsoleSessionIsNoLineOfIt) {
    StationFixture station;
    auto& p = station.platform;
    p.at(seconds(1), [&] { p.press(1); });
    p.at(seconds(2), [&] { p.type("\r"); });
    p.at(seconds(3), [&] { p.type("y\r"); });
    // "B" is the bye, chosen so that a mistake shows: taken as the sysop's line it would end the
    // session, leave a line in LOG.DAT and keep the V at 8 seconds from being answered.
    p.at(seconds(5), [&] { p.tnc.toHost += "B\r\n"; });
    p.at(seconds(8), [&] { p.type("V\r"); });
    station.run();
    EXPECT_TRUE(consoleShows(station, "MSG187[Ver3.40]")) << "the sysop's V was not answered";
    EXPECT_TRUE(station.readLines("LOG.DAT").empty()) << "the TNC's line ended the session";
}

TEST(Connection, AWholeSessionRunsThroughTheMainLoop) {
    StationFixture station;
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC", {"V", "B"}); });
    station.run();
    auto lines = station.linesToStation();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MSG187[Ver3.40]MSG81[JA1ABC]"), lines.end());
    auto status = station.readLines("STATUS.DAT");
    EXPECT_EQ(status.at(2), "JA1ABC");
    // Each command of the session is added with a comma in front, so V and then B give ",V,B".
    // at() throws when the file has too few lines, which fails the test instead of reading past
    // the end.
    EXPECT_EQ(status.at(3), ",V,B");
    EXPECT_EQ(status.at(4), "1");
    EXPECT_EQ(station.readLines("LOG.DAT").size(), 1u);
    EXPECT_FALSE(station.platform.tnc.carrier) << "the bye disconnects";
}

// The link returns twice: at 2 seconds with nobody connected, and at 6 seconds during JA1ABC's
// session. The first return sets the TNC up at once, the second has to wait for the session's end.
// "MY JR1HST" is counted because it appears once in each set-up.
TEST(Connection, ALinkThatComesBackGetsTheTncSetUpAgainButNotInASession) {
    StationFixture station;
    station.platform.at(seconds(2), [&] { station.platform.linkReturned = true; });
    station.platform.at(seconds(4), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.platform.at(seconds(6), [&] { station.platform.linkReturned = true; });
    long setUps = 0;
    bool inSession = false;
    // Counted in mid-session, because the postponed set-up raises the count from 2 to 3 by the end
    // of the run.
    station.platform.at(seconds(30), [&] {
        const auto& w = station.platform.tnc.written;
        setUps = std::count(w.begin(), w.end(), "MY JR1HST");
        inSession = station.platform.tnc.carrier;
    });
    station.run();
    EXPECT_EQ(setUps, 2) << "set up at start and once again";
    EXPECT_TRUE(inSession) << "the session is left alone";
    const auto& w = station.platform.tnc.written;
    EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 3)
        << "and again once the session has ended";
}

TEST(Connection, ASilentStationIsCutAfterTheIdleTimeOut) {
    StationFixture station;
    // Setting 11 is the idle time in seconds. The caller connects at 1 second and sends nothing,
    // so the cut may not come before 1 + 60 = 61 seconds.
    station.setSetting(11, "60");
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.run();
    auto lines = station.linesToStation();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MSG92[]"), lines.end());
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",Out,Over");
    EXPECT_FALSE(station.platform.tnc.carrier);
    EXPECT_GE(station.platform.now(), seconds(61)) << "not before its time";
    EXPECT_LE(station.platform.now(), seconds(61 + 5 + 3600 + 5))
        << "the fake idles an hour at the end";
}

// The caller is logged in when the carrier goes, so the session is recorded like one that ended
// with a bye, but with "Over" in place of "B".
TEST(Connection, AStationThatHangsUpIsLoggedOut) {
    StationFixture station;
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC", {"V"}); });
    station.platform.at(seconds(20), [&] { station.platform.tnc.hangUp(); });
    station.run();
    auto status = station.readLines("STATUS.DAT");
    EXPECT_EQ(status.at(3), ",V,Over");
    EXPECT_EQ(status.at(4), "1");
    EXPECT_EQ(station.readLines("LOG.DAT").size(), 1u);
}

TEST(Connection, TheSessionTimeLimitEndsTheSessionAtTheNextPrompt) {
    StationFixture station;
    station.setSetting(42, "1");  // prompt style 1
    station.setSetting(49, "1");  // session time shown and limited
    // The limit is 1800 seconds and the idle time 3600. The caller is silent from 1 second to 32
    // minutes, which is 1919 seconds: past the session limit, yet too short for the idle time-out
    // to end the session first.
    station.setSetting(12, "1800");
    station.setSetting(11, "3600");
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.platform.at(std::chrono::minutes(32), [&] {
        // V is still carried out although the time is already up, because the limit is looked at
        // when the next prompt is due. The session then ends as if by a bye, and "anything" leaves
        // no trace in the expected ",V,B".
        station.platform.tnc.stationLines.push_back("V");
        station.platform.tnc.stationLines.push_back("anything");
    });
    station.run();
    auto lines = station.linesToStation();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MSG129[]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\aMSG128[]"), lines.end());
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",V,B");
    EXPECT_FALSE(station.platform.tnc.carrier);
}

// --- a session start that goes wrong ------------------------------------------

std::map<std::string, std::string> dataFiles(StationFixture& station) {
    std::map<std::string, std::string> files;
    // A missing file gets a text of its own, so a file created or deleted between two snapshots
    // shows up as a difference, and an empty file is not mistaken for a missing one.
    for (const char* name : {"USER.DAT", "LOG.DAT", "STATUS.DAT"})
        files[name] = station.exists(name) ? station.read(name) : "(missing)";
    return files;
}

TEST(SessionStart, ACallerThatDropsDuringTheSwitchLeavesTheDataFilesAsTheyWere) {
    // The TNC answers one of the session-start commands with the caller's
    // disconnect report (a caller that drops right after connecting).
    for (const char* droppedAt : {"CONO OFF", "MON OFF", "CONM TRANS", "T"}) {
        StationFixture station;
        // The caller is already registered and the log already has a line, so a login or logout
        // that should not happen would have existing records to change.
        testing_support::seedUsers(station, {{.callsign = "JA1ABC"}});
        station.write("LOG.DAT", "JA1ZZZ                 |26-12-18 20:00 | 20:30|[ 30']|B \r\n");
        auto& tnc = station.platform.tnc;
        std::map<std::string, std::string> before;
        bool calling = false;
        tnc.answer = [&](const std::string& line) -> std::optional<std::string> {
            // Until the call at 1 second the flag is down, so start-up commands cannot set off the
            // drop. It is cleared on first use, so the same command goes through normally for
            // JA1XYZ.
            if (!calling || line != droppedAt) return std::nullopt;
            calling = false;
            tnc.carrier = false;
            // Takes back the caller's waiting "B", which a station that has hung up can no longer
            // send.
            tnc.stationLines.clear();
            return std::string("*** DISCONNECTED\r\n");
        };
        std::size_t connectedAt = 0;
        station.platform.at(seconds(1), [&] {
            // Taken after the start-up, which may itself create files such as STATUS.DAT, and
            // before the call.
            before = dataFiles(station);
            calling = true;
            // Noted before connect(), so that the search below passes over any "CONO ON" sent
            // before this call.
            connectedAt = tnc.written.size();
            tnc.connect("JA1ABC", {"B"});
        });
        std::map<std::string, std::string> after;
        station.platform.at(seconds(20), [&] { after = dataFiles(station); });
        // The station waits again and serves the next caller.
        station.platform.at(seconds(21), [&] { tnc.connect("JA1XYZ", {"B"}); });
        station.run();
        EXPECT_EQ(after, before) << "dropped at " << droppedAt;
        const auto& w = tnc.written;
        EXPECT_NE(std::find(w.begin() + static_cast<long>(connectedAt), w.end(), "CONO ON"),
                  w.end())
            << droppedAt << ": connects are accepted again";
        auto log = station.readLines("LOG.DAT");
        // The seeded line and JA1XYZ's; the dropped call adds none. The newest line stands first,
        // so JA1XYZ is at index 0.
        ASSERT_EQ(log.size(), 2u) << droppedAt;
        EXPECT_EQ(log[0].substr(0, 6), "JA1XYZ") << droppedAt;
    }
}

TEST(SessionStart, AReportWithoutAValidCallsignIsDisconnectedAndNoSessionStarts) {
    StationFixture station;
    auto& tnc = station.platform.tnc;
    std::size_t connectedAt = 0;
    station.platform.at(seconds(1), [&] {
        connectedAt = tnc.written.size();
        // Not a callsign, so captureConnectPath fails and refuseCaller answers before any switch
        // to transparent mode.
        tnc.connect("../../x");
    });
    station.run();
    EXPECT_TRUE(tnc.transparentOut.empty()) << "nothing reaches the caller";
    const auto& w = tnc.written;
    // Compared up to the end of the run: after the break and the "D" no further command may
    // follow.
    EXPECT_EQ(Lines(w.begin() + static_cast<long>(connectedAt), w.end()), (Lines{"<BREAK>", "D"}));
    EXPECT_FALSE(tnc.carrier);
    EXPECT_TRUE(consoleShows(station, "CONNECT REFUSED"));
    EXPECT_FALSE(station.exists("USER.DAT"));
}

TEST(SessionStart, ACallsignInLowerCaseIsRegisteredInUpperCase) {
    StationFixture station;
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("ja1abc-2", {"B"}); });
    station.run();
    ASSERT_TRUE(station.exists("USER.DAT"));
    // USER.DAT holds the callsign without its suffix, while the log line keeps it: "JA1ABC" is six
    // characters, "JA1ABC-2" eight.
    EXPECT_EQ(station.read("USER.DAT").substr(0, 6), "JA1ABC");
    EXPECT_EQ(station.readLines("LOG.DAT").at(0).substr(0, 8), "JA1ABC-2");
}

TEST(SessionStart, ALinkLostInASessionEndsItAndTheTncIsSetUpAgainWhenItIsBack) {
    StationFixture station;
    auto& p = station.platform;
    p.at(seconds(1), [&] { p.tnc.connect("JA1ABC"); });
    p.at(seconds(3), [&] { p.linkPresent = false; });
    p.at(seconds(6), [&] {
        // A TNC that was switched off and on: no caller, command mode.
        p.tnc = testing_support::FakeTnc{};
        p.linkPresent = true;
        p.linkReturned = true;
    });
    p.at(seconds(10), [&] { p.tnc.connect("JA1XYZ", {"B"}); });
    station.run();
    auto status = station.readLines("STATUS.DAT");
    EXPECT_EQ(status.at(0), "2") << "both callers were logged in";
    auto log = station.readLines("LOG.DAT");
    ASSERT_EQ(log.size(), 2u);
    // The older session is the second line. It was ended by the lost link, hence "Over", although
    // the TNC never reported a disconnect.
    EXPECT_EQ(log[1].substr(0, 6), "JA1ABC");
    EXPECT_NE(log[1].find("Over"), std::string::npos) << log[1];
    EXPECT_EQ(log[0].substr(0, 6), "JA1XYZ");
    const auto& w = p.tnc.written;
    EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 1) << "the new TNC was set up";
}

}  // namespace
}  // namespace host
