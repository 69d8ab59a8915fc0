// keeprun started by hand in a station directory, as a sysop does who has
// not come through hostrun's F5: refused with a line saying how, and with -S
// run headless from a script, whose answers are the terminal's characters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/e2e_harness.h"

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

}  // namespace
}  // namespace testing_support
