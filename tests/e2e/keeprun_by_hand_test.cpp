// keeprun started by hand in a station directory, as a sysop does who has
// not come through hostrun's F5: refused with a line saying how, and with -S
// run headless from a script, whose answers are the terminal's characters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/e2e_harness.h"
#include "tests/support/small_disk.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct KeeprunByHand : ::testing::Test {
    void SetUp() override {
        fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    }
    // keeprun with `args` and `typed` on standard input (then its end);
    // its status, standard output and standard error together in `output`.
    std::optional<int> run(const std::vector<std::string>& args, const std::string& typed) {
        Process keeprun;
        EXPECT_TRUE(
            keeprun.start(STATION_BIN_DIR "/keeprun", args,
                          {.workingDirectory = station, .outputFile = temp.path() / "out"}));
        keeprun.writeInput(typed);
        keeprun.closeInput();
        const std::optional<int> status = keeprun.waitExit(20s);
        output = readAll(temp.path() / "out");
        return status;
    }
    TempDir temp;
    fs::path station = temp.path() / "station";
    std::string output;
};

TEST_F(KeeprunByHand, WithoutTheHandOverItSaysHowItIsStarted) {
    EXPECT_EQ(run({}, ""), 1);
    EXPECT_THAT(output, HasSubstr("始めに ﾞGREETRUN.EXEﾞ か ﾞHOSTRUN.EXEﾞ を起動して下さい！"));
    EXPECT_THAT(output, HasSubstr("keeprun: the maintenance program is started by hostrun's F5"));
    EXPECT_THAT(output, HasSubstr("'keeprun -S'"));
}

// Task 7's list file named in kanji (UTF-8 typed, as a terminal sends it):
// the name is the kanji in Shift-JIS, the station's own encoding.
TEST_F(KeeprunByHand, AHeadlessAnswerInKanjiIsTheTerminalsCharacters) {
    EXPECT_EQ(run({"-S"}, "7\n前\n1\n\n"), 0) << output;
    const fs::path list = station / "\x91O.TXT";  // 前 in Shift-JIS
    ASSERT_TRUE(fs::exists(list)) << output;
    EXPECT_FALSE(fs::exists(station / "O.TXT"));
    EXPECT_THAT(readAll(list),
                HasSubstr("\x94\xd4\x83{\x81[\x83h\x83\x8a\x83X\x83g"));  // 番ボードリスト
}

// Headless on a full disk, each writing task names the file that could not
// be written on standard error and ends the run with status 1; what was
// there is as it was, and no record is left without its body.
TEST_F(KeeprunByHand, AFullDiskIsNamedOnStandardErrorAndEndsTheRunWithOne) {
    fs::create_directories(temp.path() / "floppy");
    std::ofstream(temp.path() / "floppy" / "NEWS.TXT") << "news line\r\n";
    std::ofstream(station / "PLATFORM.INI")
        << "display = headless\npacing = 0\ndrive.A = " << (temp.path() / "floppy").string()
        << "\n";
    {
        std::ofstream log(station / "LOG.DAT", std::ios::binary);
        for (int n = 30; n >= 1; --n) log << "session " << n << "\r\n";
    }
    SmallDisk disk(station.string(), 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path board = station / "BBS" / "BD1";
    const std::string index = readAll(board / "INDEX.DAT");
    const std::string counter = readAll(board / "FILENO.DAT");
    const std::string log = readAll(station / "LOG.DAT");
    disk.fill();
    struct Task {
        const char* keys;
        const char* file;  // the file named
    } tasks[] = {
        {"9\nY\nA\nNEWS.TXT\n1\n\n\nNews\nY\nN\n", "keeprun: BBS/BD1/9: cannot be written"},
        {"3\nY\n1\n", "keeprun: BBS/BD1/INDEXCH.DAT: cannot be written"},
        {"4\nY\n", "keeprun: LOG.DAT: cannot be written"},
    };
    for (const Task& task : tasks) {
        SCOPED_TRACE(task.keys);
        EXPECT_EQ(run({"-S"}, task.keys), 1) << output;
        // The run's own last line (the output file gathers every run's).
        const std::string last = output.substr(output.rfind('\n', output.size() - 2) + 1);
        EXPECT_THAT(last, HasSubstr(task.file));
        EXPECT_THAT(last, HasSubstr("(No space left on device)"));
        EXPECT_EQ(readAll(board / "INDEX.DAT"), index);
        EXPECT_EQ(readAll(board / "FILENO.DAT"), counter);
        EXPECT_FALSE(fs::exists(board / "9"));
        EXPECT_EQ(readAll(station / "LOG.DAT"), log);
    }
}

}  // namespace
}  // namespace testing_support
