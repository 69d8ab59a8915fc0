#include "common/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/scratch_directory.h"

namespace station {
namespace {

class DosPathsTest : public ::testing::Test {
  protected:
    DosPathsTest() : paths(dir.path()) {
        dir.write("USER.DAT", "");
        dir.write("BBS/BOARD0/INDEX.DAT", "");
        dir.write("text/help.txt", "");
        dir.write("b-drive/MAIL/FILENO.DAT", "");
        paths.setDrive('b', dir.file("b-drive"));
    }
    ScratchDirectory dir;
    DosPaths paths;
};

TEST_F(DosPathsTest, MapsNamesAsTheStationWritesThem) {
    struct Case {
        const char* dos;
        std::string expected;
    } cases[] = {
        {"USER.DAT", dir.file("USER.DAT")},
        {"user.dat", dir.file("USER.DAT")},  // exact name missing: any case
        {"BBS\\BOARD0\\INDEX.DAT", dir.file("BBS/BOARD0/INDEX.DAT")},
        {"bbs\\board0\\index.dat", dir.file("BBS/BOARD0/INDEX.DAT")},
        {"TEXT\\HELP.TXT", dir.file("text/help.txt")},    // lower-case files too
        {"\\TEXT\\HELP.TXT", dir.file("text/help.txt")},  // root of the station's drive
        {"B:\\MAIL\\FILENO.DAT", dir.file("b-drive/MAIL/FILENO.DAT")},
        {"b:mail\\fileno.dat", dir.file("b-drive/MAIL/FILENO.DAT")},
        {"C:\\USER.DAT", dir.file("USER.DAT")},          // drive without a setting
        {"BBS\\BOARD0\\", dir.file("BBS/BOARD0/")},      // a directory prefix
        {"BBS\\BOARD0\\12", dir.file("BBS/BOARD0/12")},  // a file still to be made
        {"bbs\\NEW\\INDEX.DAT", dir.file("BBS/NEW/INDEX.DAT")},
        {"BBS\\\\BOARD0\\INDEX.DAT", dir.file("BBS/BOARD0/INDEX.DAT")},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.map(c.dos), c.expected) << c.dos;
}

// One rule for every program: a drive with a directory of its own stands
// for it, any other drive for the working directory.
TEST_F(DosPathsTest, EveryDriveStandsForADirectory) {
    EXPECT_EQ(paths.driveDirectory('B'), dir.file("b-drive"));
    EXPECT_EQ(paths.driveDirectory('b'), dir.file("b-drive"));
    EXPECT_EQ(paths.driveDirectory('A'), paths.workingDirectory());
    EXPECT_EQ(paths.driveDirectory('D'), paths.workingDirectory());
    for (char letter : {'A', 'B', 'C', 'D'}) EXPECT_TRUE(DosPaths::isDriveLetter(letter)) << letter;
    for (char letter : {'a', 'E', '@', '1', ' '})
        EXPECT_FALSE(DosPaths::isDriveLetter(letter)) << letter;
}

TEST_F(DosPathsTest, LinuxPathsStayAsTheyAre) {
    EXPECT_EQ(paths.map(dir.file("text/help.txt")), dir.file("text/help.txt"));
    EXPECT_EQ(paths.map("/nonexistent/X"), "/nonexistent/X");
}

TEST_F(DosPathsTest, ExactNameWinsOverOtherCases) {
    dir.write("text/HELP.TXT", "");
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/HELP.TXT"));
    EXPECT_EQ(paths.map("TEXT\\help.txt"), dir.file("text/help.txt"));
    EXPECT_EQ(paths.map("TEXT\\Help.Txt"), dir.file("text/HELP.TXT"));  // first in byte order
}

TEST_F(DosPathsTest, AFileThatComesLaterIsFoundInAKnownDirectory) {
    EXPECT_EQ(paths.map("TEXT\\NEWS.TXT"), dir.file("text/NEWS.TXT"));
    dir.write("text/news.txt", "");
    const DosPaths copy = paths;  // as StationFiles holds one
    EXPECT_EQ(copy.map("TEXT\\NEWS.TXT"), dir.file("text/news.txt"));
    // A directory not there at first is looked for again.
    EXPECT_EQ(paths.map("NEWDIR\\X"), dir.file("NEWDIR/X"));
    dir.write("newdir/x", "");
    EXPECT_EQ(paths.map("NEWDIR\\X"), dir.file("newdir/x"));
}

// Sets the directory's mtime `seconds` back, as a directory left alone that long.
void ageDirectory(const std::string& path, int seconds) {
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(DosPathsTest, ADirectoryIsReadOnceWhileItStaysAsItWas) {
    for (int n = 0; n < 50; ++n) dir.write("text/" + std::to_string(n), "");
    ageDirectory(dir.file("text"), 10);
    ageDirectory(dir.path(), 10);
    EXPECT_EQ(paths.map("TEXT\\1"), dir.file("text/1"));  // finds "text", once
    const long before = paths.directoryReads();
    // Names with no letters have no other spelling: no reading at all.
    EXPECT_EQ(paths.map("TEXT\\60"), dir.file("text/60"));
    EXPECT_EQ(paths.directoryReads(), before);
    // Missing names and other spellings: the directory is read once.
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/help.txt"));
    EXPECT_EQ(paths.map("TEXT\\NEWS.TXT"), dir.file("text/NEWS.TXT"));
    EXPECT_EQ(paths.map("TEXT\\1.NEW"), dir.file("text/1.NEW"));
    EXPECT_EQ(paths.directoryReads(), before + 1);
    // A change to it, by anyone, is seen at the next look-up.
    dir.write("text/news.txt", "");
    EXPECT_EQ(paths.map("TEXT\\NEWS.TXT"), dir.file("text/news.txt"));
    std::filesystem::remove(dir.file("text/help.txt"));
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/HELP.TXT"));
    // Changed within the last second, it is read at every look-up until it is older.
    const long recent = paths.directoryReads();
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/HELP.TXT"));
    EXPECT_EQ(paths.directoryReads(), recent + 1);
}

// Whether a listing has settled is the platform's file clock's to say, not
// the system's: a directory ten seconds old is young to a clock that says so.
TEST(DosPaths, AListingSettlesByTheClockItIsGiven) {
    ScratchDirectory dir;
    dir.write("text/help.txt", "");
    ageDirectory(dir.file("text"), 10);
    ageDirectory(dir.path(), 10);
    struct stat info;
    ASSERT_EQ(::stat(dir.file("text").c_str(), &info), 0);
    std::int64_t now = info.st_mtim.tv_sec;  // the second it changed
    DosPaths paths(dir.path(), [&now] { return now; });
    paths.map("TEXT\\HELP.TXT");
    long reads = paths.directoryReads();
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/help.txt"));
    EXPECT_EQ(paths.directoryReads(), reads + 1) << "young by its clock: read again";
    now += 2;
    paths.map("TEXT\\HELP.TXT");
    reads = paths.directoryReads();
    EXPECT_EQ(paths.map("TEXT\\HELP.TXT"), dir.file("text/help.txt"));
    EXPECT_EQ(paths.directoryReads(), reads) << "settled by its clock: kept";
}

TEST(DosPaths, DefaultIsTheCurrentDirectory) {
    DosPaths paths;
    EXPECT_EQ(paths.workingDirectory(), ".");
    EXPECT_EQ(paths.map("NO_SUCH.DAT"), "./NO_SUCH.DAT");
}

}  // namespace
}  // namespace station
