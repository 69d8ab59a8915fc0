/*
 * Drives the status file, the board counters and the user register through real files in a scratch
 * directory. Each test, or the fixture object made for it, builds its own TestStation, so nothing
 * written by one test reaches another. Input is put down as raw bytes or through the record
 * classes, the operation runs, and the outcome is checked both in the returned values and in the
 * bytes left on disk. The deletion tests share a fixture that fills five users before each of
 * them.
 */
#include "common/station_files.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/errors.h"
#include "common/test_station.h"

namespace station {
namespace {

UserRecord user(const std::string& callsign, long loginCount) {
    UserRecord r;
    r.callsign = callsign;
    r.loginCount = loginCount;
    return r;
}

// The blanks around 41 and 17 and after OFF must go, and the eighth line must reach no field.
TEST(StatusFile, ReadsSevenTrimmedLines) {
    TestStation station;
    station.dir.write("STATUS.DAT",
                      "  41 \r\n5\r\nJA1ABC\r\n,L,T,B\r\n 17\r\nOFF  \r\n2026-12-20 JA1ABC hi\r\n"
                      "an eighth line\r\n");
    StatusFile status;
    readStatus(station.files, status);
    EXPECT_EQ(status,
              (StatusFile{"41", "5", "JA1ABC", ",L,T,B", "17", "OFF", "2026-12-20 JA1ABC hi"}));
    EXPECT_EQ(status.logNumberValue(), 41);
    EXPECT_EQ(status.userCountValue(), 5);
    EXPECT_EQ(status.sessionCountValue(), 17);
}

// Lines one and two are present but empty, so they overwrite "9" with "". The third counts
// although no line break ends it. Lines four to seven are absent, so those fields keep what they
// held before the read.
TEST(StatusFile, MissingLinesKeepTheirValuesAndEmptyCountsReadZero) {
    TestStation station;
    station.dir.write("STATUS.DAT", "\r\n\r\nJA1XYZ");
    StatusFile status{"9", "9", "old", ",X", "9", "ON", "notice"};
    readStatus(station.files, status);
    EXPECT_EQ(status, (StatusFile{"", "", "JA1XYZ", ",X", "9", "ON", "notice"}));
    EXPECT_EQ(status.logNumberValue(), 0);
    EXPECT_EQ(status.userCountValue(), 0);
}

// " 5" loses its blank, and the line break already inside the notice is not doubled by the one the
// writer adds.
TEST(StatusFile, WrittenWholeWithoutLeadingBlanksOrStrayLineBreaks) {
    TestStation station;
    StatusFile status{"42", " 5", "JA1ABC", ",L", "18", "ON", "2026-12-20 JA1ABC note\r\n"};
    writeStatus(station.files, status);
    EXPECT_EQ(station.dir.read("STATUS.DAT"),
              "42\r\n5\r\nJA1ABC\r\n,L\r\n18\r\nON\r\n2026-12-20 JA1ABC note\r\n");
    status.lastCallsign = "JA1\r\nXX";  // cannot push the later values down a line
    writeStatus(station.files, status);
    StatusFile back;
    readStatus(station.files, back);
    EXPECT_EQ(back.lastCallsign, "JA1");
    EXPECT_EQ(back.handOverFlag, "ON");
    // The search includes the line breaks on both sides, which proves that the extra text has a
    // line to itself.
    writeStatusFile(station.files.path("STATUS.DAT"), back, "STATUS.DAT", {"extra"});
    EXPECT_NE(station.dir.read("STATUS.DAT").find("\r\nextra\r\n"), std::string::npos);
    readStatus(station.files, back);
    EXPECT_EQ(back.noticeLine, "2026-12-20 JA1ABC note");
}

TEST(StatusFile, MissingFileIsAnErrorNamingIt) {
    TestStation station;
    // TestStation has already written a STATUS.DAT, so it must go before the missing case can be
    // tried.
    std::remove(station.dir.file("STATUS.DAT").c_str());
    StatusFile status;
    try {
        readStatus(station.files, status);
        FAIL() << "no error";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "STATUS.DAT");
    }
}

TEST(StationFiles, CountersOfStatusAndBoard) {
    TestStation station;
    station.dir.write("STATUS.DAT", "12\r\n3\r\n");
    // The counter is padded with blanks, and the value must still read as 7.
    station.dir.write("BBS/BOARD1/FILENO.DAT", " 7      ");
    StatusFile status;
    Counters counters = readCounters(station.files, station.board(1), status);
    EXPECT_EQ(counters.logNumber, 12);
    EXPECT_EQ(counters.userCount, 3);
    EXPECT_EQ(counters.newMessageNumber, 7);
    EXPECT_EQ(status.logNumber, "12");
    // A board without a counter yet has one made, empty, and reads 0.
    EXPECT_EQ(readBoardCounter(station.files, station.board(0)), 0);
    // Reading is enough to create the counter, because the read opens the file as a record file.
    EXPECT_TRUE(station.dir.exists("BBS/BOARD0/FILENO.DAT"));
    EXPECT_EQ(station.dir.read("BBS/BOARD0/FILENO.DAT"), "");
}

// The directory is asked for in lower case but stored in upper case, and the file name the other
// way round. The last check shows that the existing file was used and no second one was made
// beside it.
TEST(StationFiles, UpperCaseNamesFromDosAreFound) {
    TestStation station;
    station.dir.write("BBS/BOARD1/fileno.dat", " 3");
    EXPECT_EQ(readBoardCounter(station.files, "bbs\\board1\\"), 3);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD1/FILENO.DAT"));
}

TEST(StationFiles, FilesThatCannotBeOpenedNameThemselves) {
    TestStation station;
    std::remove(station.dir.file("USER.DAT").c_str());
    // A directory under the file's name makes the open fail.
    station.dir.makeDirectory("USER.DAT");
    try {
        openUserRegister(station.files);
        FAIL() << "opened";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "USER.DAT");
    }
    try {
        // TestStation makes no BOARD9, so the index cannot be created there. The error must carry
        // the DOS name that was asked for, not the path on this machine.
        openBoardIndex(station.files, "BBS\\BOARD9\\");
        FAIL() << "opened";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "BBS\\BOARD9\\INDEX.DAT");
    }
}

class UserDeletion : public ::testing::Test {
  protected:
    UserDeletion() {
        // Members are built before this body runs, so the station's files exist by now. User n
        // gets callsign JA1AAn and login count n, which makes a moved record easy to recognise.
        UserRegister users = openUserRegister(station.files);
        for (int n = 1; n <= 5; ++n) users.write(n, user("JA1AA" + std::to_string(n), n));
        station.dir.write("STATUS.DAT", "30\r\n5\r\nJA1AA1\r\n,B\r\n9\r\nOFF\r\n\r\n");
    }
    // Opens the register anew for each read, so the checks see what deleteUser left in the file.
    UserRecord record(int n) { return openUserRegister(station.files).read(n); }
    TestStation station;
    StatusFile status;
};

TEST_F(UserDeletion, DeletingUserThreeOfFiveMovesTheLaterOnesDown) {
    // Record n starts at (n - 1) * kRecordSize, so this is record five, kept to compare bytes
    // after the move.
    const std::string fifth = station.dir.read("USER.DAT").substr(4 * kRecordSize);
    // With five users the new count is 4: record 4 is copied onto 3, then 5 onto 4, and record 5
    // itself is not touched.
    ASSERT_TRUE(deleteUser(station.files, 3, status));
    EXPECT_EQ(record(1).callsign, "JA1AA1");
    EXPECT_EQ(record(2).callsign, "JA1AA2");
    EXPECT_EQ(record(3).callsign, "JA1AA4");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    EXPECT_EQ(record(5).callsign, "JA1AA5");  // the stale copy stays
    EXPECT_EQ(station.dir.read("USER.DAT").size(), 5 * kRecordSize);
    EXPECT_EQ(station.dir.read("USER.DAT").substr(3 * kRecordSize, kRecordSize), fifth);
    EXPECT_EQ(status.userCount, "4");
    StatusFile back;
    readStatus(station.files, back);
    EXPECT_EQ(back, (StatusFile{"30", "4", "JA1AA1", ",B", "9", "OFF", ""}));
    // The moved user is found at its new number, and the search stops at the new count, before the
    // stale copy.
    EXPECT_EQ(findUser(openUserRegister(station.files), 4, "JA1AA5"), 4);
    EXPECT_EQ(findUser(openUserRegister(station.files), 4, "JA1AA3"), 0);
}

TEST_F(UserDeletion, FirstAndLastUsers) {
    // This leaves four users, so number 4 is the last one in the second deletion. There the new
    // count is 3 and no record is copied.
    ASSERT_TRUE(deleteUser(station.files, 1, status));
    EXPECT_EQ(record(1).callsign, "JA1AA2");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    ASSERT_TRUE(deleteUser(station.files, 4, status));  // the last: only the count drops
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    EXPECT_EQ(status.userCount, "3");
}

// The move is bounded by the five records in the file, not by the count. Record 5 is overwritten
// with the zero record read from position 6, and nothing is written past position 5.
TEST_F(UserDeletion, CountLargerThanTheRegisterDoesNotGrowTheFile) {
    station.dir.write("STATUS.DAT", "30\r\n99999999\r\n");
    ASSERT_TRUE(deleteUser(station.files, 2, status));
    EXPECT_EQ(record(2).callsign, "JA1AA3");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    EXPECT_EQ(record(5), UserRecord::decode(zeroRecord()));  // what followed it: nothing
    EXPECT_EQ(station.dir.read("USER.DAT").size(), 5 * kRecordSize);
    EXPECT_EQ(status.userCount, "99999998");
}

// With five users, 0 and -1 lie below the range and 6 just above it. The count reads "5"
// afterwards because the status is loaded before the number is checked.
TEST_F(UserDeletion, NumbersOutsideTheRegisterChangeNothing) {
    const std::string before = station.dir.read("USER.DAT");
    for (int n : {0, -1, 6}) EXPECT_FALSE(deleteUser(station.files, n, status)) << n;
    EXPECT_EQ(station.dir.read("USER.DAT"), before);
    EXPECT_EQ(status.userCount, "5");
}

// "JA1AB" is the beginning of both its neighbours, so a match on the leading bytes alone would
// give record 1. With or without the padding blank it must give 2.
TEST(UserRegister, FindsByAllSixBytesOfTheCallsign) {
    TestStation station;
    UserRegister users = openUserRegister(station.files);
    users.write(1, user("JA1ABC", 1));
    users.write(2, user("JA1AB", 1));
    users.write(3, user("JA1ABD", 1));
    EXPECT_EQ(findUser(users, 3, "JA1AB "), 2);
    EXPECT_EQ(findUser(users, 3, "JA1AB"), 2);
    EXPECT_EQ(findUser(users, 3, "JA1ABD"), 3);
    EXPECT_EQ(findUser(users, 2, "JA1ABD"), 0);  // beyond userCount
    EXPECT_EQ(findUser(users, 9, ""), 0);        // records beyond the end match nothing
    // A count far beyond the three records must still end in "not found".
    EXPECT_EQ(findUser(users, 32767 * 1000, "JA1QQQ"), 0);
}

}  // namespace
}  // namespace station
