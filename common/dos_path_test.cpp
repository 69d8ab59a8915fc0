#include "common/dos_path.h"

#include <gtest/gtest.h>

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

TEST(DosPaths, DefaultIsTheCurrentDirectory) {
    DosPaths paths;
    EXPECT_EQ(paths.workingDirectory(), ".");
    EXPECT_EQ(paths.map("NO_SUCH.DAT"), "./NO_SUCH.DAT");
}

}  // namespace
}  // namespace station
