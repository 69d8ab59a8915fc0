// The version converter run as the operator runs it, in a directory with the
// old release's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kConvrun = STATION_BIN_DIR "/convrun";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::string bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One 128-byte record: short fields are padded with blanks, and anything longer would be cut.
std::string oldRecord(std::string fields) {
    fields.resize(128, ' ');
    return fields;
}

struct Ran {
    // Empty when the program did not start or waitExit() gave no status, so a comparison with 0 or
    // 1 then fails.
    std::optional<int> status;
    std::string output;
};

// Runs convrun with all its answers written up front, and reads the output file only after the
// wait.
Ran convert(const std::filesystem::path& directory, std::string_view typed,
            const std::vector<std::string>& args = {}) {
    Process process;
    Process::Options options;
    options.workingDirectory = directory;
    options.outputFile = directory.parent_path() / "convrun.out";
    Ran ran;
    if (!process.start(kConvrun, args, options)) return ran;
    process.writeInput(typed);
    ran.status = process.waitExit(20s);
    ran.output = fileText(options.outputFile);
    return ran;
}

TEST(ConvrunProgram, ConvertsTheOldCountersIntoStatusDat) {
    TempDir temp;
    const auto dir = temp.path() / "station";
    std::filesystem::create_directory(dir);
    writeFile(dir / "COUNTER.DAT", oldRecord("        1234  56") + oldRecord("9999"));
    writeFile(dir / "LOGIN.DAT", oldRecord("JR1XYZ,S,R,B,L 1001"));
    const Ran ran = convert(dir, "\r\r");
    EXPECT_EQ(ran.status, 0) << ran.output;
    // LOGIN.DAT's text is divided at its first comma, which stays with the commands, and at the
    // blank before 1001. OFF and two empty lines follow, making eight lines.
    EXPECT_EQ(fileText(dir / "STATUS.DAT"),
              "1234\r\n56\r\nJR1XYZ\r\n,S,R,B,L\r\n1001\r\nOFF\r\n\r\n\r\n");
    EXPECT_THAT(ran.output, HasSubstr("convrun: STATUS.DAT written"));
}

TEST(ConvrunProgram, FailsWithoutTheOldFilesAndWritesNothing) {
    TempDir temp;
    const auto dir = temp.path() / "station";
    std::filesystem::create_directory(dir);
    writeFile(dir / "LOGIN.DAT", oldRecord("JR1XYZ,S,R,B,L 1001"));
    // LOGIN.DAT is there, so the missing COUNTER.DAT alone must bring status 1 and leave no
    // STATUS.DAT, not even an empty one.
    const Ran ran = convert(dir, "Y\r");
    EXPECT_EQ(ran.status, 1);
    EXPECT_THAT(ran.output, HasSubstr("COUNTER.DAT cannot be read; STATUS.DAT not written"));
    EXPECT_FALSE(std::filesystem::exists(dir / "STATUS.DAT"));
}

// An empty COUNTER.DAT reads as blanks: converted, with the two counts
// that hold no number named on standard error.
TEST(ConvrunProgram, AnEmptyCounterFileIsConvertedWithAWarning) {
    TempDir temp;
    const auto dir = temp.path() / "station";
    std::filesystem::create_directory(dir);
    writeFile(dir / "COUNTER.DAT", "");
    writeFile(dir / "LOGIN.DAT", oldRecord("JR1XYZ,S,R,B,L 1001"));
    const Ran ran = convert(dir, "Y\r\r");
    EXPECT_EQ(ran.status, 0) << ran.output;
    // The two counts become empty lines rather than zeros, while the fields from LOGIN.DAT come
    // out as they do with a filled counter file.
    EXPECT_EQ(fileText(dir / "STATUS.DAT"),
              "\r\n\r\nJR1XYZ\r\n,S,R,B,L\r\n1001\r\nOFF\r\n\r\n\r\n");
    EXPECT_THAT(ran.output, HasSubstr("convrun: warning: not a number: logNumber (COUNTER.DAT) "
                                      "\"    \", userCount (COUNTER.DAT) \"    \";"));
    EXPECT_THAT(ran.output, HasSubstr("convrun: STATUS.DAT written"));
}

TEST(ConvrunProgram, HelpAndVersionAnswerWithoutStarting) {
    TempDir temp;
    // The directory holds none of the old files and nothing is typed, so status 0 shows that these
    // options need neither.
    Ran help = convert(temp.path(), "", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("Usage: convrun"));
    Ran version = convert(temp.path(), "", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.output, HasSubstr("convrun 3.40"));
}

}  // namespace
}  // namespace testing_support
