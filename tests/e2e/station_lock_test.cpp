// One station program per station directory: a second hostrun or keeprun
// is refused at once, also while the station is handed over between them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Every file of the station directory with its contents.
std::map<std::string, std::string> stationFiles(const StationRun& run) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(run.directory()))
        if (entry.is_regular_file()) {
            const fs::path relative = fs::relative(entry.path(), run.directory());
            files[relative.string()] = run.readFile(relative).value_or("(unreadable)");
        }
    return files;
}

// `program` started in the station directory while the station runs there:
// refused within a moment, naming the directory and `holder`, and nothing
// in the directory changed.
void expectRefused(StationRun& run, const std::string& program, pid_t holder) {
    SCOPED_TRACE(program);
    const auto before = stationFiles(run);
    TempDir temp;
    Process second;
    ASSERT_TRUE(
        second.start(STATION_BIN_DIR "/" + program, {"-S"},
                     {.workingDirectory = run.directory(), .outputFile = temp.path() / "out"}));
    EXPECT_EQ(second.waitExit(5s), 1);
    std::ifstream in(temp.path() / "out", std::ios::binary);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(output, HasSubstr(program + ": ")) << output;
    EXPECT_THAT(output, HasSubstr("the station in " + run.directory().string() +
                                  " is already running (pid " + std::to_string(holder) + ")"))
        << output;
    EXPECT_EQ(stationFiles(run), before);
}

// F5 as a terminal without function keys types it.
constexpr std::string_view kHandOverKeys =
    "\x1b"
    "5";

// Whether process `pid` comes to run `program` (after an exec) in time.
bool becomes(pid_t pid, const std::string& program, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::read_symlink(exe, error).filename() == program) return true;
        ::usleep(20'000);  // the kernel offers no event for an exec; look gently
    }
    return false;
}

TEST(StationLock, ASecondProgramIsRefusedAtOnceAndChangesNothing) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    expectRefused(run, "hostrun", run.program().pid());
    expectRefused(run, "keeprun", run.program().pid());
}

// F5 starts keeprun in hostrun's place and its task 0 starts hostrun again:
// the station stays locked all the way.
TEST(StationLock, TheHandOverAndBackKeepTheStationLocked) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    run.sendKeys(kHandOverKeys);
    // Keys typed before the exec would be read by hostrun and lost with it.
    ASSERT_TRUE(becomes(run.program().pid(), "keeprun", 10s));
    // Task 7 writes a list: keeprun is running.
    run.sendKeys("7\rlock.lst\r1\r");
    ASSERT_TRUE(run.waitForFile("LOCK.TXT", 10s, station::sjis("番ボードリスト")))
        << run.programOutput();
    expectRefused(run, "hostrun", run.program().pid());
    run.sendKeys("\r0\r");
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4)) << run.programOutput();
    expectRefused(run, "keeprun", run.program().pid());
}

}  // namespace
}  // namespace testing_support
