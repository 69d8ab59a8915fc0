// Two sound-card modems (direwolf) joined by the simulated air on one
// machine (scripts/air-modem): the station's modem and the caller's, each
// with an AGW port, on free ports, in a directory of the test's.
//
//   if (!AirPath::direwolfInstalled()) GTEST_SKIP() << "...";
//   AirPath air;
//   ASSERT_TRUE(air.start(dir.path()));
//   StationRun run(kDemo);
//   run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), "JL1XYZ-1");
//
// stop() (or the destructor) ends both modems.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"

namespace testing_support {

class AirPath {
  public:
    static bool direwolfInstalled();
    // A TCP port free now in the range direwolf takes (1024 to 49151); 0 when none.
    static uint16_t freeModemPort();

    // Starts both modems; `callerConfig` adds lines to the caller's modem
    // configuration (e.g. "MAXV22 0"), `stationConfig` to the station's
    // (e.g. "KISSPORT 8001").
    ::testing::AssertionResult start(const std::filesystem::path& directory,
                                     const std::vector<std::string>& callerConfig = {},
                                     const std::vector<std::string>& stationConfig = {});
    // Starts the caller's modem again with other configuration lines.
    ::testing::AssertionResult restartCaller(const std::vector<std::string>& callerConfig);
    // Stops the station's modem and starts it again on the same ports, as a
    // sysop restarts direwolf.
    ::testing::AssertionResult restartStation();
    uint16_t stationAgwPort() const { return station_.agwPort; }
    uint16_t callerAgwPort() const { return caller_.agwPort; }
    // The modems' own logs, for a failure message.
    std::string logs() const;
    void stop();
    ~AirPath() { stop(); }

  private:
    struct Modem {
        std::filesystem::path directory;
        uint16_t agwPort = 0;
        uint16_t listenPort = 0;  // UDP: the audio it hears
        std::vector<std::string> config;
        Process process;
    };
    ::testing::AssertionResult startModem(Modem& modem, uint16_t sendPort,
                                          const std::vector<std::string>& config);

    Modem station_, caller_;
};

}  // namespace testing_support
