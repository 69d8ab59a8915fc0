// The station's disk full in the middle of a caller's W: the error names the
// file, nothing of what was stored is lost and no record is left without
// its body; the station keeps trying to start, says so once, and serves the
// next caller once there is room again. (A real small disk: only as root.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/record_file.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"
#include "tests/support/small_disk.h"

namespace host {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using testing_support::SmallDisk;
using testing_support::StationFixture;

long reportsWith(const std::vector<std::string>& reports, const std::string& text) {
    return std::count_if(reports.begin(), reports.end(),
                         [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

TEST(FullDisk, AWriteFailsWholeAndTheStationStartsAgainOnceThereIsRoom) {
    StationFixture station;
    station.writeConfig();
    testing_support::seedUsers(station, {{.callsign = "JA1ABC"}});
    testing_support::seedBoard(station, 1, std::vector<testing_support::SeedMessage>(2));
    station.write("BBS/BD1/1", "body 1\r\n");
    station.write("BBS/BD1/2", "body 2\r\n");
    SmallDisk disk(station.directory.path(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    const std::string counter = station.read("BBS/BD1/FILENO.DAT");

    auto& p = station.platform;
    // The disk fills up while the caller types the title.
    bool filled = false;
    p.onWait = [&] {
        if (!filled && p.tnc.transparentOut.find("MSG85") != std::string::npos) {
            disk.fill();
            filled = true;
        }
    };
    p.at(seconds(1), [&] { p.tnc.connect("JA1ABC", {"W", "Full", "a line", "."}); });
    // The station tries to start for a while; then the sysop makes room.
    std::vector<std::string> first, sentWhileFull;
    p.at(seconds(60), [&] {
        first = p.operatorReports;
        sentWhileFull = station.linesToStation();
        disk.makeRoom();
    });
    p.at(seconds(80), [&] {
        p.tnc.transparentOut.clear();
        p.tnc.connect("JA1ABC", {"W", "Room again", "a line", ".", "B"});
    });
    station.run();

    ASSERT_TRUE(filled);
    EXPECT_THAT(sentWhileFull, ::testing::Contains(HasSubstr(" ERROR !!! ")));
    // Which file failed, then the start that cannot write STATUS.DAT, once.
    ASSERT_GE(first.size(), 2u);
    EXPECT_THAT(first[0], HasSubstr("hostrun: BBS/BD1/3: cannot be written (No space left"));
    EXPECT_EQ(reportsWith(first, "the station tries to start again every 5 s"), 1) << first[1];
    EXPECT_THAT(first[1], HasSubstr("STATUS.DAT"));
    // The failed write left the board as it was: no record without its body.
    // The second caller, once there was room, wrote message 3.
    const std::string after = station.read("BBS/BD1/INDEX.DAT");
    ASSERT_EQ(after.size(), 3 * station::kRecordSize);
    EXPECT_EQ(after.substr(0, 2 * station::kRecordSize), index);
    EXPECT_EQ(after.substr(2 * station::kRecordSize + 29, 10), "Room again");
    EXPECT_TRUE(station.read("BBS/BD1/3").ends_with(" Room again\r\na line\r\n"));
    EXPECT_EQ(station.read("BBS/BD1/1"), "body 1\r\n");
    EXPECT_EQ(station.read("BBS/BD1/2"), "body 2\r\n");
    EXPECT_NE(counter, station.read("BBS/BD1/FILENO.DAT"));
    const auto sent = station.linesToStation();
    EXPECT_THAT(sent, ::testing::Contains(::testing::StartsWith("MSG84[3]")));
    EXPECT_NE(station.read("LOG.DAT").find("JA1ABC"), std::string::npos) << "the session logged";
}

// The small disk itself: a station directory that does not fit on it gives
// no disk, and its files stay as they were, none cut to the disk's size.
TEST(FullDisk, ADirectoryTooLargeForTheSmallDiskGivesNoDiskAndKeepsItsFiles) {
    StationFixture station;
    const std::string large(200 * 1024, 'x');
    station.write("BBS/BD1/1", large);
    SmallDisk disk(station.directory.path(), 64 * 1024);
    if (disk.why().starts_with("only root") || disk.why().starts_with("cannot mount"))
        GTEST_SKIP() << disk.why();
    EXPECT_FALSE(disk.mounted());
    EXPECT_THAT(disk.why(), HasSubstr("cannot copy the files onto the small disk"));
    EXPECT_EQ(station.read("BBS/BD1/1"), large);
    EXPECT_FALSE(std::filesystem::exists(station.directory.path() + ".aside"));
}

}  // namespace
}  // namespace host
