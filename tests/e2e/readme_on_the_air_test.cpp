// The README's "On the air with a sound card" as a sysop copies it: its
// direwolf.conf lines run through direwolf, changed only where this machine
// differs (no sound card: ALSA's null device; a free port for AGWPORT), and
// its PLATFORM.INI lines given to hostrun, which sets its TNC up on that
// direwolf. A line direwolf cannot take (a comment after a value) keeps it
// from ever listening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/air_path.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The lines of the first block indented by four blanks after the line that
// holds `marker`, without their indent.
std::vector<std::string> blockAfter(const std::string& text, const std::string& marker) {
    std::vector<std::string> block;
    std::istringstream lines(text.substr(std::min(text.find(marker), text.size())));
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    ")) {
            started = true;
            block.push_back(line.substr(4));
        } else if (started) {
            break;
        }
    }
    return block;
}

TEST(ReadmeOnTheAir, ItsDirewolfConfAndPlatformIniSetTheStationUp) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf)";
    const std::string readme = readAll(STATION_SOURCE_DIR "/README.md");
    const std::vector<std::string> conf = blockAfter(readme, "A `direwolf.conf` for it");
    const std::vector<std::string> ini = blockAfter(readme, "and in `PLATFORM.INI`");
    ASSERT_FALSE(conf.empty());
    ASSERT_FALSE(ini.empty());

    // The README's port, wherever it appears, becomes one that is free here.
    const std::regex agwPort(R"(^AGWPORT\s+(\d+))");
    std::smatch found;
    std::string readmePort;
    for (const std::string& line : conf)
        if (std::regex_search(line, found, agwPort)) readmePort = found[1];
    ASSERT_FALSE(readmePort.empty()) << "the README's direwolf.conf has an AGWPORT";
    const uint16_t agw = AirPath::freeModemPort();
    ASSERT_NE(agw, 0);
    const std::string port = std::to_string(agw);
    auto ported = [&](std::string line) {
        for (std::size_t at; (at = line.find(readmePort)) != std::string::npos;)
            line.replace(at, readmePort.size(), port);
        return line;
    };

    StationRun run(STATION_SOURCE_DIR "/demo");
    run.onTheAir(agw, agw, "JL1XYZ-1");  // the station's TNC log; tncsim's callers there too
    ASSERT_TRUE(run.prepare());
    const fs::path modem = run.directory().parent_path() / "direwolf.conf";
    {
        std::ofstream out(modem);
        bool device = false;
        for (const std::string& line : conf) {
            // Only the sound card's name changes: the rest of the line stays.
            if (std::regex_search(line, found, std::regex(R"(^ADEVICE\s+(\S+))"))) {
                out << line.substr(0, std::size_t(found.position(1))) << "null"
                    << line.substr(std::size_t(found.position(1) + found.length(1))) << "\n";
                device = true;
            } else {
                out << ported(line) << "\n";
            }
        }
        ASSERT_TRUE(device) << "the README's direwolf.conf names a sound card";
    }
    Process direwolf;
    const fs::path direwolfOut = run.directory().parent_path() / "direwolf.out";
    Process::Options options;
    options.outputFile = direwolfOut;
    ASSERT_TRUE(
        direwolf.start("/usr/bin/env", {"direwolf", "-c", modem.string(), "-t", "0"}, options));
    ASSERT_TRUE(waitUntilListening(agw, 10s)) << "direwolf does not take AGW clients:\n"
                                     << readAll(direwolfOut);

    {
        std::ofstream out(run.directory() / "PLATFORM.INI", std::ios::app);
        for (const std::string& line : ini) out << ported(line) << "\n";
    }
    ASSERT_TRUE(run.start("hostrun"));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(2, 30s)) << run.programOutput();
    EXPECT_THAT(run.stationTncLog(), HasSubstr("tnc>host command \"MYCALL was"))
        << "the station's callsign registered with direwolf";
    EXPECT_THAT(run.programOutput(), ::testing::Not(HasSubstr("PLATFORM.INI line")));
    run.stop();
    direwolf.stop();
}

}  // namespace
}  // namespace testing_support
