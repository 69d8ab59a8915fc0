// The end-to-end harness itself: station directory, PLATFORM.INI, processes
// and their clean-up, and calling in through tncsim.
#include "tests/support/e2e_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>

#include "tests/support/terminal_playback.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kFixture = STATION_SOURCE_DIR "/tests/e2e/fixtures/harness";

TEST(E2eHarness, StationDirectoryIsACopyWithThePlatformSettingsOfTheRun) {
    // Declared outside the block so that the path outlives run, whose end must remove the
    // directory.
    std::filesystem::path directory;
    {
        StationRun run(kFixture);
        run.setting("com1.carrier", "reports");
        ASSERT_TRUE(run.prepare());
        directory = run.directory();
        const std::string ini = run.readFile("PLATFORM.INI").value_or("");
        EXPECT_THAT(
            ini,
            HasSubstr("com1 = rfc2217://127.0.0.1:" + std::to_string(run.tnc().hostPort()) + "\n"));
        EXPECT_THAT(ini, HasSubstr("display = headless\n"));
        EXPECT_THAT(ini, HasSubstr("pacing = 0\n"));
        EXPECT_THAT(ini, HasSubstr("com1.carrier = reports\n"));  // matched in any case
        EXPECT_THAT(ini, HasSubstr("# a fixture station for the harness tests\n"));
        EXPECT_THAT(ini, HasSubstr("shell = /bin/sh\n"));
        // The fixture's com1 line must be replaced, not left standing beside the new one.
        EXPECT_THAT(ini, Not(HasSubstr("ttyUSB0")));
        EXPECT_THAT(ini, Not(HasSubstr("= line")));
        EXPECT_EQ(run.readFile("BBS/NOTE.TXT"), "board one\r\n");
        EXPECT_EQ(run.readFile("MISSING.DAT"), std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(directory));
    // The fixture is left as it was.
    std::ifstream fixtureIni(kFixture / "PLATFORM.INI");
    const std::string original((std::istreambuf_iterator<char>(fixtureIni)), {});
    EXPECT_THAT(original, HasSubstr("com1 = /dev/ttyUSB0"));
}

TEST(E2eHarness, ProgramRunsInTheStationDirectoryAndTakesKeys) {
    StationRun run(kFixture);
    // The shell blocks in read until the newline sent below arrives, so GOT.TXT shows what
    // sendKeys() delivered.
    ASSERT_TRUE(run.start("/bin/sh", {"-c", "read key; echo \"key:$key\" > GOT.TXT; pwd; exit 3"}));
    run.sendKeys("F1\n");
    EXPECT_EQ(run.program().waitExit(5000ms), 3);
    EXPECT_EQ(run.readFile("GOT.TXT"), "key:F1\n");
    EXPECT_THAT(run.programOutput(), HasSubstr(run.directory().string()));
    EXPECT_EQ(run.stop(), 3);
}

TEST(E2eHarness, StopLeavesNothingOfTheProgramsGroup) {
    StationRun run;
    // A child that ignores SIGTERM: only the harness's SIGKILL of the whole
    // group ends it.
    ASSERT_TRUE(
        run.start("/bin/sh", {"-c", "(trap '' TERM; exec sleep 1000) & echo > READY; wait"}));
    // READY is written after the background child is launched, so that child exists when stop() is
    // called.
    ASSERT_TRUE(run.waitForFile("READY", 5000ms));
    // The program leads its own process group, so its pid also names the group; kill() below takes
    // the negative number as a group.
    const pid_t group = run.program().pid();
    EXPECT_EQ(run.program().waitExit(10ms), std::nullopt);  // still running
    // 128 + 15 = 143: the shell itself dies of the SIGTERM, and only its child needs the SIGKILL.
    EXPECT_EQ(run.stop(), 128 + SIGTERM);
    errno = 0;
    // Signal 0 sends nothing and only tests for existence; ESRCH means that no process of the
    // group is left.
    EXPECT_EQ(kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(E2eHarness, WaitForFileSeesTextWrittenLaterAndRenamesOverTheOldFile) {
    StationRun run(kFixture);
    // The program replaces a file by a rename once it has a key, as the
    // station rewrites its data files.
    ASSERT_TRUE(run.start(
        "/bin/sh",
        {"-c", "read key; echo \"$key\" > NEW.TMP; mv NEW.TMP BBS/NOTE.TXT; exec sleep 1000"}));
    // The file is already there with "board one", so this fails for want of the text, not of the
    // file, while the program still waits for its key.
    EXPECT_FALSE(run.waitForFile("BBS/NOTE.TXT", 10ms, "JA1ABC"));
    run.sendKeys("JA1ABC\n");
    // mv puts a new file under the name, so the wait has to look the path up again; a handle kept
    // on the old file would go on showing the old text.
    EXPECT_TRUE(run.waitForFile("BBS/NOTE.TXT", 5000ms, "JA1ABC"));
}

TEST(E2eHarness, WaitForFileTimesOutWithTheProgramsOutput) {
    StationRun run;
    ASSERT_TRUE(run.start("/bin/sh", {"-c", "echo starting up; exec sleep 1000"}));
    const auto result = run.waitForFile("NEVER.DAT", 20ms);
    EXPECT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr("NEVER.DAT"));
}

TEST(E2eHarness, CallerReachesTheSimulatorOfTheRun) {
    StationRun run;
    // No station program is started: prepare() alone brings up the simulator, which greets the
    // caller as NOCALL.
    ASSERT_TRUE(run.prepare());
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC-1 VIA DIGI1"));
    EXPECT_TRUE(caller.expect("*** CONNECTED to NOCALL\r\n", 5000ms));
    EXPECT_TRUE(run.tnc().waitForLog("connected: JA1ABC-1 VIA DIGI1", 5000ms));
    // A failed expectation says what did arrive.
    const auto missing = caller.expect("no such text", 10ms);
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.message(), HasSubstr("no such text"));
    caller.hangUp();
    EXPECT_TRUE(run.tnc().waitForLog("the station hung up", 5000ms));
}

TEST(E2eHarness, MissingProgramIsAClearFailure) {
    StationRun run;
    // A bare name is looked for in the bin directory, whereas /bin/sh in the tests above is a full
    // path.
    const auto started = run.start("no-such-program");
    EXPECT_FALSE(started);
    EXPECT_THAT(started.message(), HasSubstr("bin/no-such-program"));
    // With nothing started there is no exit status to give, and stop() answers -1.
    EXPECT_EQ(run.stop(), -1);
}

// A line that stood on the screen only for a moment is found in what was
// written to the terminal, however the cursor went while drawing it; a text
// that never stood on one row is not. A terminal of 20 x 4.
TEST(E2eHarness, TerminalPlaybackSeesWhatStoodOnTheScreenForAMoment) {
    const struct {
        const char* what;
        std::string written;
        bool shown;
    } cases[] = {
        {"scrolled off at once", "\x1b[2J*** CONNECTED\r\n1\r\n2\r\n3\r\n4\r\n5", true},
        {"drawn in pieces", "\x1b[2J\x1b[3;9HECTED\x1b[3;1H*** CO\x1b[3;7HNN", true},
        {"in Shift-JIS turned UTF-8", "\x1b[2J\xe3\x81\x93\xe3\x82\x93 CONNECTED", true},
        {"wrapped over two rows", "\x1b[2J01234567890123CONNECTED", false},
        {"overwritten before it was whole", "\x1b[2J*** CONNEC\rXXXXXXXXXX\x1b[1;11HTED", false},
        {"never written", "\x1b[2J*** CONNECTING", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownOnTheTerminal(c.written, "CONNECTED", 20, 4), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace testing_support
