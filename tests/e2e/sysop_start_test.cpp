// What the sysop meets first: start-up errors that stay readable, --help and
// --version, and the demo script refusing to run on a busy port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/air_path.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// A program run to its end in `directory`: its status, standard output and
// standard error apart.
struct Finished {
    std::optional<int> status;
    std::string out, err;
};

Finished runToEnd(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& directory, const fs::path& errFile) {
    Process process;
    Process::Options options{
        .workingDirectory = directory, .outputFile = errFile, .pipeStdout = true};
    Finished result;
    EXPECT_TRUE(process.start(program, args, options));
    while (auto line = process.readLine(20s)) result.out += *line + "\n";
    result.status = process.waitExit(20s);
    result.err = readAll(errFile);
    return result;
}

struct BadStationCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

// Not a station: hostrun stops with the reason on standard error and leaves
// the directory as it found it, whether the console is headless by setting
// or because standard output is no terminal.
TEST(StartUpErrors, ADirectoryThatIsNoStationGetsTheReasonAndNothingCreated) {
    const BadStationCase cases[] = {
        {"no CONFIG34.DAT", [](const fs::path&) {}},
        {"CONFIG34.DAT a directory",
         [](const fs::path& d) { fs::create_directory(d / "CONFIG34.DAT"); }},
        {"CONFIG34.DAT of one line",
         [](const fs::path& d) { writeFile(d / "CONFIG34.DAT", "x\r\n"); }},
    };
    for (const char* platformIni : {"", "display = headless\n"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", PLATFORM.INI '" + platformIni + "'");
            TempDir temp;
            const fs::path station = temp.path() / "station";
            fs::create_directory(station);
            if (*platformIni) writeFile(station / "PLATFORM.INI", platformIni);
            c.make(station);
            const auto before = namesIn(station);
            Finished run = runToEnd(STATION_BIN_DIR "/hostrun", {}, station, temp.path() / "err");
            EXPECT_EQ(run.status, 1);
            EXPECT_THAT(run.err, HasSubstr("hostrun: the station cannot start: CONFIG34.DAT"));
            EXPECT_EQ(namesIn(station), before) << "no LOG.DAT, no STATUS.DAT";
        }
    }
}

TEST(StartUpErrors, AStatusFileThatCannotBeReadIsNamedOnStandardError) {
    TempDir temp;
    const fs::path station = temp.path() / "station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    writeFile(station / "PLATFORM.INI",
              "display = headless\npacing = 0\ncom1 = tcp://127.0.0.1:1\n");
    fs::remove(station / "STATUS.DAT");
    fs::create_directory(station / "STATUS.DAT");
    Finished run = runToEnd(STATION_BIN_DIR "/hostrun", {}, station, temp.path() / "err");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("STATUS.DAT"));
}

// A com1 value with a typing error names no port: each program stops at
// once with the file, the line and the forms com1 takes, before it has
// created anything (no LOG.DAT, no STATUS.DAT, nothing opened elsewhere).
TEST(StartUpErrors, AComValueThatNamesNoPortStopsTheProgramWithTheLineNamed) {
    for (const char* program : {"hostrun", "keeprun"}) {
        SCOPED_TRACE(program);
        TempDir temp;
        const fs::path station = temp.path() / "station";
        fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
        fs::remove(station / "LOG.DAT");
        fs::remove(station / "STATUS.DAT");
        writeFile(station / "PLATFORM.INI",
                  "display = headless\npacing = 0\ncom1 = rfc2217//127.0.0.1:8001\n");
        const auto before = namesIn(station);
        Finished run = runToEnd(std::string(STATION_BIN_DIR "/") + program, {"-S"}, station,
                                temp.path() / "err");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("PLATFORM.INI line 3: com1 \"rfc2217//127.0.0.1:8001\" is "
                                       "none of a device path (/dev/...), rfc2217://HOST:PORT, "
                                       "tcp://HOST:PORT, agw://HOST:PORT, kiss://HOST:PORT or "
                                       "kiss:/dev/..."));
        EXPECT_EQ(namesIn(station), before);
    }
}

// A setting the program does not know (a typing error) is named on standard
// error as it starts, and the program goes on.
TEST(StartUpErrors, AnUnknownSettingIsNamedOnStandardErrorAtTheStart) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("pacng", "0");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    EXPECT_THAT(run.programOutput(), HasSubstr("unknown setting \"pacng\""));
}

// What would stay hidden until a caller met it is said as the station starts,
// once on standard error: a text the sessions need that is missing, and a
// station callsign the TNC refuses (it answers MY with "EH?"). The station
// starts all the same.
TEST(StartUpNotices, MissingTextsAndARefusedCallsignAreNamedAtTheStart) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.prepare());
    fs::remove(run.directory() / "TEXT" / "OMIKUJI.TXT");
    const fs::path config = run.directory() / "CONFIG34.DAT";
    std::string bytes = readAll(config);
    const std::size_t call = bytes.find("JL1XYZ-1\r\n");
    ASSERT_NE(call, std::string::npos);
    bytes.replace(call, 8, "JL1XYZ-99");
    writeFile(config, bytes);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput();
    const std::string output = run.programOutput();
    const std::string missing =
        "hostrun: Missing in \"TEXT/\" (a session that needs one ends "
        "with ERROR): OMIKUJI.TXT\n";
    ASSERT_THAT(output, HasSubstr(missing));
    EXPECT_EQ(output.find(missing), output.rfind(missing)) << "said once";
    EXPECT_THAT(output, HasSubstr("hostrun: CONFIG34.DAT line 8: \"JL1XYZ-99\" is no callsign"));
    EXPECT_THAT(run.tnc().log(), HasSubstr("\"EH?\""));
}

// A file that fails during a session: the caller and the console get
// " ERROR !!! ", the operator the file's name on standard error.
TEST(RunTimeErrors, NameTheFileOnStandardError) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    ASSERT_TRUE(run.prepare());
    fs::remove(run.directory() / "USER.DAT");
    fs::create_directory(run.directory() / "USER.DAT");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    EXPECT_TRUE(caller.expect(" ERROR !!! ", 15s)) << printable(caller.received());
    EXPECT_TRUE(caller.waitUntil(
        [&] { return run.programOutput().find("USER.DAT") != std::string::npos; }, 5s));
    EXPECT_THAT(run.programOutput(), HasSubstr("hostrun: USER.DAT"));
}

TEST(CommandLine, HelpAndVersionAnswerEvenInAStationDirectory) {
    TempDir temp;
    const fs::path station = temp.path() / "station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    fs::remove(station / "LOG.DAT");  // a start would create it
    struct {
        const char* program;
        const char* option;
        const char* says;
    } cases[] = {
        {"hostrun", "--help", "PLATFORM.INI"},
        {"hostrun", "--version", "hostrun 3.40\n"},
        {"tncsim", "--help", "Usage: tncsim"},
        {"tncsim", "--version", "tncsim 1.0\n"},
        // Every program's version line has one form: its name and its release.
        {"keeprun", "--version", "keeprun 3.40\n"},
        {"greetrun", "--version", "greetrun 3.40\n"},
        {"convrun", "--version", "convrun 3.40\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        Finished run = runToEnd(std::string(STATION_BIN_DIR "/") + c.program, {c.option}, station,
                                temp.path() / "err");
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.out, HasSubstr(c.says));
        EXPECT_FALSE(fs::exists(station / "LOG.DAT")) << "the station did not start";
    }
    Finished unknown =
        runToEnd(STATION_BIN_DIR "/hostrun", {"--frobnicate"}, station, temp.path() / "err");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("--frobnicate"));
}

// A listening socket on a free loopback port, held for the test.
class BusyPort {
  public:
    BusyPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(fd_, raw, length) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, raw, &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~BusyPort() { ::close(fd_); }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(DemoScript, StopsWithAClearMessageWhenTheSimulatorsPortIsBusy) {
    BusyPort busy;
    ASSERT_NE(busy.port(), 0);
    TempDir temp;
    const std::string port = std::to_string(busy.port());
    Finished run = runToEnd(
        "/usr/bin/env",
        {"DEMO_BIN=" STATION_BIN_DIR, "DEMO_RUN_DIR=" + temp.path().string(),
         "DEMO_HOST_PORT=" + port, "DEMO_STATION_PORT=0", STATION_SOURCE_DIR "/scripts/demo"},
        temp.path(), temp.path() / "err");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("the TNC simulator did not start"));
    EXPECT_THAT(run.err, HasSubstr("127.0.0.1:" + port + ": Address already in use"));
    EXPECT_THAT(run.err, HasSubstr("DEMO_HOST_PORT"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Call it from a second terminal")))
        << "the station was not started";
}

// A demo station that runs already keeps its directory: the script says so
// and leaves its PLATFORM.INI alone, and no second simulator starts.
TEST(DemoScript, RefusesWhileTheDemoStationRuns) {
    TempDir temp;
    const fs::path station = temp.path() / "demo-station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    writeFile(station / "PLATFORM.INI",
              "display = headless\npacing = 0\ncom1 = tcp://127.0.0.1:1\n");
    Process running;
    ASSERT_TRUE(running.start(STATION_BIN_DIR "/hostrun", {},
                              {.workingDirectory = station, .outputFile = temp.path() / "host"}));
    const std::string pid = std::to_string(running.pid());
    // The lock file names the holder once hostrun has taken it.
    for (int look = 0; look < 250 && readAll(station / ".station.lock") != pid + "\n"; ++look)
        ::usleep(20'000);  // no event tells of it; look gently
    ASSERT_EQ(readAll(station / ".station.lock"), pid + "\n");
    const std::string platformIni = readAll(station / "PLATFORM.INI");
    Finished run =
        runToEnd("/usr/bin/env",
                 {"DEMO_BIN=" STATION_BIN_DIR, "DEMO_RUN_DIR=" + temp.path().string(),
                  "DEMO_HOST_PORT=0", "DEMO_STATION_PORT=0", STATION_SOURCE_DIR "/scripts/demo"},
                 temp.path(), temp.path() / "err");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("the demo station is already running (pid " + pid + ")"));
    EXPECT_EQ(readAll(station / "PLATFORM.INI"), platformIni);
    EXPECT_FALSE(fs::exists(temp.path() / "tncsim.log"));
}

// A loopback port that was free a moment ago.
uint16_t freePort() {
    return BusyPort().port();
}

// The demo says how to call it, and says it again once the station has
// ended, since the console covered it meanwhile.
TEST(DemoScript, SaysHowToCallTheStationAndAgainWhenItEnds) {
    TempDir temp;
    // The station of an earlier run, kept by the script, without the pauses.
    const fs::path station = temp.path() / "demo-station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    std::ofstream(station / "PLATFORM.INI", std::ios::app) << "pacing = 0\n";
    const std::string hostPort = std::to_string(freePort());
    Process demo;
    ASSERT_TRUE(demo.start(
        "/usr/bin/env",
        {"DEMO_BIN=" STATION_BIN_DIR, "DEMO_RUN_DIR=" + temp.path().string(),
         "DEMO_HOST_PORT=" + hostPort, "DEMO_STATION_PORT=0", STATION_SOURCE_DIR "/scripts/demo"},
        {.workingDirectory = temp.path(), .outputFile = temp.path() / "err", .pipeStdout = true}));
    std::string out, stationPort;
    while (auto line = demo.readLine(20s)) {
        out += *line + "\n";
        if (line->rfind("tncsim: host port", 0) == 0)
            stationPort = line->substr(line->rfind(':') + 1);
        if (line->rfind("The traffic log", 0) == 0) break;
    }
    ASSERT_FALSE(stationPort.empty()) << out;
    const std::string call =
        "Call it from a second terminal:   socat - TCP:127.0.0.1:" + stationPort;
    EXPECT_THAT(out, HasSubstr(call + "\n"));
    // The station is headless here (its output is no terminal) and takes its
    // keys from standard input: the system end once it is set up.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (readAll(temp.path() / "tncsim.log").find("CONV") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        ::usleep(50'000);  // a file offers nothing to wait on; look again soon
    ASSERT_THAT(readAll(temp.path() / "tncsim.log"), HasSubstr("CONV"));
    demo.writeInput(
        "\x1b"
        "0");
    demo.writeInput("Y\r");
    std::string after;
    while (auto line = demo.readLine(20s)) after += *line + "\n";
    EXPECT_EQ(demo.waitExit(10s), 0) << readAll(temp.path() / "err");
    EXPECT_THAT(after, HasSubstr("=== The demo station has ended (status 0)"));
    EXPECT_THAT(after, HasSubstr(call + "\n"));
}

// The demo on the air over KISS: the station on one simulated modem's KISS
// port, running the link itself, a caller on the other modem's AGW port
// through tncsim, whose call the station answers; the system end ends it.
TEST(DemoScript, OnTheAirOverKissTheStationAnswersTheCallerOnTheOtherModem) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no demo on the air";
    TempDir temp;
    const fs::path station = temp.path() / "demo-station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    const std::string kissPort = std::to_string(AirPath::freeModemPort());
    const std::string ports = std::to_string(AirPath::freeModemPort()) + " " +
                              std::to_string(AirPath::freeModemPort()) + " " +
                              std::to_string(AirPath::freeAudioPort()) + " " +
                              std::to_string(AirPath::freeAudioPort());
    Process demo;
    ASSERT_TRUE(demo.start(
        "/usr/bin/env",
        {"DEMO_BIN=" STATION_BIN_DIR, "DEMO_RUN_DIR=" + temp.path().string(),
         "DEMO_AGW_PORTS=" + ports, "DEMO_KISS_PORT=" + kissPort, "DEMO_STATION_PORT=0",
         STATION_SOURCE_DIR "/scripts/demo", "--air", "--kiss"},
        {.workingDirectory = temp.path(), .outputFile = temp.path() / "err", .pipeStdout = true}));
    std::string out;
    unsigned stationPort = 0;
    while (auto line = demo.readLine(40s)) {
        out += *line + "\n";
        std::sscanf(line->c_str(), "tncsim: stations port %*[^:]:%u", &stationPort);
        if (line->starts_with("The modems' logs")) break;
    }
    ASSERT_NE(stationPort, 0u) << out << readAll(temp.path() / "err");
    EXPECT_THAT(
        out, HasSubstr("On the air over KISS: the station on the modem at KISS port " + kissPort));
    EXPECT_THAT(readAll(station / "PLATFORM.INI"),
                HasSubstr("\ncom1 = kiss://127.0.0.1:" + kissPort + "\n"));
    // The station's start-up text on the air: it has set its TNC up and
    // takes calls a moment later (until then a call gets DM: busy).
    const fs::path stationModem = temp.path() / "air" / "station-modem" / "direwolf.log";
    ASSERT_TRUE(waitForTextCount(stationModem, "[0L] JL1XYZ-1>CQ:", 1, 30s));
    EXPECT_THAT(readAll(stationModem), HasSubstr("Attached to KISS TCP client"));

    std::optional<Caller> caller;
    for (int call = 0; call < 5; ++call) {
        caller.emplace();
        ASSERT_TRUE(caller->call(static_cast<uint16_t>(stationPort), "JA1ABC"));
        if (caller->waitUntil(
                [&] { return caller->received().find("*** CONNECTED") != std::string::npos; }, 20s))
            break;
        ASSERT_THAT(caller->received(), HasSubstr("*** JL1XYZ-1 busy")) << readAll(stationModem);
    }
    ASSERT_TRUE(caller->expect("*** CONNECTED to JL1XYZ-1", 1s)) << readAll(stationModem);
    ASSERT_TRUE(caller->expect("[KAPRIN(2)PLUS-$3.40]", 30s)) << printable(caller->received());
    // The station's own AX.25 answered: its UA went out through the KISS port.
    EXPECT_THAT(readAll(stationModem), HasSubstr("[0L] JL1XYZ-1>JA1ABC:(UA res"));
    // The caller hangs up (the modems end with the script, before a session
    // at 1200 baud could say goodbye); the system end ends the demo.
    caller->hangUp();
    demo.writeInput(
        "\x1b"
        "0");
    demo.writeInput("Y\r");
    std::string after;
    while (auto line = demo.readLine(30s)) after += *line + "\n";
    EXPECT_EQ(demo.waitExit(10s), 0) << readAll(temp.path() / "err");
    EXPECT_THAT(after, HasSubstr("=== The demo station has ended (status 0)"));
    EXPECT_THAT(after, HasSubstr("On the air over KISS"));
}

// Ctrl-C at the demo's console ends the station as F10 and Y do: the
// simulator, in a session of its own, is not interrupted with it, so it
// takes the station's "D" and tells the caller; then the script ends it.
TEST(DemoScript, CtrlCAtTheConsoleEndsTheStationAndTheCallerIsToldSo) {
    TempDir temp;
    const fs::path station = temp.path() / "demo-station";
    fs::copy(STATION_SOURCE_DIR "/demo", station, fs::copy_options::recursive);
    std::ofstream(station / "PLATFORM.INI", std::ios::app) << "pacing = 0\n";
    const uint16_t stationPort = freePort();
    Tmux tmux;
    ASSERT_TRUE(tmux.start("cd " + temp.path().string() +
                           " && exec env DEMO_BIN=" STATION_BIN_DIR " DEMO_RUN_DIR=" +
                           temp.path().string() + " DEMO_HOST_PORT=" + std::to_string(freePort()) +
                           " DEMO_STATION_PORT=" + std::to_string(stationPort) +
                           " " STATION_SOURCE_DIR "/scripts/demo"));
    ASSERT_TRUE(tmux.keepAfterExit());
    ASSERT_TRUE(
        waitForTextCount(temp.path() / "tncsim.log", "host>tnc command \"CONO ON\"", 2, 30s))
        << tmux.capture();
    Caller caller;
    ASSERT_TRUE(caller.call(stationPort, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 15s)) << printable(caller.received());
    ASSERT_TRUE(tmux.sendKeys("C-c"));
    EXPECT_TRUE(caller.expect("*** DISCONNECTED", 15s)) << printable(caller.received());
    EXPECT_TRUE(tmux.waitFor("=== The demo station has ended (status 0)", 15s));
    // The end's own commands reached the simulator: TNC_END.TXT's MY.
    EXPECT_THAT(readAll(temp.path() / "tncsim.log"), HasSubstr("host>tnc command \"MY JL1XYZ\""));
}

}  // namespace
}  // namespace testing_support
