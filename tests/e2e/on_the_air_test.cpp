// The station on the air through a software TNC: hostrun on direwolf's AGW
// port (com1 = agw://), a caller on a second direwolf, the two joined by the
// simulated air at 1200 baud (scripts/air-modem), the caller calling in
// through tncsim's stations port bridged to its modem (tncsim --agw). What
// the caller sees must be what it sees through tncsim, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/sjis.h"
#include "platform/serial/agw_frame.h"
#include "tests/support/air_path.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kStationCall = "JL1XYZ-1";

// Times, dates, the minutes connected, the fortune slip and the prize of a
// prompt shown at second 10 of a minute differ from run to run (and the air
// is slower than loopback); everything else must not.
std::string withoutClockAndFortune(const std::string& bytes) {
    static const std::regex clock(
        "[0-9]{2}:[0-9]{2}(:[0-9]{2})?|[0-9]{2,4}[-/][0-9]{2}[-/][0-9]{2}");
    std::string text = std::regex_replace(bytes, clock, "<clock>");
    static const std::regex minutes(" *[0-9]+" + station::sjis("分"));
    text = std::regex_replace(text, minutes, "<minutes>");
    const std::string prize = station::sjis("10秒ちょうどのプロンプト賞");
    for (std::size_t at = text.find(prize); at != std::string::npos; at = text.find(prize)) {
        const std::size_t start = text.rfind("\r\n", at);
        const std::size_t lineStart = start == std::string::npos ? 0 : start + 2;
        const std::size_t end = text.find(">\r\n", at);
        text.erase(lineStart, end == std::string::npos ? std::string::npos : end + 3 - lineStart);
    }
    const std::string fortune = station::sjis("本日の運勢 (おみくじ):\r\n");
    for (std::size_t at = text.find(fortune); at != std::string::npos;
         at = text.find(fortune, at + 1)) {
        const std::size_t start = at + fortune.size();
        text.replace(start, text.find("\r\n", start) - start, "<fortune>");
    }
    return text;
}

const std::string kPrompt = station::sjis(" [1] フリートーク >");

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

// A station of the test's own on the caller's modem, speaking AGW itself:
// for the call that the station refuses while it is in a session.
class AgwStation : public Connection {
  public:
    void send(const station::agw::Frame& frame) { Connection::send(station::agw::encode(frame)); }
    // Waits for a frame of `kind` from the server; the frames before it are dropped.
    std::optional<station::agw::Frame> expect(char kind, Millis timeout) {
        std::optional<station::agw::Frame> found;
        waitUntil(
            [&] {
                while (!frames_.empty() && !found) {
                    if (frames_.front().kind == kind) found = frames_.front();
                    frames_.erase(frames_.begin());
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

  protected:
    void absorb(std::string_view wire) override { decoder_.feed(wire, frames_); }

  private:
    station::agw::Decoder decoder_;
    std::vector<station::agw::Frame> frames_;
};

// The prompts in what a caller has received.
std::size_t prompts(const Caller& caller) {
    std::size_t seen = 0;
    for (std::size_t at = caller.received().find(kPrompt); at != std::string::npos;
         at = caller.received().find(kPrompt, at + 1))
        ++seen;
    return seen;
}

bool waitForPrompt(Caller& caller, std::size_t count, Millis timeout) {
    return caller.waitUntil([&] { return prompts(caller) >= count; }, timeout);
}

// The whole session: the login, the settings of a new station, the log, the
// version, the list, a message read, one written in Japanese, the new
// messages and the bye with its notice. Each command is typed once the
// station has answered the one before, as a person at a terminal types.
std::string wholeSession(StationRun& run, Millis perCommand) {
    Caller caller;
    EXPECT_TRUE(run.call(caller, "JA1ABC"));
    EXPECT_TRUE(waitForPrompt(caller, 1, perCommand)) << printable(caller.received());
    const std::vector<std::vector<std::string>> commands = {
        {"U", "1", "QRV", "TARO", "10", "0", "2"},
        {"L"},
        {"V"},
        {"F"},
        {"R 1"},
        {"W", station::sjis("空からのテスト"), station::sjis("こんにちは、電波の上から。"),
         "73 de JA1ABC", "."},
        {"N"},
    };
    std::size_t prompts = 1;
    for (const auto& lines : commands) {
        for (const std::string& line : lines) caller.sendLine(line);
        EXPECT_TRUE(waitForPrompt(caller, ++prompts, perCommand))
            << lines[0] << ": " << printable(caller.received());
    }
    caller.sendLine("B");
    caller.sendLine("A notice from the air");
    EXPECT_TRUE(caller.waitClosed(perCommand)) << printable(caller.received());
    return caller.takeReceived();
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
        ASSERT_TRUE(waitForPrompt(caller, 1, 30s)) << printable(caller.received());
        const auto sent = Clock::now();
        caller.sendLine("V");
        ASSERT_TRUE(waitForPrompt(caller, 2, 30s)) << printable(caller.received());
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
        ASSERT_TRUE(waitForPrompt(caller, 3, 30s)) << printable(caller.received());
        caller.hangUp();
    }
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4, 40s)) << run.stationTncLog() << air.logs();
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 5s, "JA1ABC"));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC-3"));
        ASSERT_TRUE(waitForPrompt(caller, 1, 30s)) << printable(caller.received()) << air.logs();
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

// The I frames from `from` to `to` in a modem's log: with `sent` those it
// sent ("[0L] FROM>TO...:(I cmd, ..."), else those it heard ("[0.3] ...").
std::size_t iFrames(std::string_view log, std::string_view from, std::string_view to, bool sent) {
    std::size_t frames = 0;
    const std::string addresses = std::string(from) + ">" + std::string(to);
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        const std::size_t close = line.find("] ");
        if (!line.starts_with("[0") || close == std::string_view::npos) continue;
        const bool sentLine = line.substr(0, close).find('.') == std::string_view::npos;
        const std::string_view rest = line.substr(close + 2);
        const std::size_t colon = rest.find(':');
        if (sentLine != sent || colon == std::string_view::npos) continue;
        const std::string_view path = rest.substr(0, colon);
        if ((path == addresses || path.starts_with(addresses + ",")) &&
            rest.substr(colon + 1).starts_with("(I "))
            ++frames;
    }
    return frames;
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
    ASSERT_TRUE(waitForPrompt(caller, 1, 60s)) << printable(caller.received());
    // The login as the air carried it (the stations port writes each CR as CR LF).
    std::string login =
        caller.received().substr(0, caller.received().find(kPrompt) + kPrompt.size());
    for (std::size_t at = login.find("\r\n"); at != std::string::npos; at = login.find("\r\n", at))
        login.erase(at + 1, 1);
    // Every frame the station's modem sent is in the caller's modem's log.
    std::size_t heard = 0, sent = 0;
    EXPECT_TRUE(caller.waitUntil(
        [&] {
            sent = iFrames(air.stationModemLog(), kStationCall, "JA1ABC", true);
            heard = iFrames(air.callerModemLog().substr(logBefore), kStationCall, "JA1ABC", false);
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

// A call through a digipeater: three modems on the shared channel, the
// caller calling "JL1XYZ-1 VIA JA1DGI". direwolf's connect report over AGW
// carries no path, so over agw:// the station sees a caller like any other;
// what shows the path is the air itself: the caller's frames repeated by
// the digipeater, and the station's answers going back through it.
TEST(OnTheAir, ACallThroughADigipeater) {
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
    ASSERT_TRUE(waitForPrompt(caller, 1, 60s)) << printable(caller.received()) << air.logs();
    caller.sendLine("V");
    ASSERT_TRUE(waitForPrompt(caller, 2, 60s)) << printable(caller.received()) << air.logs();
    caller.sendLine("B");
    caller.sendLine("");
    EXPECT_TRUE(caller.waitClosed(60s)) << printable(caller.received());

    const std::string viaDigi = ",JA1DGI";
    const std::string digi = air.digipeaterModemLog();
    EXPECT_GT(iFrames(digi, "JA1ABC", kStationCall + viaDigi + "*", true), 0u)
        << "the digipeater repeats the caller's frames\n"
        << digi;
    EXPECT_GT(iFrames(digi, kStationCall, "JA1ABC" + viaDigi + "*", true), 0u)
        << "and the station's";
    const std::string station = air.stationModemLog();
    EXPECT_GT(iFrames(station, kStationCall, "JA1ABC" + viaDigi, true), 0u)
        << "the station answers over the reversed path\n"
        << station;
    EXPECT_EQ(iFrames(station, kStationCall, "JA1ABC", true),
              iFrames(station, kStationCall, "JA1ABC" + viaDigi, true))
        << "and never straight to the caller";
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC"));
    // Over kiss:// the station runs the link itself and sees the path: there
    // the console's " CONNECT: " line and LOG.DAT carry "VIA JA1DGI", which a
    // test of the KISS path checks on this same air.
}

}  // namespace
}  // namespace testing_support
