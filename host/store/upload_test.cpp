/*
 * Runs the message-writing command through dispatchCommand and checks which lines reach the stored
 * message when "/UP" is typed in its body. The fixture maps drive B to its own UPLOAD directory,
 * where each test puts the file to insert. Keys are queued first and the command is run
 * afterwards, since it takes its input from that queue as it goes. The last test sends the same
 * lines from a station instead of the console.
 */
#include "host/store/upload.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/sjis.h"
#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::StationFixture;

const std::string kBoard1 = "BBS/BD1/";

// The sysop writes a message at the console and inserts files with "/UP".
class UploadTest : public ::testing::Test {
  protected:
    StationFixture station;

    void SetUp() override {
        std::filesystem::create_directories(station.directory.file("UPLOAD"));
        station.platform.setDrive('B', station.directory.file("UPLOAD"));
    }
    // Keys typed at the console: each line ended with the return key.
    void typesAtConsole(const std::vector<std::string>& lines) {
        for (const auto& line : lines) station.platform.type(line + "\r");
    }
    // Fills in by hand the session state the command needs, then writes one message on board 1.
    // The board number and the board directory have to agree, because body() reads the message
    // back from that board's directory.
    void writeAtConsole() {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        h.isConsoleSession = true;
        h.session.callsign = "JR1SYS";
        h.session.currentBoard = 1;
        h.session.boardNumberText = "1";
        h.currentBoardDirectory = h.config.boardDirectory(1);
        h.currentLine = "W\r\n";
        dispatchCommand(h);
    }
    // The body lines after the header line.
    std::vector<std::string> body() const {
        // Skipping the header needs at least one line, so this may be called only once a message
        // has been stored.
        auto lines = station.readLines(kBoard1 + "1");
        return std::vector<std::string>(lines.begin() + 1, lines.end());
    }
    bool consoleShows(const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (station.consoleRow(row).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(UploadTest, InsertsTheFileLineByLineAndTheBodyGoesOn) {
    // A "." typed by the sysop closes the message, but the one in the file must be copied as text,
    // and so must the last line, which has no line end.
    station.write("UPLOAD/NOTES.TXT", "first\r\n.\r\n..\r\n/EX\r\nlast without line end");
    // The name is typed in lower case with blanks around it, yet has to find NOTES.TXT.
    typesAtConsole({"Title", "typed before", "/UP", "  b:\\notes.txt  ", "typed after", "."});
    const int beeps = station.platform.beeps;
    writeAtConsole();
    EXPECT_EQ(body(), (std::vector<std::string>{"typed before", "first", ".", "..", "/EX",
                                                "last without line end", "typed after"}));
    // Seven columns from offset 69 of the index record hold the size of the message file, so the
    // inserted lines must be counted in it.
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT").substr(69, 7),
              station::rightField(std::to_string(station.read(kBoard1 + "1").size()), 7));
    EXPECT_TRUE(consoleShows("* <<UP OK!>>"));
    EXPECT_TRUE(consoleShows("last without line end"));
    EXPECT_EQ(station.platform.beeps - beeps, 1);
}

TEST_F(UploadTest, LowerCaseStartsItAndOtherTextAfterItDoesNot) {
    station.write("UPLOAD/A.TXT", "from the file\r\n");
    // "/UP please" stays body text because the whole line has to match, while "/up" matches in
    // either case.
    typesAtConsole({"Title", "/UP please", "/up", "B:\\A.TXT", "."});
    writeAtConsole();
    EXPECT_EQ(body(), (std::vector<std::string>{"/UP please", "from the file"}));
}

TEST_F(UploadTest, AnEmptyFileInsertsNothingAndIsStillReportedDone) {
    station.write("UPLOAD/EMPTY.TXT", "");
    typesAtConsole({"Title", "/UP", "B:\\EMPTY.TXT", "after", "."});
    writeAtConsole();
    EXPECT_EQ(body(), (std::vector<std::string>{"after"}));
    EXPECT_TRUE(consoleShows("* <<UP OK!>>"));
}

TEST_F(UploadTest, ANameThatIsNoFileIsReportedAndTheSysopGoesOnTyping) {
    for (const char* name : {"B:\\MISSPELT.TXT", "B:\\", "", "/dev/zero"}) {
        SCOPED_TRACE(name);
        // Each pass starts with an empty board, so the new message is number 1 again, the one
        // body() reads. Clearing the console keeps the report of an earlier pass from satisfying
        // the check.
        std::filesystem::remove_all(station.directory.file(kBoard1));
        std::filesystem::create_directories(station.directory.file(kBoard1));
        station.platform.console().clear();
        typesAtConsole({"Title", "/UP", name, "still writing", "."});
        const int beeps = station.platform.beeps;
        writeAtConsole();
        EXPECT_EQ(body(), (std::vector<std::string>{"still writing"}));
        EXPECT_TRUE(consoleShows(station::sjis("* No File's !!（Return writing）")));
        EXPECT_EQ(station.platform.beeps - beeps, 1);
    }
}

TEST_F(UploadTest, AStationsUploadLineIsBodyText) {
    station.write("UPLOAD/A.TXT", "secret\r\n");
    Host& h = station.makeHost();
    h.connected = true;
    h.sessionActive = true;
    // Here the lines come from the station and isConsoleSession is not set, so "/UP" and the path
    // after it are stored as typed and nothing of the file appears.
    station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
    station.platform.tnc.carrier = true;
    h.session.callsign = "JA1ABC";
    h.currentBoardDirectory = h.config.boardDirectory(1);
    for (const char* line : {"Title", "/UP", "B:\\A.TXT", "."})
        station.platform.tnc.stationLines.push_back(line);
    h.currentLine = "W\r\n";
    dispatchCommand(h);
    EXPECT_EQ(body(), (std::vector<std::string>{"/UP", "B:\\A.TXT"}));
}

}  // namespace
}  // namespace host
