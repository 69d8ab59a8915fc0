// The host's start-up finishes a board renumbering that a crash cut off, so
// no station is served a board whose bodies are half moved.
#include <gtest/gtest.h>

#include "common/board_records.h"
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

}  // namespace
}  // namespace host
