// A station asked to end (SIGTERM) while a long reading on the air fills its
// TNC's buffer, on the AGW path and on the KISS path: the reading stops at
// the request instead of going on to its end, the end still sends
// TNC_END.TXT's commands, the caller gets every line the station had sent
// (what its TNC held goes out first) and is then disconnected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "common/board_records.h"
#include "common/text.h"
#include "tests/support/air_path.h"
#include "tests/support/air_session.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kStationCall = "JL1XYZ-1";
// 60 KB: at 9600 baud the air needs about a minute for it, and about ten
// seconds for what the TNC holds (8 KB and the frames in flight).
constexpr int kLongLines = 1000;

std::string longLine(int n) {
    return "line " + std::to_string(n) + " of a long message, sixty bytes or so of it.";
}

// Message 9, a long one, on board 1 of the demo.
void addLongMessage(StationRun& run) {
    const std::filesystem::path board = run.directory() / "BBS" / "BD1";
    std::string index;
    {
        std::ifstream in(board / "INDEX.DAT", std::ios::binary);
        index.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string body = " ALL 2026-12-20 10:00:00 JA1ABC Long\r\n";
    for (int n = 1; n <= kLongLines; ++n) body += longLine(n) + "\r\n";
    station::IndexRecord record;
    record.fileNumber = 9;
    record.postDate = "2026-12-20";
    record.postTime = "10:00";
    record.fromCall = "JA1ABC";
    record.title = "Long";
    record.toCall = "ALL";
    record.setSize(static_cast<long>(body.size()));
    const station::RecordBytes bytes = record.encode();
    index += std::string(bytes.data(), bytes.size());
    std::ofstream(board / "9", std::ios::binary) << body;
    std::ofstream(board / "INDEX.DAT", std::ios::binary) << index;
    std::ofstream(board / "FILENO.DAT", std::ios::binary)
        << station::leftField(station::leftField(" 9", 8), 128);
}

TEST(StopOnTheAir, AStationAskedToEndDuringALongReadingStopsItAndTheCallerGetsWhatWasSent) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    AirOptions options;
    options.everyConfig = {"MODEM 9600"};
    ASSERT_TRUE(air.start(dir.path(), options));
    const std::string paths[] = {"agw://127.0.0.1:" + std::to_string(air.stationAgwPort()),
                                 "kiss://127.0.0.1:" + std::to_string(air.stationKissPort())};
    for (const std::string& com1 : paths) {
        SCOPED_TRACE(com1);
        StationRun run(kDemo);
        run.onTheAir(com1, air.callerAgwPort(), kStationCall);
        ASSERT_TRUE(run.prepare());
        addLongMessage(run);
        ASSERT_TRUE(run.start("hostrun"));
        ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput() << air.logs();
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(waitForPrompts(caller, 1, 30s)) << printable(caller.received());
        // A new station gives its settings before it may read.
        for (const char* line : {"U", "1", "QRV", "TARO", "10", "0", "2"}) caller.sendLine(line);
        ASSERT_TRUE(waitForPrompts(caller, 2, 30s)) << printable(caller.received());
        caller.sendLine("R 9");
        ASSERT_TRUE(caller.expect(longLine(1), 30s)) << printable(caller.received());

        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
        const std::optional<int> status = run.program().waitExit(60s);
        const auto took = std::chrono::steady_clock::now() - asked;
        std::printf("%s: ended %.1f s after the stop request\n", com1.c_str(),
                    std::chrono::duration<double>(took).count());
        ASSERT_TRUE(status) << "still running 60 s after the request";
        EXPECT_EQ(*status, 0) << run.programOutput();
        EXPECT_LT(took, 40s) << "no longer than the air needs for what the TNC held";
        const std::string tncLog = run.stationTncLog();
        EXPECT_THAT(tncLog, HasSubstr("host>tnc command \"MY JL1XYZ\""))
            << "the end's TNC_END.TXT went to the TNC";
        EXPECT_TRUE(caller.waitClosed(30s)) << "the caller is disconnected";
        int lastSent = 0;
        while (tncLog.find(longLine(lastSent + 1)) != std::string::npos) ++lastSent;
        EXPECT_LT(lastSent, kLongLines) << "the reading was cut, not carried to its end first";
        const std::string got = caller.received();  // from line 2: the expect took line 1
        std::size_t at = 0;
        for (int n = 2; n <= lastSent; ++n) {
            at = got.find(longLine(n), at);
            ASSERT_NE(at, std::string::npos)
                << "line " << n << " of the " << lastSent << " sent is lost";
        }
    }
}

}  // namespace
}  // namespace testing_support
