/*
 * Exercises the status file, the board counters, user deletion and the callsign search against
 * real files in a fresh station directory. Most tests write raw bytes into that directory, call
 * one operation, then check both the values handed back and what is left on disk. STATUS.DAT and
 * USER.DAT are usually set up together, because reading the status compares its user count with
 * the length of the register. A status expectation therefore holds only if the register is long
 * enough for the count written beside it.
 */
#include "common/station_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/errors.h"
#include "common/file_stamp.h"
#include "common/test_station.h"

namespace station {
namespace {

// Sets just the two fields these tests tell records apart by; the rest keep the defaults of
// UserRecord.
UserRecord user(const std::string& callsign, long loginCount) {
    UserRecord r;
    r.callsign = callsign;
    r.loginCount = loginCount;
    return r;
}

TEST(StatusFile, ReadsSevenTrimmedLines) {
    TestStation station;
    // Only the length matters here: with fewer than five records readStatus would lower the count
    // of 5 and the comparison below would fail.
    station.dir.write("USER.DAT", std::string(5 * kRecordSize, ' '));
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

TEST(StatusFile, MissingLinesKeepTheirValuesAndEmptyCountsReadZero) {
    TestStation station;
    // Lines one and two are present but empty, so they replace the "9"s; lines four to seven are
    // absent, so the values set below survive. The third line also shows that a last line without
    // a line break is read.
    station.dir.write("STATUS.DAT", "\r\n\r\nJA1XYZ");
    StatusFile status{"9", "9", "old", ",X", "9", "ON", "notice"};
    readStatus(station.files, status);
    // The user count stays "" because the register holds no records; with records present
    // readStatus would have filled in their number.
    EXPECT_EQ(status, (StatusFile{"", "", "JA1XYZ", ",X", "9", "ON", "notice"}));
    EXPECT_EQ(status.logNumberValue(), 0);
    EXPECT_EQ(status.userCountValue(), 0);
}

// The user count every program reads: held to the records USER.DAT has,
// a short last one included.
TEST(StatusFile, TheUserCountIsHeldToTheRegister) {
    struct Case {
        const char* count;
        std::size_t registerBytes;
        const char* read;
        const char* told;
    } cases[] = {
        {"3", 5 * kRecordSize, "3", ""},
        {"5", 5 * kRecordSize, "5", ""},
        {"6", 5 * kRecordSize, "5", "STATUS.DAT: userCount 6 > 5 records in USER.DAT; 5 used"},
        {"99999999999", 2 * kRecordSize + 60, "3",
         "STATUS.DAT: userCount 99999999999 > 3 records in USER.DAT; 3 used"},
        {"4", 0, "0", "STATUS.DAT: userCount 4 > 0 records in USER.DAT; 0 used"},
        {"", 2 * kRecordSize + 1, "3", ""},
        {"abc", 2 * kRecordSize, "2", ""},
        {"  ", 0, "", ""},
    };
    // The record count is rounded up: two full records plus 60 bytes, or plus a single byte, count
    // as 3. A count that is no number is replaced without a message, while one that is too high is
    // lowered and reported. The blank count over an empty register stays empty, as there is no
    // number to put in its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.count + "\", " + std::to_string(c.registerBytes));
        TestStation station;
        station.dir.write("USER.DAT", std::string(c.registerBytes, ' '));
        station.dir.write("STATUS.DAT", std::string("1\r\n") + c.count + "\r\n");
        StatusFile status;
        EXPECT_EQ(readStatus(station.files, status), c.told);
        EXPECT_EQ(status.userCount, c.read);
        EXPECT_EQ(station.dir.read("STATUS.DAT"), std::string("1\r\n") + c.count + "\r\n")
            << "reading changes no file";
    }
}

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
    // The value was cut at its line break, and the flag, three lines further down, is still in its
    // place.
    EXPECT_EQ(back.lastCallsign, "JA1");
    EXPECT_EQ(back.handOverFlag, "ON");
    // Extra lines go after the seven values, so the notice is still found on line seven when the
    // file is read back.
    writeStatusFile(station.files.path("STATUS.DAT"), back, "STATUS.DAT", {"extra"});
    EXPECT_NE(station.dir.read("STATUS.DAT").find("\r\nextra\r\n"), std::string::npos);
    readStatus(station.files, back);
    EXPECT_EQ(back.noticeLine, "2026-12-20 JA1ABC note");
}

TEST(StatusFile, MissingFileIsAnErrorNamingIt) {
    TestStation station;
    // Removed explicitly, so the test does not depend on which files a new TestStation starts
    // with.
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
    station.dir.write("USER.DAT", std::string(3 * kRecordSize, ' '));
    station.dir.write("BBS/BOARD1/FILENO.DAT", " 7      ");
    StatusFile status;
    // The counters come back as numbers, and the same call leaves the text values in `status`,
    // which is checked last.
    Counters counters = readCounters(station.files, station.board(1), status);
    EXPECT_EQ(counters.logNumber, 12);
    EXPECT_EQ(counters.userCount, 3);
    EXPECT_EQ(counters.newMessageNumber, 7);
    EXPECT_EQ(status.logNumber, "12");
    // A board without a counter yet has one made, empty, and reads 0.
    EXPECT_EQ(readBoardCounter(station.files, station.board(0)), 0);
    EXPECT_TRUE(station.dir.exists("BBS/BOARD0/FILENO.DAT"));
    EXPECT_EQ(station.dir.read("BBS/BOARD0/FILENO.DAT"), "");
}

// A counter read while FILENO.DAT is young is read again the next time;
// once the file system's clock says it is old enough, its copy is kept while
// the stamp stays, and kept by the program whose copy it is alone.
TEST(KeptFiles, ACounterIsKeptOnceSettledAndOnlyByItsOwnProgram) {
    TestStation station;
    const std::string counter = "BBS/BOARD1/FILENO.DAT";
    station.dir.write(counter, " 7      ");
    const FileStamp written = stampOf(station.dir.file(counter));
    // `fileNow` is the time the kept files take as the file system's clock, so the test decides
    // the file's age without waiting.
    station.fileNow = written.seconds;  // written this second
    EXPECT_EQ(readBoardCounter(station.files, station.board(1)), 7);
    EXPECT_TRUE(station.kept.counters.empty()) << "too young to be kept";
    station.fileNow = written.seconds + 2;
    EXPECT_EQ(readBoardCounter(station.files, station.board(1)), 7);
    EXPECT_EQ(station.kept.counters.size(), 1u);

    // Another number of the same size, the file's times put back: only a
    // kept copy still gives the old number.
    station.dir.write(counter, " 8      ");
    // The first entry is the access time, the second the modification time; both go back to the
    // first write.
    const timespec times[2] = {{written.seconds, written.nanoseconds},
                               {written.seconds, written.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, station.dir.file(counter).c_str(), times, 0), 0);
    // Asserted, because with a different stamp the next read would go to the file and give 8,
    // proving nothing about the kept copy.
    ASSERT_EQ(stampOf(station.dir.file(counter)), written);
    EXPECT_EQ(readBoardCounter(station.files, station.board(1)), 7) << "the kept copy";
    // Has its own empty set of counters but shares the clock. It must outlive `otherProgram`,
    // which holds only a pointer to it.
    KeptFiles other([&station] { return station.fileNow; });
    const StationFiles otherProgram(
        station.files.config(), station.files.paths(), [] { return StationTime{}; }, other);
    EXPECT_EQ(readBoardCounter(otherProgram, station.board(1)), 8)
        << "another program's look is its own";
}

TEST(StationFiles, UpperCaseNamesFromDosAreFound) {
    TestStation station;
    // The case differs both ways: the file name is lower case on disk and upper case in the
    // program, the directory the reverse.
    station.dir.write("BBS/BOARD1/fileno.dat", " 3");
    EXPECT_EQ(readBoardCounter(station.files, "bbs\\board1\\"), 3);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD1/FILENO.DAT"));
}

TEST(StationFiles, FilesThatCannotBeOpenedNameThemselves) {
    TestStation station;
    std::remove(station.dir.file("USER.DAT").c_str());
    // A directory under the file's name makes the open fail even for a user whom file permissions
    // would not stop.
    station.dir.makeDirectory("USER.DAT");
    try {
        openUserRegister(station.files);
        FAIL() << "opened";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "USER.DAT");
    }
    try {
        // A missing index would be created, but its missing directory is not, so the open fails.
        // The error carries the DOS name, not the path on this machine.
        openBoardIndex(station.files, "BBS\\BOARD9\\");
        FAIL() << "opened";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "BBS\\BOARD9\\INDEX.DAT");
    }
}

// Starts each test with five users, JA1AA1 to JA1AA5, and a status count that matches them.
class UserDeletion : public ::testing::Test {
  protected:
    UserDeletion() {
        UserRegister users = openUserRegister(station.files);
        for (int n = 1; n <= 5; ++n) users.write(n, user("JA1AA" + std::to_string(n), n));
        station.dir.write("STATUS.DAT", "30\r\n5\r\nJA1AA1\r\n,B\r\n9\r\nOFF\r\n\r\n");
    }
    // Opens the register anew for each look, so a test sees what deleteUser left in the file.
    UserRecord record(int n) { return openUserRegister(station.files).read(n); }
    TestStation station;
    StatusFile status;
};

TEST_F(UserDeletion, DeletingUserThreeOfFiveMovesTheLaterOnesDown) {
    const std::string fifth = station.dir.read("USER.DAT").substr(4 * kRecordSize);
    // The new count is 4, so record 4 is copied to 3 and then 5 to 4. Going upwards matters: each
    // record is read before it is overwritten.
    ASSERT_TRUE(deleteUser(station.files, 3, status));
    EXPECT_EQ(record(1).callsign, "JA1AA1");
    EXPECT_EQ(record(2).callsign, "JA1AA2");
    EXPECT_EQ(record(3).callsign, "JA1AA4");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    EXPECT_EQ(record(5).callsign, "JA1AA5");  // the stale copy stays
    EXPECT_EQ(station.dir.read("USER.DAT").size(), 5 * kRecordSize);
    // Offset 3 * kRecordSize is record 4, compared as bytes to show that the move did not reformat
    // the record.
    EXPECT_EQ(station.dir.read("USER.DAT").substr(3 * kRecordSize, kRecordSize), fifth);
    EXPECT_EQ(status.userCount, "4");
    StatusFile back;
    readStatus(station.files, back);
    EXPECT_EQ(back, (StatusFile{"30", "4", "JA1AA1", ",B", "9", "OFF", ""}));
    // Searching within the new count finds the moved record at 4, not the stale copy at 5.
    EXPECT_EQ(findUser(openUserRegister(station.files), 4, "JA1AA5"), 4);
    EXPECT_EQ(findUser(openUserRegister(station.files), 4, "JA1AA3"), 0);
}

TEST_F(UserDeletion, FirstAndLastUsers) {
    ASSERT_TRUE(deleteUser(station.files, 1, status));
    EXPECT_EQ(record(1).callsign, "JA1AA2");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    // The count is 4 by now, so the new count is 3 and the copy loop, starting at 4, never runs.
    ASSERT_TRUE(deleteUser(station.files, 4, status));  // the last: only the count drops
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    EXPECT_EQ(status.userCount, "3");
}

TEST_F(UserDeletion, CountLargerThanTheRegisterDoesNotGrowTheFile) {
    // readStatus lowers this count to 5 before deleteUser uses it, so records 3 to 5 move down and
    // nothing is written past record 5.
    station.dir.write("STATUS.DAT", "30\r\n99999999\r\n");
    ASSERT_TRUE(deleteUser(station.files, 2, status));
    EXPECT_EQ(record(2).callsign, "JA1AA3");
    EXPECT_EQ(record(4).callsign, "JA1AA5");
    // The count held to the five records: the last stays as a stale copy,
    // as at any deletion.
    EXPECT_EQ(record(5).callsign, "JA1AA5");
    EXPECT_EQ(station.dir.read("USER.DAT").size(), 5 * kRecordSize);
    EXPECT_EQ(status.userCount, "4") << "the count held to the register, then one less";
}

TEST_F(UserDeletion, NumbersOutsideTheRegisterChangeNothing) {
    const std::string before = station.dir.read("USER.DAT");
    // 6 is the first number past the count. The status is read before the number is checked, which
    // is why the count below is "5" even though every call was refused.
    for (int n : {0, -1, 6}) EXPECT_FALSE(deleteUser(station.files, n, status)) << n;
    EXPECT_EQ(station.dir.read("USER.DAT"), before);
    EXPECT_EQ(status.userCount, "5");
}

TEST(UserRegister, FindsByAllSixBytesOfTheCallsign) {
    TestStation station;
    UserRegister users = openUserRegister(station.files);
    users.write(1, user("JA1ABC", 1));
    users.write(2, user("JA1AB", 1));
    users.write(3, user("JA1ABD", 1));
    EXPECT_EQ(findUser(users, 3, "JA1AB "), 2);
    // Record 1 begins with the same five letters but must not match: a shorter callsign is
    // compared as if filled up with blanks.
    EXPECT_EQ(findUser(users, 3, "JA1AB"), 2);
    EXPECT_EQ(findUser(users, 3, "JA1ABD"), 3);
    EXPECT_EQ(findUser(users, 2, "JA1ABD"), 0);  // beyond userCount
    EXPECT_EQ(findUser(users, 9, ""), 0);        // records beyond the end match nothing
    // A count of 32,767,000 over three records still has to end in "not found".
    EXPECT_EQ(findUser(users, 32767 * 1000, "JA1QQQ"), 0);
}

}  // namespace
}  // namespace station
