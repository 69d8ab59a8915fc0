// The station on the air through a software TNC: hostrun on direwolf's AGW
// port (com1 = agw://), a caller on a second direwolf, the two joined by the
// simulated air at 1200 baud (scripts/air-modem), the caller calling in
// through tncsim's stations port bridged to its modem (tncsim --agw). What
// the caller sees must be what it sees through tncsim, byte for byte. The
// call through a digipeater is made over kiss:// on the same air as well
// (on_the_air_kiss_test.cpp has the rest of the KISS path).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/air_path.h"
#include "tests/support/air_session.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/terminal_playback.h"
#include "tests/support/tmux.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kStationCall = "JL1XYZ-1";

// The CPU time a process has used, in clock ticks (user and system).
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(OnTheAir, TheWholeSessionIsTheSameAsThroughTncsim) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    std::string overTncsim;
    {
        StationRun run(kDemo);
        ASSERT_TRUE(run.start("hostrun"));
        ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
        overTncsim = wholeSession(run, 10s);
    }

    TempDir dir;
    AirPath air;
    ASSERT_TRUE(air.start(dir.path()));
    StationRun run(kDemo);
    run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), kStationCall);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << air.logs();
    const auto started = Clock::now();
    const long cpuBefore = cpuTicks(run.program().pid());
    const std::string overTheAir = wholeSession(run, 30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = static_cast<double>(cpuTicks(run.program().pid()) - cpuBefore) /
                       static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "on the air: the whole session %.1f s, %zu bytes to the caller; hostrun's CPU "
        "%.2f s (%.1f %%)\n",
        seconds, overTheAir.size(), cpu, 100 * cpu / seconds);
    EXPECT_EQ(withoutClockAndFortune(overTheAir), withoutClockAndFortune(overTncsim));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(4)) << air.logs();
}

// A TNC-2 peer (AX.25 v2.0, as the caller's modem is set to here) that logs
// in and hangs up in the middle of the session; a call while a session runs,
// which the station refuses; and a second call that ends with the bye. The
// session cut short is counted once, and the station takes calls again.
TEST(OnTheAir, ACallerThatHangsUpARefusedCallAndASecondCall) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    ASSERT_TRUE(air.start(dir.path(), {"MAXV22 0"}));
    StationRun run(kDemo);
    run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), kStationCall);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << air.logs();
    {
        Caller caller;
        const auto calling = Clock::now();
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("*** CONNECTED to " + kStationCall, 20s)) << air.logs();
        const auto connectTime = Clock::now() - calling;
        ASSERT_TRUE(waitForPrompts(caller, 1, 30s)) << printable(caller.received());
        const auto sent = Clock::now();
        caller.sendLine("V");
        ASSERT_TRUE(waitForPrompts(caller, 2, 30s)) << printable(caller.received());
        const auto roundTrip = Clock::now() - sent;
        std::printf("on the air: connect %lld ms, V and its answer %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<Millis>(connectTime).count()),
                    static_cast<long long>(std::chrono::duration_cast<Millis>(roundTrip).count()));

        // The station is in a session: CONOK OFF, so a further call is taken
        // by the modem and disconnected at once.
        AgwStation other;
        ASSERT_TRUE(other.connect(air.callerAgwPort()));
        other.send({0, 'X', 0, "JA1XXX", {}, {}});
        ASSERT_TRUE(other.expect('X', 5s));
        other.send({0, 'C', 0, "JA1XXX", kStationCall, {}});
        const auto connected = other.expect('C', 20s);
        ASSERT_TRUE(connected) << air.logs();
        EXPECT_THAT(connected->data,
                    ::testing::HasSubstr("CONNECTED With Station " + kStationCall));
        const auto refused = other.expect('d', 20s);
        ASSERT_TRUE(refused) << air.logs();
        EXPECT_THAT(refused->data, ::testing::HasSubstr("DISCONNECTED"));
        EXPECT_THAT(run.stationTncLog(), ::testing::HasSubstr("call from JA1XXX refused"));

        // The session goes on; then the caller hangs up after a command.
        caller.sendLine("L");
        ASSERT_TRUE(waitForPrompts(caller, 3, 30s)) << printable(caller.received());
        caller.hangUp();
    }
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4, 40s)) << run.stationTncLog() << air.logs();
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 5s, "JA1ABC"));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC-3"));
        ASSERT_TRUE(waitForPrompts(caller, 1, 30s)) << printable(caller.received()) << air.logs();
        caller.sendLine("B");
        caller.sendLine("A notice from the second call");
        ASSERT_TRUE(caller.waitClosed(30s)) << printable(caller.received());
    }
    ASSERT_TRUE(run.waitUntilAcceptingCalls(6, 40s)) << run.stationTncLog();
    run.stop();
    const std::string log = run.readFile("LOG.DAT").value_or("");
    std::size_t sessions = 0;
    for (std::size_t at = log.find("JA1ABC"); at != std::string::npos;
         at = log.find("JA1ABC", at + 1))
        ++sessions;
    EXPECT_EQ(sessions, 2u) << log;
}

// The station's lines are gathered into packets as a TNC-2 gathers them,
// and with the pauses on they go to the TNC inside the program without a
// pause each: the login text, some 30 lines, leaves in whole packets of
// PACLEN (128), not a frame a line. Counted from the frames the caller's
// modem heard; 9600 baud, where the speed does not matter.
TEST(OnTheAir, TheLoginTextLeavesInWholePackets) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    AirOptions options;
    options.everyConfig = {"MODEM 9600"};
    ASSERT_TRUE(air.start(dir.path(), options));
    StationRun run(kDemo);
    run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), kStationCall);
    // Any pacing puts a pause between the lines to a TNC on a wire, which a
    // TNC inside the program does without; the demo's is quick.
    run.setting("pacing", "0.2");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2, 60s)) << air.logs();
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    const std::string connected = "*** CONNECTED to " + kStationCall + "\r\n";
    ASSERT_TRUE(caller.expect(connected, 20s)) << air.logs();
    const std::size_t logBefore = air.callerModemLog().size();
    ASSERT_TRUE(waitForPrompts(caller, 1, 60s)) << printable(caller.received());
    // The login as the air carried it (the stations port writes each CR as CR LF).
    std::string login =
        caller.received().substr(0, caller.received().find(demoPrompt()) + demoPrompt().size());
    for (std::size_t at = login.find("\r\n"); at != std::string::npos; at = login.find("\r\n", at))
        login.erase(at + 1, 1);
    // Every frame the station's modem sent is in the caller's modem's log.
    std::size_t heard = 0, sent = 0;
    EXPECT_TRUE(caller.waitUntil(
        [&] {
            sent = framesInModemLog(air.stationModemLog(), kStationCall, "JA1ABC", true);
            heard = framesInModemLog(air.callerModemLog().substr(logBefore), kStationCall, "JA1ABC",
                                     false);
            return heard >= sent;
        },
        5s))
        << heard << " of " << sent << " heard";
    const std::size_t bound = (login.size() + 127) / 128 + 3;
    EXPECT_GT(login.size(), 800u) << printable(login);
    EXPECT_GE(heard, (login.size() + 127) / 128);
    EXPECT_LE(heard, bound) << login.size() << " bytes of login text in " << heard
                            << " frames; the caller's modem heard:\n"
                            << air.callerModemLog().substr(logBefore);
}

// What shows a digipeated path on the air, from the modems' logs past the
// given offsets: the digipeater repeats the caller's frames and the
// station's, and the station answers over the reversed path, never straight.
void checkThePathOnTheAir(const AirPath& air, std::size_t stationLogFrom, std::size_t digiLogFrom) {
    const std::string viaDigi = "," + air.digipeaterCall();
    const std::string digi = air.digipeaterModemLog().substr(digiLogFrom);
    EXPECT_GT(framesInModemLog(digi, "JA1ABC", kStationCall + viaDigi + "*", true), 0u)
        << "the digipeater repeats the caller's frames\n"
        << digi;
    EXPECT_GT(framesInModemLog(digi, kStationCall, "JA1ABC" + viaDigi + "*", true), 0u)
        << "and the station's";
    const std::string station = air.stationModemLog().substr(stationLogFrom);
    EXPECT_GT(framesInModemLog(station, kStationCall, "JA1ABC" + viaDigi, true), 0u)
        << "the station answers over the reversed path\n"
        << station;
    EXPECT_EQ(framesInModemLog(station, kStationCall, "JA1ABC", true),
              framesInModemLog(station, kStationCall, "JA1ABC" + viaDigi, true))
        << "and never straight to the caller";
}

// A call through a digipeater: three modems on the shared channel, the
// caller calling "JL1XYZ-1 VIA JA1DGI". direwolf's connect report over AGW
// carries no path, so over agw:// the station sees a caller like any other;
// what shows the path is the air itself: the caller's frames repeated by
// the digipeater, and the station's answers going back through it. Then the
// same call on the same air to the station on the modem's KISS port, which
// runs the link itself and so has the path: the TNC's report on the
// station's console and LOG.DAT carry it too.
TEST(OnTheAir, ACallThroughADigipeaterOverAgwAndOverKiss) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    AirOptions options;
    options.everyConfig = {"MODEM 9600"};
    options.digipeater = "JA1DGI";
    ASSERT_TRUE(air.start(dir.path(), options));
    StationRun run(kDemo);
    run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), kStationCall);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << air.logs();
    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC VIA " + air.digipeaterCall()));
    ASSERT_TRUE(waitForPrompts(caller, 1, 60s)) << printable(caller.received()) << air.logs();
    caller.sendLine("V");
    ASSERT_TRUE(waitForPrompts(caller, 2, 60s)) << printable(caller.received()) << air.logs();
    caller.sendLine("B");
    caller.sendLine("");
    EXPECT_TRUE(caller.waitClosed(60s)) << printable(caller.received());

    checkThePathOnTheAir(air, 0, 0);
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC"));
    run.stop();

    const std::size_t stationLogBefore = air.stationModemLog().size();
    const std::size_t digiLogBefore = air.digipeaterModemLog().size();
    StationRun kiss(kDemo);
    kiss.onTheAir("kiss://127.0.0.1:" + std::to_string(air.stationKissPort()), air.callerAgwPort(),
                  kStationCall);
    kiss.setting("display", "terminal");
    ASSERT_TRUE(kiss.prepare());
    // The report scrolls away under the login text at once: what the
    // console wrote to its terminal is played back to find it.
    Tmux console;
    const std::string drawn = (dir.path() / "console.out").string();
    ASSERT_TRUE(
        console.start("cd " + kiss.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
    ASSERT_TRUE(console.record(drawn));
    ASSERT_TRUE(kiss.waitUntilAcceptingCalls(2)) << console.capture() << air.logs();
    Caller kissCaller;
    ASSERT_TRUE(kiss.call(kissCaller, "JA1ABC VIA " + air.digipeaterCall()));
    ASSERT_TRUE(waitForPrompts(kissCaller, 1, 60s))
        << printable(kissCaller.received()) << kiss.stationTncLog() << air.logs();
    ASSERT_TRUE(console.waitFor(" CONNECT: JA1ABC (", 5s));
    // tmux's copy of the output may lag behind its screen a little.
    const auto drawnBy = Clock::now() + 5s;
    bool shown = false;
    while (!(shown = shownOnTheTerminal(readAll(drawn), "*** CONNECTED to JA1ABC VIA JA1DGI")) &&
           Clock::now() < drawnBy)
        ::poll(nullptr, 0, 100);  // a pipe's file offers nothing to wait on; look again soon
    EXPECT_TRUE(shown) << console.capture();
    kissCaller.sendLine("B");
    kissCaller.sendLine("");
    EXPECT_TRUE(kissCaller.waitClosed(60s)) << printable(kissCaller.received());
    checkThePathOnTheAir(air, stationLogBefore, digiLogBefore);
    EXPECT_TRUE(kiss.waitForFile("LOG.DAT", 10s, "JA1ABC VIA JA1DGI"))
        << kiss.readFile("LOG.DAT").value_or("");
}

}  // namespace
}  // namespace testing_support
