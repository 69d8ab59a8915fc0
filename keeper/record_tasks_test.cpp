// Tasks 1, 4, 5 and 8 on the station-wide files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/user_record.h"
#include "tests/station/keeper_station.h"

namespace keeper {
namespace {

using ::testing::HasSubstr;
using testing_support::KeeperStation;
using testing_support::ScreenWatch;

// The second line is the user count and the fifth the session counter. These are the two lines the
// tests below expect to change.
constexpr const char* kStatus =
    "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n2026-12-19 JA1ABC notice\r\n";

// One register record as it lies in the file. Joining several results gives a register whose
// record numbers follow the order of joining, which the tie test depends on.
std::string user(const std::string& callsign, long logins, long writes) {
    station::UserRecord record;
    record.callsign = callsign;
    record.loginCount = logins;
    record.writeCount = writes;
    const station::RecordBytes bytes = record.encode();
    return std::string(bytes.data(), bytes.size());
}

// Numbered from the top, and the top is the newest end of the log. logLines(20) is therefore also
// what must be left of any longer log.
std::string logLines(int count) {
    std::string log;
    for (int i = 1; i <= count; ++i) log += "JA1ABC line " + std::to_string(i) + "\r\n";
    return log;
}

TEST(KeeperResetFiles, EmptiesTheRegisterTheLogAndTheStatus) {
    KeeperStation station;
    station.dir.write("USER.DAT", user("JA1ABC", 1, 1));
    station.dir.write("LOG.DAT", logLines(3));
    // The task's key, the password, then the yes to the question.
    station.type({"1", "SECRET", "Y"});
    station.run();
    EXPECT_FALSE(station.dir.exists("USER.DAT"));
    EXPECT_EQ(station.dir.read("LOG.DAT"), "");
    EXPECT_EQ(station.dir.read("STATUS.DAT"), "");
}

// Each case stops at a later gate than the one before: the password, the question, the missing
// register. The last shows that the register is looked for before the first write, since log and
// status are still whole after a full yes.
TEST(KeeperResetFiles, WrongPasswordNoOrAMissingRegisterResetNothing) {
    struct Case {
        bool registerThere;
        std::vector<std::string> answers;
        const char* shown;
    } cases[] = {
        {true, {"1", "SECRE"}, "パスワードが違います！"},
        {true, {"1", "SECRET", "N"}, "◎ログ情報を初期化しますか (Y/N)"},
        {false, {"1", "SECRET", "Y"}, "ファイルがありません...."},
    };
    for (const Case& c : cases) {
        KeeperStation station;
        // The test station starts out with a USER.DAT, so this case has to take it away.
        if (!c.registerThere) std::filesystem::remove(station.dir.file("USER.DAT"));
        station.dir.write("LOG.DAT", logLines(3));
        // Read back rather than written by the test: whatever status the station starts with must
        // still be there afterwards.
        const std::string status = station.dir.read("STATUS.DAT");
        // Set up before run(), because the text belongs to a screen in the middle of the run and
        // the menu may have been drawn again by the time run() returns.
        ScreenWatch shown(station, c.shown);
        station.type(c.answers);
        station.run();
        EXPECT_TRUE(shown.seen) << c.shown;
        EXPECT_EQ(station.dir.read("LOG.DAT"), logLines(3)) << c.shown;
        EXPECT_EQ(station.dir.read("STATUS.DAT"), status) << c.shown;
        EXPECT_EQ(station.dir.exists("USER.DAT"), c.registerThere);
    }
}

// Task 1 leaves STATUS.DAT empty, and task 5 then reads that empty file. The expected text shows
// that the values in memory survive the reading and are written out again, with the session
// counter at 0.
TEST(KeeperResetFiles, ALaterSessionCountResetWritesTheValuesHeldSinceTheStart) {
    KeeperStation station;
    station.dir.write("STATUS.DAT", kStatus);
    station.type({"1", "SECRET", "Y", "5", "Y"});
    station.run();
    // The user count is the one checked at the start, against an empty
    // register.
    EXPECT_EQ(station.dir.read("STATUS.DAT"),
              "3\r\n0\r\nJA1ABC\r\n,L,B\r\n0\r\nON\r\n2026-12-19 JA1ABC notice\r\n"
              "2026-12-19 JA1ABC notice\r\n");
}

TEST(KeeperSessionCount, WritesZeroAndKeepsTheRest) {
    KeeperStation station;
    station.dir.write("STATUS.DAT", kStatus);
    ScreenWatch count(station, "ただ今システム起動回数は 7 回です。");
    // A small y here and a capital Y in the test above cover both forms isYes() takes.
    station.type({"5", "y"});
    station.run();
    EXPECT_TRUE(count.seen);
    // The user count is the one checked at the start, against an empty
    // register.
    EXPECT_EQ(station.dir.read("STATUS.DAT"),
              "3\r\n0\r\nJA1ABC\r\n,L,B\r\n0\r\nON\r\n2026-12-19 JA1ABC notice\r\n"
              "2026-12-19 JA1ABC notice\r\n");

    // The answer no must leave the file exactly as written. Even the user count is still 2,
    // although the program holds 0 for it by then, so neither the start nor the reading writes the
    // status.
    KeeperStation declined;
    declined.dir.write("STATUS.DAT", kStatus);
    declined.type({"5", "n"});
    declined.run();
    EXPECT_EQ(declined.dir.read("STATUS.DAT"), kStatus);
}

// The cases lie above, on and below the limit of twenty, and at an empty log, where the range of
// kept lines is empty too.
TEST(KeeperShortenLog, KeepsTheNewestTwentyLines) {
    struct Case {
        int lines;
        int kept;
    } cases[] = {{35, 20}, {20, 20}, {5, 5}, {0, 0}};
    for (const Case& c : cases) {
        KeeperStation station;
        station.dir.write("LOG.DAT", logLines(c.lines));
        station.type({"4"});
        station.run();  // waits at the question
        EXPECT_THAT(station.screen(),
                    HasSubstr("ただ今のログ件数は  " + std::to_string(c.lines) + " 件です"));
        // The second run begins at the menu again, so the task's key is typed once more before the
        // Y.
        station.type({"4", "Y"});
        station.run();
        EXPECT_EQ(station.dir.read("LOG.DAT"), logLines(c.kept)) << c.lines;
        EXPECT_FALSE(station.dir.exists("LOG.DMY"));
    }
}

// The kept lines are appended to a leftover LOG.DMY, whose lines stay in
// front of them; the count is LOG.DAT's alone.
TEST(KeeperShortenLog, ALeftoverCopyKeepsItsLinesInFront) {
    KeeperStation station;
    station.dir.write("LOG.DAT", logLines(25));
    station.dir.write("LOG.DMY", "JA9OLD left over\r\nJA9OLD second\r\n");
    station.type({"4"});
    station.run();  // waits at the question
    EXPECT_THAT(station.screen(), HasSubstr("ただ今のログ件数は  25 件です"));
    station.type({"4", "Y"});
    station.run();
    EXPECT_EQ(station.dir.read("LOG.DAT"), "JA9OLD left over\r\nJA9OLD second\r\n" + logLines(20));
    EXPECT_FALSE(station.dir.exists("LOG.DMY"));
}

// The records are chosen so that each rule shows: JA1AAA and JA1CCC tie at 5 logins, JA1BBB has no
// writes at all, and JA1XXX has the highest login count but lies outside the user count.
TEST(KeeperTally, TopTenWithTiesToTheLaterRecordAndNocallForEmptyPlaces) {
    KeeperStation station;
    // The second line says 3 users while four records follow, so JA1XXX with its 99 must not
    // appear in either file.
    station.dir.write("STATUS.DAT", "3\r\n3\r\n\r\n\r\n0\r\nON\r\n\r\n");
    station.dir.write("USER.DAT", user("JA1AAA", 5, 2) + user("JA1BBB", 12, 0) +
                                      user("JA1CCC", 5, 1234) + user("JA1XXX", 99, 99));
    // The 8 is typed only once because the task asks again after each list. The empty answers are
    // the Return that ends a list, and the 3 leaves the task.
    station.type({"8", "1", "", "2", "", "3"});
    station.run();
    std::string places;
    const char* labels[] = {"  １位", "  ２位", "  ３位", "  ４位", "  ５位",
                            "  ６位", "  ７位", "  ８位", "  ９位", "１０位"};
    // `count` comes already padded to six columns, so the expected rows don't lean on the number
    // formatting they are meant to check.
    auto place = [&](int r, const std::string& count, const std::string& call) {
        return "   " + station::sjis(labels[r]) + "   " + count + "    " + call + "\r\n";
    };
    std::string logins =
        place(0, "    12", "JA1BBB") + place(1, "     5", "JA1CCC") + place(2, "     5", "JA1AAA");
    for (int r = 3; r < 10; ++r) logins += place(r, "     0", "NOCALL");
    const std::string tail = std::string(53, ' ') + "\r\n" + std::string(14, ' ') + "2026-12-20" +
                             station::sjis(" 現在") + "\r\n";
    EXPECT_EQ(station.dir.read("TEXT/SYUKEI1.TXT"),
              ">\r\n" + station::sjis("     コネクト回数別ベスト１０") + "\r\n\r\n" +
                  station::sjis("  __[順位]_[ｺﾈｸﾄ回数]_[CALL]__ ") + "\r\n" + logins + tail);
    // JA1BBB with 0 writes still comes before the NOCALL rows: a count equal to the starting 0 is
    // enough for a place.
    std::string writes =
        place(0, "  1234", "JA1CCC") + place(1, "     2", "JA1AAA") + place(2, "     0", "JA1BBB");
    for (int r = 3; r < 10; ++r) writes += place(r, "     0", "NOCALL");
    EXPECT_EQ(station.dir.read("TEXT/SYUKEI2.TXT"),
              ">\r\n" + station::sjis("     書き込み回数別ベスト１０") + "\r\n\r\n" +
                  station::sjis("  __[順位]_[書込回数]_[CALL]__ ") + "\r\n" + writes + tail);
}

// The directory is first needed when the finished list is written, so the ranking has already run
// when the error appears. The name ends with a backslash because the file name is joined straight
// onto it.
TEST(KeeperTally, AMissingTextDirectoryIsTheErrorTraps) {
    KeeperStation station;
    station.settings[43] = "NOWHERE\\";
    ScreenWatch missing(station, "ファイルがありません....");
    station.type({"8", "1"});
    station.run();
    EXPECT_TRUE(missing.seen);
}

}  // namespace
}  // namespace keeper
