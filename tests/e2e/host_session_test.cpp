// The station end to end: hostrun on the demo station, tncsim on loopback,
// a station calling in as a person with nc would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives a running station through two sessions of the same person and then checks what it left on
// disk. The first call comes from an unknown station that registers, lists the log and leaves a
// notice; the second comes from the same call sign with a suffix and only says bye. The station is
// stopped before its files are read, so the status, user and log checks all describe both sessions
// together.
const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(HostSession, ANewStationRegistersListsTheLogSaysByeAndIsKnownNextTime) {
    StationRun run(kDemo);
    // The directory has to be prepared first, so that the STATUS.DAT written next is in place when
    // hostrun starts; its counters begin at 0, which makes the totals below this test's own.
    ASSERT_TRUE(run.prepare());
    // An old notice, so the bye asks for a new one.
    writeFile(run.directory() / "STATUS.DAT",
              "0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n2020-01-01 JL1XYZ old notice\r\n");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));

    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
        ASSERT_TRUE(caller.expect(station::sjis(" 初めまして！JA1ABC さん。"), 5s));
        // Personal settings: note, name, page length, plain texts, full menu.
        for (const char* line :
             {"U", "1", "QRV", "TARO", "10", "0", "2", "L", "B", "Greetings from the test bench"})
            caller.sendLine(line);
        ASSERT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
        std::string seen = caller.received();
        EXPECT_THAT(seen, HasSubstr("JA1ABC")) << "the log shows the station's own session";
    }
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));

    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC-3"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
        ASSERT_TRUE(caller.expect(station::sjis("さん。 //USER No.1//"), 5s))
            << printable(caller.received());
        // No notice text follows this bye: the one left by the first session is current, and
        // status[6] below still holds it.
        caller.sendLine("B");
        ASSERT_TRUE(caller.waitClosed(20s));
    }
    ASSERT_TRUE(run.waitUntilAcceptingCalls(6));
    run.stop();

    auto status = station::splitTextLines(run.readFile("STATUS.DAT").value_or(""));
    ASSERT_GE(status.size(), 7u);
    EXPECT_EQ(status[0], "2");  // logins
    EXPECT_EQ(status[1], "1");  // users
    EXPECT_EQ(status[2], "JA1ABC");
    EXPECT_EQ(status[3], ",B");
    EXPECT_EQ(status[4], "2");  // sessions
    EXPECT_EQ(status[5], "OFF");
    EXPECT_THAT(status[6], HasSubstr(" JA1ABC Greetings from the test bench"));

    std::string users = run.readFile("USER.DAT").value_or("");
    // One 128-byte record after two logins: JA1ABC-3 was counted on JA1ABC's record. The size is
    // asserted because substr throws when it starts past the end.
    ASSERT_EQ(users.size(), 128u);
    EXPECT_EQ(users.substr(0, 6), "JA1ABC");
    EXPECT_EQ(users.substr(6, 4), " 2  ");   // loginCount
    EXPECT_EQ(users.substr(55, 4), " 0  ");  // writeCount
    EXPECT_EQ(users.substr(59, 8), "QRV     ");
    EXPECT_EQ(users.substr(67, 8), "TARO    ");
    EXPECT_EQ(users.substr(75, 2), "10");
    EXPECT_EQ(users.substr(77, 2), "01");  // plain texts, full menu; settings done with names
    EXPECT_NE(users.substr(25, 10), std::string(10, ' ')) << "the logout is stamped";

    auto log = station::splitTextLines(run.readFile("LOG.DAT").value_or(""));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 24), station::leftField("JA1ABC-3", 22) + " |");
    EXPECT_THAT(log[0], HasSubstr("']|B "));
    EXPECT_EQ(log[1].substr(0, 24), station::leftField("JA1ABC", 22) + " |");
    EXPECT_THAT(log[1], HasSubstr("']|U,L,B "));
    EXPECT_FALSE(std::filesystem::exists(run.directory() / "LOG.DMY"));
}

}  // namespace
}  // namespace testing_support
