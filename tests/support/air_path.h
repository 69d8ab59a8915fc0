// Sound-card modems (direwolf) joined by the simulated air on one machine
// (scripts/air-modem): the station's modem and the caller's, each with an
// AGW port and a KISS port, on free ports, in a directory of the test's;
// with a digipeater, a third modem that every other one hears and that
// repeats frames sent through its call.
//
//   if (!AirPath::direwolfInstalled()) GTEST_SKIP() << "...";
//   AirPath air;
//   ASSERT_TRUE(air.start(dir.path()));
//   StationRun run(kDemo);
//   run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), "JL1XYZ-1");
//
// A lossy air, or one with a digipeater (the caller then calls
// "JA1ABC VIA " + air.digipeaterCall()):
//
//   AirOptions options;
//   options.loseTransmissions = "10";  // per cent, for each modem's receivers
//   options.digipeater = "JA1DGI";
//   ASSERT_TRUE(air.start(dir.path(), options));
//
// stop() (or the destructor) ends the modems.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"

namespace testing_support {

struct AirOptions {
    std::vector<std::string> stationConfig;  // direwolf lines for the station's modem
    std::vector<std::string> callerConfig;   // ... and the caller's (e.g. "MAXV22 0")
    std::vector<std::string> everyConfig;    // ... and every modem's (e.g. "MODEM 9600")
    // What the air loses, as audiolink takes it ("" for nothing): per cent
    // of whole transmissions and of datagrams, for each receiver apart.
    std::string loseTransmissions;
    std::string loseDatagrams;
    // The losses' seed; each modem takes its own from it, so a run with the
    // same seed loses the same transmissions.
    int seed = 1;
    // A third modem as a digipeater with this call ("": none); the channel is
    // then the shared one (carrier sense, the digipeater first), which a
    // digipeated path needs.
    std::string digipeater;
};

class AirPath {
  public:
    static bool direwolfInstalled();
    // A TCP port free now in the range direwolf takes (1024 to 49151); 0 when none.
    static uint16_t freeModemPort();
    // A UDP port free now, for the audio a modem hears; 0 when none.
    static uint16_t freeAudioPort();

    ::testing::AssertionResult start(const std::filesystem::path& directory,
                                     const AirOptions& options);
    // Two modems; `callerConfig` adds lines to the caller's modem
    // configuration (e.g. "MAXV22 0"), `stationConfig` to the station's.
    ::testing::AssertionResult start(const std::filesystem::path& directory,
                                     const std::vector<std::string>& callerConfig = {},
                                     const std::vector<std::string>& stationConfig = {});
    // Starts the caller's modem again with other configuration lines.
    ::testing::AssertionResult restartCaller(const std::vector<std::string>& callerConfig);
    // Stops the station's modem and starts it again on the same ports, as a
    // sysop restarts direwolf.
    ::testing::AssertionResult restartStation();
    uint16_t stationAgwPort() const { return station_.agwPort; }
    uint16_t stationKissPort() const { return station_.kissPort; }
    uint16_t callerAgwPort() const { return caller_.agwPort; }
    uint16_t callerKissPort() const { return caller_.kissPort; }
    const std::string& digipeaterCall() const { return options_.digipeater; }

    // A modem's log as written so far: every frame it sent ("[0L] ...") and
    // heard ("[0.3] FROM>TO,DIGI*:(I cmd, n(s)=0, ...)text").
    std::string stationModemLog() const;
    std::string callerModemLog() const;
    std::string digipeaterModemLog() const;
    // All the modems' logs, for a failure message.
    std::string logs() const;
    void stop();
    ~AirPath() { stop(); }

  private:
    struct Modem {
        std::string name;
        std::filesystem::path directory;
        uint16_t agwPort = 0;
        uint16_t kissPort = 0;
        uint16_t listenPort = 0;  // UDP: the audio it hears
        std::vector<std::string> config;
        int seed = 0;
        Process process;
    };
    ::testing::AssertionResult startModem(Modem& modem);
    std::vector<Modem*> modems();

    AirOptions options_;
    Modem station_, caller_, digipeater_;
};

}  // namespace testing_support
