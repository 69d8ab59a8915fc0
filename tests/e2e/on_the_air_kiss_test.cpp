// The station on the air with its own AX.25: hostrun on direwolf A's KISS
// port (com1 = kiss://), the caller through tncsim --agw on direwolf B, whose
// own AX.25 link layer calls the station, the two modems joined by the
// simulated air (scripts/air-modem). What the caller sees must be what it
// sees through tncsim, byte for byte, with a v2.2 caller (SABME, XID), the
// same caller falling back when the station is set for v2.0, a v2.0 caller
// (direwolf's MAXV22 0), and over an air that loses whole transmissions or
// audio datagrams. The bytes, not the speed, matter here: the modems run at
// 9600 baud.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/air_path.h"
#include "tests/support/air_session.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kStationCall = "JL1XYZ-1";
const std::vector<std::string> kFast = {"MODEM 9600"};

std::vector<std::string> with(std::vector<std::string> lines, const std::string& more) {
    lines.push_back(more);
    return lines;
}

// Starts the pair of modems; the station takes the KISS port of its own.
::testing::AssertionResult startAir(AirPath& air, const TempDir& dir, uint16_t& kissPort,
                                    const std::vector<std::string>& callerConfig) {
    auto started = air.start(dir.path(), callerConfig, kFast);
    kissPort = air.stationKissPort();
    return started;
}

std::string kissCom1(uint16_t port) {
    return "kiss://127.0.0.1:" + std::to_string(port);
}

// The whole session over tncsim, for comparison.
std::string sessionOverTncsim() {
    StationRun run(kDemo);
    EXPECT_TRUE(run.start("hostrun"));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(2));
    return wholeSession(run, 10s);
}

TEST(OnTheAirKiss, SessionsWithDirewolfsOwnAx25AreTheSameAsThroughTncsim) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    const std::string overTncsim = sessionOverTncsim();

    TempDir dir;
    AirPath air;
    uint16_t kissPort = 0;
    ASSERT_TRUE(startAir(air, dir, kissPort, kFast));
    struct Case {
        const char* version;
        std::vector<std::string> callerConfig;
        bool stationV20;   // AX25L2V2 OFF in the station's TNC_OPEN.TXT
        const char* link;  // the station's TNC's log line for the link
    } cases[] = {
        {"v2.2", kFast, false, "AX.25 v2.2, modulo 128"},
        // The caller's SABME answered with FRMR: direwolf falls back to SABM.
        {"v2.2 caller, v2.0 station", kFast, true, "AX.25 v2.0, modulo 8"},
        {"v2.0", with(kFast, "MAXV22 0"), false, "AX.25 v2.0, modulo 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        if (c.callerConfig != kFast) {
            ASSERT_TRUE(air.restartCaller(c.callerConfig));
        }
        StationRun run(kDemo);
        run.onTheAir(kissCom1(kissPort), air.callerAgwPort(), kStationCall);
        ASSERT_TRUE(run.prepare());
        if (c.stationV20) {
            std::ofstream(run.directory() / "TEXT" / "TNC_OPEN.TXT", std::ios::app)
                << "AX25L2V2 OFF\r\n";
        }
        ASSERT_TRUE(run.start("hostrun"));
        ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput() << air.logs();
        const auto started = std::chrono::steady_clock::now();
        const std::string overTheAir = wholeSession(run, 30s);
        std::printf(
            "on the air over KISS, %s: the whole session %.1f s, %zu bytes\n", c.version,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            overTheAir.size());
        EXPECT_EQ(withoutClockAndFortune(overTheAir), withoutClockAndFortune(overTncsim))
            << run.stationTncLog();
        EXPECT_THAT(run.stationTncLog(), HasSubstr(c.link));
        if (c.stationV20) {
            EXPECT_THAT(run.stationTncLog(), HasSubstr("(FRMR)"));
        }
        EXPECT_TRUE(run.waitUntilAcceptingCalls(4)) << run.stationTncLog();
    }
}

// A lossy air: a share of whole transmissions or of audio datagrams lost
// for each receiver, from a fixed seed.
struct LossyAir {
    const char* name;
    const char* loseTransmissions;  // per cent, "" for none
    const char* loseDatagrams;
    int seed;
};
void PrintTo(const LossyAir& air, std::ostream* os) {
    *os << air.name;
}

class OnTheAirKissLossy : public ::testing::TestWithParam<LossyAir> {};

// The whole session over a lossy air, direwolf's own AX.25 v2.2 calling: the
// caller's bytes are still those over tncsim, and the air did lose some of
// the station's frames on the way (the caller's modem heard fewer than the
// station's modem sent).
TEST_P(OnTheAirKissLossy, TheWholeSessionIsTheSameAsThroughTncsim) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    const LossyAir& lossy = GetParam();
    const std::string overTncsim = sessionOverTncsim();

    TempDir dir;
    AirPath air;
    AirOptions options;
    options.everyConfig = kFast;
    options.loseTransmissions = lossy.loseTransmissions;
    options.loseDatagrams = lossy.loseDatagrams;
    options.seed = lossy.seed;
    ASSERT_TRUE(air.start(dir.path(), options));
    StationRun run(kDemo);
    run.onTheAir(kissCom1(air.stationKissPort()), air.callerAgwPort(), kStationCall);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput() << air.logs();
    const auto started = std::chrono::steady_clock::now();
    const std::string overTheAir = wholeSession(run, 60s);
    const std::size_t sent = framesInModemLog(air.stationModemLog(), kStationCall, "JA1ABC", true);
    const std::size_t heard = framesInModemLog(air.callerModemLog(), kStationCall, "JA1ABC", false);
    std::printf(
        "on the air over KISS, %s lost: the whole session %.1f s, %zu bytes; %zu of the "
        "station's %zu I frames heard\n",
        lossy.name,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
        overTheAir.size(), heard, sent);
    EXPECT_EQ(withoutClockAndFortune(overTheAir), withoutClockAndFortune(overTncsim))
        << run.stationTncLog() << air.logs();
    EXPECT_LT(heard, sent) << "the air lost none of the station's frames";
    EXPECT_TRUE(run.waitUntilAcceptingCalls(4)) << run.stationTncLog();
}

// With seed 1 the station's first answer, its UA with the first frames, is
// lost for the caller: direwolf calls again, at last with SABM, and the
// station's v2.2 link with frames outstanding goes on as v2.0.
INSTANTIATE_TEST_SUITE_P(Airs, OnTheAirKissLossy,
                         ::testing::Values(LossyAir{"TenPerCentOfTransmissions", "10", "", 1},
                                           LossyAir{"OnePerCentOfDatagrams", "", "1", 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// direwolf A restarted in the middle of a session: the station's link to the
// caller goes on once the modem is back; a second caller meanwhile is
// refused at once, as a TNC-2 refuses one.
TEST(OnTheAirKiss, TheModemRestartedMidSessionAndASecondCallerRefused) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    uint16_t kissPort = 0;
    ASSERT_TRUE(startAir(air, dir, kissPort, kFast));
    StationRun run(kDemo);
    run.onTheAir(kissCom1(kissPort), air.callerAgwPort(), kStationCall);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput() << air.logs();

    testing_support::Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(waitForPrompts(caller, 1, 30s)) << printable(caller.received());

    // A second caller meanwhile, through a tncsim of its own on the caller's
    // modem (the harness's takes one caller at a time). Each call frame gets
    // DM at once (direwolf tries SABM after SABME's DM, as for a v2.0
    // station), none is repeated for want of an answer, and the caller is
    // told the station is busy, as a TNC-2 tells it.
    TncSim second;
    ASSERT_TRUE(second.start(
        dir.path() / "second-caller.log",
        {"--agw", "127.0.0.1:" + std::to_string(air.callerAgwPort()), "--call", kStationCall}));
    testing_support::Caller other;
    ASSERT_TRUE(other.call(second.stationPort(), "JA1XXX"));
    ASSERT_TRUE(other.waitClosed(20s)) << printable(other.received()) << air.logs();
    EXPECT_THAT(other.received(), HasSubstr("*** " + kStationCall + " busy\r\n"));
    EXPECT_THAT(other.received(), HasSubstr("*** DISCONNECTED"));
    EXPECT_THAT(other.received(), Not(HasSubstr("*** CONNECTED")));
    EXPECT_THAT(run.stationTncLog(), HasSubstr("call from JA1XXX refused"));
    const std::string callerModem = air.callerModemLog();
    const std::size_t sabme = framesInModemLog(callerModem, "JA1XXX", kStationCall, true, "(SABME");
    const std::size_t sabm = framesInModemLog(callerModem, "JA1XXX", kStationCall, true, "(SABM ");
    EXPECT_LE(sabme, 1u) << callerModem;
    EXPECT_LE(sabm, 1u) << callerModem;
    const std::string stationModem = air.stationModemLog();
    EXPECT_EQ(framesInModemLog(stationModem, kStationCall, "JA1XXX", true, "(DM"), sabme + sabm)
        << stationModem;
    EXPECT_EQ(framesInModemLog(stationModem, kStationCall, "JA1XXX", true, "(UA"), 0u);

    ASSERT_TRUE(air.restartStation()) << air.logs();
    caller.sendLine("V");
    ASSERT_TRUE(waitForPrompts(caller, 2, 60s))
        << printable(caller.received()) << run.stationTncLog() << run.programOutput() << air.logs();
    caller.sendLine("L");
    ASSERT_TRUE(waitForPrompts(caller, 3, 30s)) << printable(caller.received());
    EXPECT_THAT(run.stationTncLog(), HasSubstr("lost"));
    caller.sendLine("B");
    caller.sendLine("");
    ASSERT_TRUE(caller.waitClosed(30s)) << printable(caller.received());
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC"));
    EXPECT_THAT(run.programOutput(), HasSubstr("is there again"));
}

}  // namespace
}  // namespace testing_support
