/*
 * Runs a whole station on the fixture's platform and checks what the start-up leaves behind: the
 * commands written to the TNC, the console rows and the data files. Files, settings and timed
 * events are prepared before the run, and the results are read after it. One baseline command list
 * is shared, so a test shows its effect as a difference from that list.
 */
#include "host/core/startup.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "host/core/station_main.h"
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

TEST(StartUp, InitialisesTheTncInOrderAndWaits) {
    StationFixture station;
    EXPECT_EQ(station.run(), std::nullopt);
    EXPECT_EQ(station.platform.tnc.written, kStartupCommands);
    EXPECT_EQ(station.platform.openedDescription, "COM1:9600,N,8,1,RS,RB2048");
    // Index 5 is the sixth line of the file.
    EXPECT_EQ(station.readLines("STATUS.DAT").at(5), "OFF");
    EXPECT_EQ(station.consoleRow(1),
              " (( Zedarad MailBox KAPRIN(2) PLUS Ver3.40 )) JR1HST's RBBS System    2026-12-20");
    auto& con = station.platform.console();
    EXPECT_EQ(con.scrollTop(), 2);
    EXPECT_EQ(con.scrollBottom(), 24);
    std::string bottom = station.consoleRow(25);
    // The offset counts from 0, so these 13 characters are columns 38 to 50; the text stops before
    // the day.
    EXPECT_EQ(bottom.substr(37, 13), " LOG:  ( /12-");
}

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
        // A new station for each case keeps one setting from leaking into the next.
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
    // Three entries in is just after "D", so the file's commands go out before "M OFF" and keep
    // their own order.
    expected.insert(expected.begin() + 3, {"AWLEN 8", "PARITY 0"});
    EXPECT_EQ(station.platform.tnc.written, expected);
}

TEST(StartUp, CreatesAMissingLogOrStatusFileAndStartsAgain) {
    StationFixture station;
    std::remove(station.directory.file("LOG.DAT").c_str());
    std::remove(station.directory.file("STATUS.DAT").c_str());
    station.run();
    EXPECT_EQ(station.read("LOG.DAT"), "");
    // Five empty lines put "OFF" on the sixth, and one more empty line follows it.
    EXPECT_EQ(station.read("STATUS.DAT"), "\r\n\r\n\r\n\r\n\r\nOFF\r\n\r\n");
    EXPECT_EQ(station.platform.tnc.written, kStartupCommands)
        << "the TNC is set up once, after both";
}

TEST(StartUp, RemovesTheTemporaryFilesOfInterruptedRewrites) {
    StationFixture station;
    station.write(".STATUS.DAT.k1llEd", "1\r\n2");
    station.write(".LOG.DAT.Ab12Cd", "JA1AB");
    // Has the same suffix as the log's leftover, so a match on the suffix alone would wrongly
    // delete it.
    station.write(".NOTES.TXT.Ab12Cd", "the sysop's");
    station.run();
    EXPECT_FALSE(station.directory.exists(".STATUS.DAT.k1llEd"));
    EXPECT_FALSE(station.directory.exists(".LOG.DAT.Ab12Cd"));
    EXPECT_TRUE(station.directory.exists(".NOTES.TXT.Ab12Cd"));
}

TEST(StartUp, ABrokenConfigurationStopsTheStationWithTheFileNamed) {
    for (const char* config : {"", "only one line\r\n"}) {
        StationFixture station;
        // The empty entry writes nothing here; the other leaves a file of a single line.
        if (*config) station.write("CONFIG34.DAT", config);
        // The result 1 comes from the branch for an error raised before general error handling is
        // armed, which ends the program instead of starting again.
        EXPECT_EQ(runHost(station.platform), 1);
        bool named = false;
        for (int row = 1; row <= 25; ++row)
            if (station.consoleRow(row).find("CONFIG34.DAT") != std::string::npos) named = true;
        EXPECT_TRUE(named) << "config: '" << config << "'";
        EXPECT_TRUE(station.platform.tnc.written.empty());
    }
}

TEST(RunTimeErrors, AreReportedOnTheLinkAndTheStationStartsAgain) {
    StationFixture station;
    station.lastMessage = 150;  // the registration messages (180 on) are missing
    // Scheduled before the run, so that the call arrives while the station is running.
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC"); });
    station.run();
    auto lines = station.linesToStation();
    // The colour codes around this text are empty until a colour session sets them, so the bare
    // line matches.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " ERROR !!! "), lines.end());
    const auto& w = station.platform.tnc.written;
    EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2) << "the TNC is set up again";
    EXPECT_EQ(station.readLines("LOG.DAT").size(), 0u) << "the dropped session leaves no log line";
}

}  // namespace
}  // namespace host
