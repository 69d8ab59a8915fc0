// The host's start-up mends what a crash cut off before any station sees a
// board: a renumbering whose bodies are half moved, a damaged journal, and a
// write whose number, record or body is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/board_records.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::StationFixture;

std::string record(long number, const std::string& from) {
    station::IndexRecord r;
    r.fileNumber = number;
    r.postDate = "2026-12-01";
    r.postTime = "09:00";
    r.fromCall = from;
    r.title = "Title";
    const station::RecordBytes bytes = r.encode();
    return std::string(bytes.data(), bytes.size());
}

TEST(StartUp, FinishesARenumberingCutOffByACrash) {
    StationFixture station;
    // Messages 1-3 of board 1 with 2 killed; stopped after message 3's body
    // went to its temporary name, before it was placed as 2.
    station.write("BBS/BD1/INDEX.DAT",
                  record(1, "JA1AAA") + record(2, "******") + record(3, "JA1CCC"));
    station.write("BBS/BD1/INDEXCH.DAT", record(1, "JA1AAA") + record(2, "JA1CCC"));
    station.write("BBS/BD1/FILENO.DAT", " 3" + std::string(126, ' '));
    station.write("BBS/BD1/1", "body 1\r\n");
    station.write("BBS/BD1/2", "body 2\r\n");
    station.write("BBS/BD1/2.NEW", "body 3\r\n");
    station.write("BBS/BD1/RENUMBER.DAT", "PLACE\r\n3\r\n2\r\n3 2\r\n");

    station.run();

    EXPECT_EQ(station.read("BBS/BD1/INDEX.DAT"), record(1, "JA1AAA") + record(2, "JA1CCC"));
    EXPECT_EQ(station.read("BBS/BD1/FILENO.DAT").substr(0, 8), " 2      ");
    EXPECT_EQ(station.read("BBS/BD1/2"), "body 3\r\n");
    EXPECT_FALSE(station.exists("BBS/BD1/2.NEW"));
    EXPECT_FALSE(station.exists("BBS/BD1/RENUMBER.DAT"));
    EXPECT_FALSE(station.exists("BBS/BD1/INDEXCH.DAT"));
}

// Whether the console shows `text` on some row.
bool consoleShows(StationFixture& station, const std::string& text) {
    for (int row = 1; row <= platform::kRows; ++row)
        if (station.consoleRow(row).find(text) != std::string::npos) return true;
    return false;
}

struct DamagedJournal {
    const char* what;
    const char* contents;  // nullptr: a directory of that name
    const char* fault;
};

TEST(StartUp, SetsADamagedRenumberingJournalAsideWithOneLineAndGoesOn) {
    const DamagedJournal cases[] = {
        {"empty", "", "too short"},
        {"garbage", "MOVE\r\n3\r\n2\r\n2 5\r\n", "2 5"},
        {"a directory", nullptr, "not a plain file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationFixture station;
        station.write("BBS/BD1/INDEX.DAT", record(1, "JA1AAA"));
        station.write("BBS/BD1/FILENO.DAT", " 1" + std::string(126, ' '));
        station.write("BBS/BD1/1", "body 1\r\n");
        if (c.contents)
            station.write("BBS/BD1/RENUMBER.DAT", c.contents);
        else
            std::filesystem::create_directory(station.directory.file("BBS/BD1/RENUMBER.DAT"));

        station.run();

        const std::string told =
            std::string("BBS/BD1/RENUMBER.DAT: is damaged: ") + c.fault + "; kept as RENUMBER.BAD";
        EXPECT_EQ(station.platform.operatorReports, std::vector<std::string>{"hostrun: " + told});
        EXPECT_TRUE(consoleShows(station, told));
        EXPECT_FALSE(station.exists("BBS/BD1/RENUMBER.DAT"));
        if (c.contents) {
            EXPECT_EQ(station.read("BBS/BD1/RENUMBER.BAD"), c.contents);
        }
        EXPECT_EQ(station.read("BBS/BD1/INDEX.DAT"), record(1, "JA1AAA"));
        // The start went on to the wait for calls.
        EXPECT_TRUE(consoleShows(station, "RBBS'START!"));
    }
}

TEST(StartUp, ASecondDamagedJournalTakesTheNextName) {
    StationFixture station;
    station.write("BBS/BD1/RENUMBER.BAD", "older\r\n");
    station.write("BBS/BD1/RENUMBER.DAT", "x\r\n");
    station.run();
    EXPECT_EQ(station.read("BBS/BD1/RENUMBER.BAD"), "older\r\n");
    EXPECT_EQ(station.read("BBS/BD1/RENUMBER.BAD.2"), "x\r\n");
}

// A kill between FILENO.DAT's new number and the index record leaves the
// counter ahead; one between the " retry" record and the body leaves a record
// without a body. Each is mended, told once, and nothing else changes.
TEST(StartUp, MendsAWriteCutOffBetweenItsNumberRecordAndBody) {
    StationFixture station;
    testing_support::SeedMessage mail;
    mail.fromCall = "JA1ABC";
    mail.toCall = "JA1ZZ";
    mail.messageState = "PN";
    mail.title = "Hello";
    mail.sizeText = " retry";
    testing_support::SeedMessage delivered;
    testing_support::seedBoard(station, 0, {delivered, mail});
    station.write("BBS/BD0/1", "body 1\r\n");
    testing_support::SeedMessage cut;
    cut.sizeText = " retry";
    cut.title = "Public";
    testing_support::seedBoard(station, 1, {delivered, cut});
    station.write("BBS/BD1/1", "body 1\r\n");
    station.write("BBS/BD1/FILENO.DAT", " 3" + std::string(126, ' '));
    // The first message of board 2, killed right after its number.
    station.write("BBS/BD2/FILENO.DAT", " 1" + std::string(126, ' '));
    const std::string index0 = station.read("BBS/BD0/INDEX.DAT");
    const std::string index1 = station.read("BBS/BD1/INDEX.DAT");

    station.run();

    EXPECT_EQ(station.read("BBS/BD1/FILENO.DAT"), " 2" + std::string(126, ' '));
    EXPECT_EQ(station.read("BBS/BD0/2"), "P JA1ZZ  2026-12-19 10:00:00 JA1ABC Hello\r\n");
    EXPECT_EQ(station.read("BBS/BD1/2"), " ALL 2026-12-19 10:00:00 JA1ZZZ Public\r\n");
    EXPECT_EQ(station.read("BBS/BD0/1"), "body 1\r\n");
    EXPECT_EQ(station.read("BBS/BD0/INDEX.DAT"), index0);
    EXPECT_EQ(station.read("BBS/BD1/INDEX.DAT"), index1);
    EXPECT_EQ(station.platform.operatorReports,
              (std::vector<std::string>{
                  "hostrun: BBS/BD0/2: a message cut off before its body; given its header line",
                  "hostrun: BBS/BD1/FILENO.DAT: 3 brought back to 2, the last message",
                  "hostrun: BBS/BD1/2: a message cut off before its body; given its header line",
                  "hostrun: BBS/BD2/FILENO.DAT: 1 brought back to 0, the last message"}));
    EXPECT_EQ(station.read("BBS/BD2/FILENO.DAT"), " 0" + std::string(126, ' '));
    // A board never written to is left without files.
    EXPECT_FALSE(station.exists("BBS/BD3/INDEX.DAT"));
    EXPECT_FALSE(station.exists("BBS/BD3/FILENO.DAT"));
}

}  // namespace
}  // namespace host
