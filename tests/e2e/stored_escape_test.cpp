// A stored message that holds the TNC-2's escape (three Ctrl-C) and a TNC
// command, read by a caller with R: the station's TNC takes none of it as a
// command. A TNC-2 on a wire (tncsim) is kept safe by its guard time; the
// TNC inside the program (agw://) takes the break only as a call. On the
// air, the system end that follows a long answer waits until the caller has
// all of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/board_records.h"
#include "common/sjis.h"
#include "common/text.h"
#include "tests/support/air_path.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";
const std::string kPrompt = station::sjis(" [1] フリートーク >");
const std::string kHostile = "\x03\x03\x03MYCALL EVIL3";
// The system-end key as a terminal without function keys types it, and Y.
constexpr std::string_view kSystemEnd =
    "\x1b"
    "0Y\r";
constexpr int kLongLines = 24;

std::string longLine(int n) {
    return "line " + std::to_string(n) + " of a long message, as long as a line of text is.";
}

// Messages 9 (the escape and a command, as a station could have written
// them) and 10 (a long one) on board 1 of the demo.
void addMessages(StationRun& run) {
    const std::filesystem::path board = run.directory() / "BBS" / "BD1";
    std::string index;
    {
        std::ifstream in(board / "INDEX.DAT", std::ios::binary);
        index.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string longBody = " ALL 2026-12-20 10:00:00 JA1ABC Long\r\n";
    for (int n = 1; n <= kLongLines; ++n) longBody += longLine(n) + "\r\n";
    const std::string bodies[] = {
        " ALL 2026-12-20 10:00:00 JA1ABC Test\r\nbefore\r\n" + kHostile + "\r\nafter\r\n",
        longBody};
    for (int n = 9; n <= 10; ++n) {
        station::IndexRecord record;
        record.fileNumber = n;
        record.postDate = "2026-12-20";
        record.postTime = "10:00";
        record.fromCall = "JA1ABC";
        record.title = n == 9 ? "Test" : "Long";
        record.toCall = "ALL";
        record.setSize(static_cast<long>(bodies[n - 9].size()));
        const station::RecordBytes bytes = record.encode();
        index += std::string(bytes.data(), bytes.size());
        std::ofstream(board / std::to_string(n), std::ios::binary) << bodies[n - 9];
    }
    std::ofstream(board / "INDEX.DAT", std::ios::binary) << index;
    std::ofstream(board / "FILENO.DAT", std::ios::binary)
        << station::leftField(station::leftField(" 10", 8), 128);
}

// Logs in (a new station gives its settings before it may read) and reads
// message 9; the caller's session goes on.
void readTheHostileMessage(StationRun& run, Caller& caller, Millis perCommand) {
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect(kPrompt, perCommand)) << printable(caller.received());
    for (const char* line : {"U", "1", "QRV", "TARO", "10", "0", "2"}) caller.sendLine(line);
    ASSERT_TRUE(caller.expect(kPrompt, perCommand)) << printable(caller.received());
    caller.sendLine("R 9");
    ASSERT_TRUE(caller.expect("before\r\n" + kHostile + "\r\nafter", perCommand))
        << "the caller gets it as it is stored: " << printable(caller.received());
    ASSERT_TRUE(caller.expect(kPrompt, perCommand)) << printable(caller.received());
}

// What the station's TNC logged shows the bytes as the station's data in
// transparent mode, and no escape and no command of them.
void expectNothingTakenOver(const std::string& log) {
    EXPECT_THAT(log, HasSubstr("host>tnc transparent \"\\x03\\x03\\x03MYCALL EVIL3\""));
    EXPECT_THAT(log, Not(HasSubstr("command \"MYCALL EVIL3\"")));
    EXPECT_THAT(log, Not(HasSubstr("command character three times")));
}

TEST(StoredEscape, OverATnc2OnAWireTheGuardTimeKeepsItData) {
    StationRun run(kDemo);
    ASSERT_TRUE(run.prepare());
    addMessages(run);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    Caller caller;
    readTheHostileMessage(run, caller, 10s);
    caller.sendLine("B");
    caller.sendLine("");
    EXPECT_TRUE(caller.waitClosed(20s));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    expectNothingTakenOver(run.stationTncLog());
}

TEST(StoredEscape, OnTheAirItIsDataAndTheSystemEndWaitsForTheQueuedTail) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf): no test on the air";
    TempDir dir;
    AirPath air;
    ASSERT_TRUE(air.start(dir.path()));
    StationRun run(kDemo);
    run.onTheAir(air.stationAgwPort(), air.callerAgwPort(), "JL1XYZ-1");
    ASSERT_TRUE(run.prepare());
    addMessages(run);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << air.logs();
    Caller caller;
    readTheHostileMessage(run, caller, 30s);
    expectNothingTakenOver(run.stationTncLog());

    // A long answer, and the system end as soon as it begins to arrive: the
    // rest is queued at the modem, behind the air.
    caller.sendLine("R 10");
    ASSERT_TRUE(caller.expect(longLine(1), 30s)) << printable(caller.received());
    run.sendKeys(kSystemEnd);
    EXPECT_TRUE(caller.expect(longLine(kLongLines), 60s))
        << "the tail was cut: " << printable(caller.received());
    EXPECT_TRUE(caller.waitClosed(60s)) << "disconnected after it";
    EXPECT_EQ(run.program().waitExit(30s), 0) << run.programOutput();
}

}  // namespace
}  // namespace testing_support
