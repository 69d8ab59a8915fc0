/*
 * Drives the whole station program on a simulated platform and compares what reaches the TNC, the
 * files, the console and the operator. Each test builds a StationFixture, lays out settings and
 * files, schedules events on the simulated clock with platform.at, and then starts the station.
 * The events must be scheduled before the run, since the call comes back once the station has
 * ended or has nothing more to do. An exit status of 0 means that the system end ran; an empty
 * result means that the station was left waiting. The order of commands in tnc.written is the main
 * evidence.
 */
#include "host/station/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/sjis.h"
#include "host/station/station_main.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::seconds;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

// The commands the TNC got from the start of `written` up to the first wait.
const Lines kStartupCommands = {
    "<BREAK>", "CONO OFF", "D",        "M OFF",   "MY JR1HST",
    "BT",      "<BREAK>",  "CONO OFF", "CONO ON", "CONO ON",
};

// A start with no event scheduled settles in the wait for calls, so run() yields no exit status
// and the command list must match to the last entry.
TEST(StartUp, InitialisesTheTncInOrderAndWaits) {
    StationFixture station;
    EXPECT_EQ(station.run(), std::nullopt);
    EXPECT_EQ(station.platform.tnc.written, kStartupCommands);
    EXPECT_EQ(station.platform.openedDescription, "COM1:9600,N,8,1,RS,RB2048");
    // Index 5 is the sixth line of STATUS.DAT, the hand-over flag that endSystem also sets to OFF.
    EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
    EXPECT_EQ(station.consoleRow(1),
              " (( Zedarad MailBox KAPRIN(2) PLUS Ver3.40 )) JR1HST's RBBS System    2026-12-20");
    auto& con = station.platform.console();
    EXPECT_EQ(con.scrollTop(), 2);
    // Scrolling is confined to rows 2 to 24, which keeps the title on row 1 and the status line on
    // row 25 in place.
    EXPECT_EQ(con.scrollBottom(), 24);
    std::string bottom = station.consoleRow(25);
    // Offset 37 is column 38 counted from one, where the log field starts. The 13 characters
    // compared end with the dash after the month.
    EXPECT_EQ(bottom.substr(37, 13), " LOG:  ( /12-");
}

// Each case changes one line of the settings and compares the full command list, so an added, lost
// or moved command fails. Setting 44, for example, puts CONV and its text between BT and the
// second break, and setting 58 adds RESTART before the last CONO ON for "2" but nothing for "1".
// The trailing blank in setting 8 must reach the MY command unchanged.
TEST(StartUp, SettingsThatChangeTheTncSequence) {
    struct Case {
        int line;
        std::string value;
        Lines expected;
    } cases[] = {
        {54,
         "1",
         {"<BREAK>", "CONO OFF", "D", "M ON", "MY JR1HST", "BT", "<BREAK>", "CONO OFF", "CONO ON",
          "CONO ON"}},
        {44,
         "CQ de JR1HST",
         {"<BREAK>", "CONO OFF", "D", "M OFF", "MY JR1HST", "BT", "CONV", "CQ de JR1HST\n",
          "<BREAK>", "CONO OFF", "CONO ON", "CONO ON"}},
        {58,
         "2",
         {"<BREAK>", "CONO OFF", "D", "M OFF", "MY JR1HST", "BT", "<BREAK>", "CONO OFF", "CONO ON",
          "RESTART", "CONO ON"}},
        {58, "1", kStartupCommands},
        {8,
         "JR1HST-1 ",
         {"<BREAK>", "CONO OFF", "D", "M OFF", "MY JR1HST-1 ", "BT", "<BREAK>", "CONO OFF",
          "CONO ON", "CONO ON"}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps one case's setting from carrying over into the next.
        StationFixture station;
        station.setSetting(c.line, c.value);
        station.run();
        EXPECT_EQ(station.platform.tnc.written, c.expected)
            << "line " << c.line << " = " << c.value;
    }
}

TEST(StartUp, SendsTheSysopsOwnTncCommandsFirst) {
    StationFixture station;
    station.writeText("TNC_OPEN.TXT", {"AWLEN 8", "PARITY 0"});
    station.run();
    Lines expected = kStartupCommands;
    // Position 3 is just after "<BREAK>", "CONO OFF" and "D", so the file's lines go out before "M
    // OFF" and the rest of the set-up.
    expected.insert(expected.begin() + 3, {"AWLEN 8", "PARITY 0"});
    EXPECT_EQ(station.platform.tnc.written, expected);
}

// Creating a file leads to a fresh start with a new Host. Were the files looked for after the TNC
// set-up, its commands would show up more than once in the list.
TEST(StartUp, CreatesAMissingLogOrStatusFileAndStartsAgain) {
    StationFixture station;
    std::remove(station.directory.file("LOG.DAT").c_str());
    std::remove(station.directory.file("STATUS.DAT").c_str());
    station.run();
    EXPECT_EQ(station.read("LOG.DAT"), "");
    // Seven lines, all empty but the sixth, which holds the hand-over flag.
    EXPECT_EQ(station.read("STATUS.DAT"), "\r\n\r\n\r\n\r\n\r\nOFF\r\n\r\n");
    EXPECT_EQ(station.platform.tnc.written, kStartupCommands)
        << "the TNC is set up once, after both";
}

// A leftover has the shape dot, file name, dot, six characters. The shape alone must not be enough
// for removal: the NOTES.TXT one has it too and has to survive.
TEST(StartUp, RemovesTheTemporaryFilesOfInterruptedRewrites) {
    StationFixture station;
    station.write(".STATUS.DAT.k1llEd", "1\r\n2");
    station.write(".LOG.DAT.Ab12Cd", "JA1AB");
    station.write(".NOTES.TXT.Ab12Cd", "the sysop's");
    station.run();
    EXPECT_FALSE(station.directory.exists(".STATUS.DAT.k1llEd"));
    EXPECT_FALSE(station.directory.exists(".LOG.DAT.Ab12Cd"));
    EXPECT_TRUE(station.directory.exists(".NOTES.TXT.Ab12Cd"));
}

TEST(StartUp, ABrokenConfigurationStopsTheStationWithTheFileNamed) {
    for (const char* config : {"", "only one line\r\n"}) {
        StationFixture station;
        if (*config) station.write("CONFIG34.DAT", config);
        // runHost is called directly for its exit status. An error before
        // generalErrorHandlingArmed is set in the first start makes it report once and return 1,
        // with no retry and before any TNC command.
        EXPECT_EQ(runHost(station.platform), 1);
        const auto& reports = station.platform.operatorReports;
        ASSERT_EQ(reports.size(), 1u) << "config: '" << config << "'";
        EXPECT_NE(reports[0].find("CONFIG34.DAT"), std::string::npos) << reports[0];
        EXPECT_TRUE(station.platform.tnc.written.empty());
    }
}

TEST(RunTimeErrors, AreReportedOnTheLinkAndTheStationStartsAgain) {
    StationFixture station;
    station.lastMessage = 150;  // the registration messages (180 on) are missing
    // The call comes in after the start-up, so the missing message fails inside a session and
    // takes the restart path of runHost, not the exit with status 1.
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.run();
    auto lines = station.linesToStation();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " ERROR !!! "), lines.end());
    const auto& reports = station.platform.operatorReports;
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("CONFIG34.DAT"), std::string::npos)
        << "the operator learns which file failed: " << reports[0];
    const auto& w = station.platform.tnc.written;
    // One "MY JR1HST" belongs to the first start and one to the restart after the pause; a third
    // would mean that the error had come back.
    EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2) << "the TNC is set up again";
    EXPECT_EQ(station.readLines("LOG.DAT").size(), 0u) << "the dropped session leaves no log line";
}

// --- ending the station whatever the TNC does ----------------------------------

TEST(SystemEnd, EndsWithATncThatNeverAnswersOrNoLinkAtAll) {
    struct Case {
        const char* what;
        bool answers, link;
    } cases[] = {{"a TNC that never answers", false, true}, {"no TNC link", true, false}};
    for (const auto& c : cases) {
        StationFixture station;
        station.writeText("TNC_END.TXT", {"BEACON EVERY 0"});
        station.platform.tnc.answerCommands = c.answers;
        station.platform.linkPresent = c.link;
        // The sysop presses the key while the start-up still waits for replies.
        station.platform.at(seconds(1), [&] {
            station.platform.press(platform::kSystemEndKey);
            station.platform.type("Y\r");
        });
        EXPECT_EQ(station.run(), 0) << c.what;
        EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF") << c.what;
        // Simulated time, so the bound catches an end that keeps waiting for replies without
        // slowing the test.
        EXPECT_LT(station.platform.now(), seconds(120)) << c.what;
        if (c.link) {
            const auto& w = station.platform.tnc.written;
            ASSERT_GE(w.size(), 2u);
            // The end's commands go out although nothing answers. Without a link there is nothing
            // to compare, hence the condition above.
            EXPECT_EQ(Lines(w.end() - 2, w.end()), (Lines{"D", "BEACON EVERY 0"})) << c.what;
        }
    }
}

// A TNC that falls silent once the station waits: the end waits for the
// prompt after its break, and sends its commands without waiting, whether the
// key or a stop request ends the station. Each notice is one line for a
// station without a drawn console.
TEST(SystemEnd, AMuteTncHoldsTheEndForOneReplyTimeAtMost) {
    for (bool byKey : {true, false}) {
        StationFixture station;
        station.writeText("TNC_END.TXT", {"BEACON EVERY 0", "MON OFF", "CONO OFF", "TXD 30"});
        auto& p = station.platform;
        p.at(seconds(10), [&] {
            p.tnc.answerCommands = false;
            // Drops the start-up's notices, so that the comparison below sees just what the end
            // itself says.
            p.consoleNotices.clear();
            if (byKey) {
                p.press(platform::kSystemEndKey);
                p.type("Y\r");
            } else {
                p.stopRequest = true;
            }
        });
        EXPECT_EQ(station.run(), 0) << byKey;
        // One reply time for the prompt after the break, plus a second of slack. Five commands
        // that each waited for a reply would overrun this.
        EXPECT_LE(p.now(), seconds(10) + p.replyTimeout + seconds(1)) << byKey;
        const auto& w = p.tnc.written;
        ASSERT_GE(w.size(), 5u);
        EXPECT_EQ(Lines(w.end() - 5, w.end()),
                  (Lines{"D", "BEACON EVERY 0", "MON OFF", "CONO OFF", "TXD 30"}))
            << byKey;
        EXPECT_EQ(p.consoleNotices,
                  (Lines{"TNC: no prompt after the break; the end goes on without replies"}))
            << byKey;
    }
}

TEST(SystemEnd, AStopRequestEndsTheStationAsTheYAnswerDoes) {
    struct Case {
        const char* when;
        bool inSession;
    } cases[] = {{"while waiting", false}, {"during a session", true}};
    for (const auto& c : cases) {
        StationFixture station;
        station.writeText("TNC_END.TXT", {"BEACON EVERY 0"});
        auto& p = station.platform;
        if (c.inSession) p.at(seconds(1), [&] { p.tnc.connect("JA1ABC"); });
        std::string statusBefore;
        p.at(seconds(5), [&] {
            // Taken at the moment of the request, so changes made earlier by the session do not
            // count. The end writes OFF over a flag that is already OFF, which leaves the file the
            // same.
            statusBefore = station.read("STATUS.DAT");
            p.stopRequest = true;
        });
        EXPECT_EQ(station.run(), 0) << c.when;
        const auto& w = p.tnc.written;
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(Lines(w.end() - 3, w.end()), (Lines{"<BREAK>", "D", "BEACON EVERY 0"})) << c.when;
        EXPECT_EQ(station.read("STATUS.DAT"), statusBefore) << c.when << ": nothing half done";
        EXPECT_EQ(station.readLines("LOG.DAT").size(), 0u) << c.when;
    }
}

// A TNC inside the program takes a long answer without the pause before
// each line, where a TNC on a wire has the events served: a stop request
// that comes while the answer goes out is taken at the next line, and the
// end runs as always.
TEST(SystemEnd, AStopRequestDuringALongAnswerToATncInsideTheProgramIsTakenAtTheNextLine) {
    StationFixture station;
    station.writeText("TNC_END.TXT", {"BEACON EVERY 0"});
    Lines help;
    for (int n = 1; n <= 1000; ++n) help.push_back("help line " + std::to_string(n));
    station.writeText("HELP.TXT", help);
    auto& p = station.platform;
    p.tncInside = true;
    p.at(seconds(1), [&] { p.tnc.connect("JA1ABC", {"H"}); });
    // The request comes a few looks after the caller's H is taken.
    bool asked = false;
    // Runs at each wait of the station; the asked flag makes sure the request is set up once.
    p.onWait = [&] {
        if (!asked && p.tnc.carrier && p.tnc.stationLines == std::deque<std::string>{"H"}) {
            asked = true;
            p.stopAfterLooks = 20;
        }
    };
    EXPECT_EQ(station.run(), 0);
    const Lines sent = station.linesToStation();
    const auto helpLines = std::count_if(sent.begin(), sent.end(), [](const std::string& line) {
        return line.starts_with("help line ");
    });
    EXPECT_GT(helpLines, 0) << "the answer had begun";
    // Of 1000 help lines, between 1 and 99 may have gone out, which places the stop inside the
    // answer.
    EXPECT_LT(helpLines, 100) << "and was not sent to its end";
    const auto& w = p.tnc.written;
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(Lines(w.end() - 3, w.end()), (Lines{"<BREAK>", "D", "BEACON EVERY 0"}));
}

TEST(RunTimeErrors, AnErrorAtEveryStartIsRetriedLessAndLessOftenAndTheKeyEndsIt) {
    StationFixture station;
    std::filesystem::remove(station.directory.file("TEXT/TNC_OPEN.TXT"));
    // A directory in place of the file makes reading it fail at each start, after "D" has been
    // sent. The wait for calls is never reached, so the pause is not reset to one second.
    std::filesystem::create_directories(station.directory.file("TEXT/TNC_OPEN.TXT"));
    auto& p = station.platform;
    auto starts = [&p] {
        const auto& w = p.tnc.written;
        return std::count(w.begin(), w.end(), "D");  // one "D" at each start, before the file
    };
    long after10 = 0, after40 = 0;
    // In the pauses after the first, second and third starts.
    std::vector<bool> shown;
    // The pauses run from 0 to 1, 1 to 3 and 3 to 7 seconds, so each of these times falls inside a
    // different one.
    for (int at : {500, 2000, 5000})
        p.at(std::chrono::milliseconds(at), [&] {
            // The error and the restart notice stand on different rows, so each is searched for
            // separately over the whole screen.
            bool named = false, pause = false;
            for (int row = 1; row <= 25; ++row) {
                std::string text = station.consoleRow(row);
                named = named || text.find("TNC_OPEN.TXT") != std::string::npos;
                pause = pause || text.find("starting again in") != std::string::npos;
            }
            shown.push_back(named && pause);
        });
    p.at(seconds(10), [&] { after10 = starts(); });
    p.at(seconds(40), [&] {
        after40 = starts();
        // The sixth pause lasts from 31 to 63 seconds, so the key at 40 has to be served by
        // waitBeforeRestart.
        p.press(platform::kSystemEndKey);
        p.type("Y\r");
    });
    // A runaway loop would never let the clock reach the key.
    p.tnc.answer = [&](const std::string&) -> std::optional<std::string> {
        // Six starts are expected; past a thousand the exception breaks off the run, and the test
        // fails instead of hanging.
        if (starts() > 1000) throw testing_support::Idle{};
        return std::nullopt;
    };
    EXPECT_EQ(station.run(), 0);
    // Starts at 0, 1, 3, 7, 15 and 31 seconds: the pause doubles.
    EXPECT_EQ(after10, 4);
    // The next start would come at 63 seconds, well clear of the count taken at 40.
    EXPECT_EQ(after40, 6);
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true})) << "the error is shown at every start";
}

}  // namespace
}  // namespace host
