// The board commands end to end: a known station calls the demo station
// through tncsim, lists board 1 page by page, reads a forwarded message and
// asks for the count of new messages on every board.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/sjis.h"
#include "tests/station/seed_records.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BoardCommands, AStationListsPagesReadsAndCountsNewMessagesOnTheDemoStation) {
    StationRun run(kDemo);
    ASSERT_TRUE(run.prepare());
    // JA1ABC is known: settings done, plain texts without a menu, pages of
    // three lines, last here before any of the demo's messages was written.
    SeedUser user{.callsign = "JA1ABC",
                  .logoutDate = "2026-12-01",
                  .logoutTime = "12:00",
                  .linesPerPage = "3",
                  .terminalCode = "2",
                  .registrationState = "2"};
    writeFile(run.directory() / "USER.DAT", userRecordBytes(user));
    writeFile(run.directory() / "STATUS.DAT",
              "5\r\n1\r\nJA1ABC\r\n,B\r\n5\r\nOFF\r\n2000-01-01 JL1XYZ old notice\r\n");
    const std::string board1Before = readFile(run.directory() / "BBS/BD1/INDEX.DAT");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
    // The login's count: boards 1-4 hold 8 + 1 + 3 + 3 messages to "ALL".
    ASSERT_TRUE(caller.expect(station::sjis("新着15件"), 5s)) << printable(caller.received());
    const std::string boardLine = station::sjis(" [1] フリートーク >");
    ASSERT_TRUE(caller.expect(boardLine, 5s));

    // Eight messages, three a page: asked with 5 and 2 left; N ends it.
    caller.sendLine("F");
    ASSERT_TRUE(caller.expect(station::sjis("◎最終ﾌｧｲﾙ番号 NO. 8"), 5s));
    ASSERT_TRUE(caller.expect(" 8     JH1DEF  1220 / 2305     113 ", 5s));
    ASSERT_TRUE(caller.expect(station::sjis("続きを表示しますか？(残り 5件"), 5s));
    caller.sendLine("");
    ASSERT_TRUE(caller.expect(" 5     JA1AAA  1217 / 2248 ", 5s));
    ASSERT_TRUE(caller.expect(station::sjis("続きを表示しますか？(残り 2件"), 5s));
    caller.sendLine("n");
    ASSERT_TRUE(caller.expect(boardLine, 5s));
    EXPECT_THAT(caller.takeReceived(), Not(HasSubstr(" 2     JA1AAA")));

    // A forwarded message: its routing lines are left out.
    caller.sendLine("R 6");
    ASSERT_TRUE(caller.expect(station::sjis("この週末、近くの公園で移動運用をします。"), 5s));
    ASSERT_TRUE(caller.expect(station::sjis("---- No.6 ここまで ----"), 5s));
    ASSERT_TRUE(caller.expect(boardLine, 5s));

    // Option 2: one count line per board, then the same board as before.
    caller.sendLine("N");
    ASSERT_TRUE(caller.expect(station::sjis("2:件数だけ"), 5s));
    caller.sendLine("2");
    for (const char* line : {"[ 1番ボード ]  0 < 8 (8)", "[ 2番ボード ]  3 < 4 (1)",
                             "[ 3番ボード ]  0 < 3 (3)", "[ 4番ボード ]  0 < 3 (3)"})
        ASSERT_TRUE(caller.expect(station::sjis(line), 5s)) << printable(caller.received());
    ASSERT_TRUE(caller.expect(boardLine, 5s));

    caller.sendLine("B");
    ASSERT_TRUE(caller.expect(station::sjis("伝言＞"), 5s));
    caller.sendLine("Boards tested end to end");
    ASSERT_TRUE(caller.waitClosed(20s));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    run.stop();

    // The one reading raised message 6's count; nothing else on the board changed.
    std::string board1After = board1Before;
    ASSERT_EQ(board1After.substr(5 * 128 + 108, 3), "  0");
    board1After.replace(5 * 128 + 108, 3, "  1");
    EXPECT_EQ(readFile(run.directory() / "BBS/BD1/INDEX.DAT"), board1After);
    EXPECT_THAT(run.readFile("LOG.DAT").value_or(""), HasSubstr("']|F,R,N,B "));
}

}  // namespace
}  // namespace testing_support
