// Tasks 3, 2 and 7 on scratch boards, and the renumbering stopped at every
// change it makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/board_records.h"
#include "common/board_renumbering.h"
#include "common/text_file.h"
#include "tests/station/keeper_station.h"

namespace keeper {
namespace {

using ::testing::HasSubstr;
using testing_support::KeeperStation;
using testing_support::ScreenWatch;

// Checks the board tasks by typing answers into a KeeperStation and then reading the files of its
// scratch boards, with ScreenWatch or the onWait hook catching what the screen shows on the way.
// Many renumbering tests share one five-message board, fiveMessages, and one picture of its end
// state, expectRenumberedBoard, so interrupted runs are held to the same result as an undisturbed
// one. Interruptions come in two kinds: a stop request noticed between steps, and a child process
// killed just before a chosen change. Date, time, title, size and read count come from the message
// number, which makes a moved record recognisable.
station::IndexRecord message(long number, const std::string& from, const std::string& state = "  ",
                             const std::string& to = "ALL") {
    station::IndexRecord record;
    record.fileNumber = number;
    record.postDate = "2026-12-0" + std::to_string(number % 10);
    record.postTime = "09:1" + std::to_string(number % 10);
    record.fromCall = from;
    record.title = "Title " + std::to_string(number);
    record.setSize(100 + number);
    record.messageState = state;
    record.toCall = to;
    record.readCount = number;
    return record;
}

std::string recordBytes(const station::IndexRecord& record) {
    const station::RecordBytes bytes = record.encode();
    return std::string(bytes.data(), bytes.size());
}

std::string counterBytes(long last) {
    const station::RecordBytes bytes = station::FileNumberRecord{last}.encode();
    return std::string(bytes.data(), bytes.size());
}

// A board directory holding `records` as INDEX.DAT, their number as
// FILENO.DAT and a body "body <n>" for each.
void seedBoard(KeeperStation& station, const std::string& directory,
               const std::vector<station::IndexRecord>& records) {
    std::string index;
    for (const auto& record : records) {
        index += recordBytes(record);
        // The body is filed under the message's own number, while the index is in the order given
        // and the counter is the list's length, so the records have to be numbered 1, 2, 3 and so
        // on for the three to agree.
        station.dir.write(directory + "/" + std::to_string(record.fileNumber),
                          "body " + std::to_string(record.fileNumber) + "\r\n");
    }
    station.dir.write(directory + "/INDEX.DAT", index);
    station.dir.write(directory + "/FILENO.DAT", counterBytes(static_cast<long>(records.size())));
}

// Messages 1-5 of board 1 with 2 and 4 killed (in both ways the renumbering
// knows), and 3 killed with "K", which keeps its place.
std::vector<station::IndexRecord> fiveMessages() {
    // Message 2 is killed by six asterisks in place of the sender, message 4 by an asterisk in the
    // state. Survivors 1, 3 and 5 become 1, 2 and 3: one stays, one takes a dropped message's
    // number, and one takes a number that another survivor has to leave first.
    return {message(1, "JA1AAA"), message(2, "******"), message(3, "JA1CCC", " K"),
            message(4, "JA1DDD", " *"), message(5, "JA1EEE", "PN", "JA1AAA")};
}

std::string renumbered(station::IndexRecord record, long number) {
    record.fileNumber = number;
    return recordBytes(record);
}

// What the board of fiveMessages() is after the renumbering.
void expectRenumberedBoard(const KeeperStation& station) {
    const auto records = fiveMessages();
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT"),
              recordBytes(records[0]) + renumbered(records[2], 2) + renumbered(records[4], 3));
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT"), counterBytes(3));
    EXPECT_EQ(station.dir.read("BBS/BD1/1"), "body 1\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/2"), "body 3\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/3"), "body 5\r\n");
    // The dropped records' bodies are kept under names of their own, none
    // replaced by a move.
    EXPECT_EQ(station.dir.read("BBS/BD1/2.KPT"), "body 2\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/4.KPT"), "body 4\r\n");
    // Numbers above the new last one must be free again: 4 was set aside and 5 moved to 3.
    EXPECT_FALSE(station.dir.exists("BBS/BD1/4"));
    EXPECT_FALSE(station.dir.exists("BBS/BD1/5"));
    EXPECT_FALSE(station.dir.exists("BBS/BD1/RENUMBER.DAT"));
    for (const auto& entry : std::filesystem::directory_iterator(station.dir.file("BBS/BD1")))
        EXPECT_NE(entry.path().extension(), ".NEW") << entry.path();
}

TEST(KeeperRenumbering, KilledMessagesLeaveAndTheNumbersCloseUp) {
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    station.type({"3", "y", "1"});
    station.run();
    expectRenumberedBoard(station);
    // The renumbered record as stored: number 2, everything else of message 3.
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT").substr(128, 23),
              " 2      2026-12-03"
              "09:13");
    EXPECT_FALSE(station.dir.exists("BBS/BD1/INDEXCH.DAT"));  // it became INDEX.DAT
}

TEST(KeeperRenumbering, ShowsEveryMoveAndTheEnd) {
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    std::vector<std::string> seen;
    // Screens are collected at each wait, since text shown by the task may be gone when the run
    // ends.
    station.platform.onWait = [&] { seen.push_back(station.screen()); };
    station.type({"3", "Y", "1"});
    station.run();
    std::string all;
    for (const auto& s : seen) all += s;
    EXPECT_THAT(all, HasSubstr("◎ 1番の書き込みファイルをソートします..."));
    EXPECT_THAT(all, HasSubstr("=旧=  =新="));
    EXPECT_THAT(all, HasSubstr(std::string(32, ' ') + " 3  → 2 "));
    EXPECT_THAT(all, HasSubstr(std::string(32, ' ') + " 5  → 3 "));
    EXPECT_THAT(all, HasSubstr("ファイルのソート完了！！"));
    // The bodies of the dropped records 2 and 4 are set aside before
    // anything moves: told once, after the moves are shown, each named on
    // the screen and on standard error.
    const auto end = std::find_if(seen.begin(), seen.end(), [](const std::string& s) {
        // The first screen with the closing line still holds the moves and the notices above it,
        // so their order can be compared by position.
        return s.find("ファイルのソート完了！！") != std::string::npos;
    });
    ASSERT_NE(end, seen.end());
    const std::string& last = *end;
    const std::size_t move3 = last.find(" 5  → 3 "), notice = last.find("異常があり修正します。"),
                      kept2 = last.find("BBS\\BD1\\2.KPT: the body of no live message, kept"),
                      kept4 = last.find("BBS\\BD1\\4.KPT: the body of no live message, kept");
    ASSERT_NE(notice, std::string::npos) << last;
    EXPECT_LT(move3, notice) << last;
    EXPECT_LT(notice, kept2) << last;
    EXPECT_LT(kept2, kept4) << last;
    EXPECT_EQ(last.find("異常があり修正します。", notice + 1), std::string::npos) << last;
    EXPECT_THAT(
        station.platform.operatorReports,
        ::testing::ElementsAre("keeprun: BBS\\BD1\\2.KPT: the body of no live message, kept",
                               "keeprun: BBS\\BD1\\4.KPT: the body of no live message, kept"));
}

TEST(KeeperRenumbering, ABodySetAsideBeforeIsNeverReplaced) {
    // A second renumbering that drops another body 2 keeps both.
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    station.dir.write("BBS/BD1/2.KPT", "kept before\r\n");
    station.dir.write("BBS/BD1/4.KPT", "kept before 4\r\n");
    station.dir.write("BBS/BD1/4.KPT.2", "kept before 4 again\r\n");
    station.type({"3", "Y", "1"});
    station.run();
    // expectRenumberedBoard does not fit here, as it wants body 2 in 2.KPT. A taken name gets a
    // number at its end: 2.KPT exists, so body 2 goes to 2.KPT.2, and with 4.KPT and 4.KPT.2 both
    // taken, body 4 goes to 4.KPT.3.
    EXPECT_EQ(station.dir.read("BBS/BD1/2.KPT"), "kept before\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/2.KPT.2"), "body 2\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/4.KPT"), "kept before 4\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/4.KPT.2"), "kept before 4 again\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/4.KPT.3"), "body 4\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/2"), "body 3\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/3"), "body 5\r\n");
}

TEST(KeeperRenumbering, AStopEndsItBetweenStepsAndTheNextRunFinishesIt) {
    // A signal at any point of the renumbering: the program ends there
    // (status 0, no error), and task 3 run again leaves the board as one
    // renumbering without a stop does.
    int stoppedMidway = 0;
    // Each round starts from a fresh board and lets the stop come one look later. The loop has no
    // upper limit of its own; it ends with the first round in which the whole run finishes before
    // the stop is raised.
    for (int looks = 0;; ++looks) {
        KeeperStation station;
        seedBoard(station, "BBS/BD1", fiveMessages());
        station.type({"3", "Y", "1"});
        station.platform.stopAfterLooks = looks;
        const int status = station.run();
        if (!station.platform.stopRequest) break;  // it finished before the signal
        SCOPED_TRACE("stopped at look " + std::to_string(looks));
        EXPECT_EQ(status, 0);
        // A journal left on the disk shows that the stop fell inside the renumbering. Without such
        // rounds the test would pass while covering only stops before or after it, which is why
        // the count is checked at the end.
        if (station.dir.exists("BBS/BD1/RENUMBER.DAT")) ++stoppedMidway;
        station.platform.stopRequest = false;
        station.platform.stopAfterLooks = -1;
        station.platform.keys.clear();  // what the first run had not taken yet
        station.type({"3", "Y", "1"});
        station.run();
        expectRenumberedBoard(station);
    }
    EXPECT_GT(stoppedMidway, 0);
}

TEST(KeeperRenumbering, AStrayNewFileIsNoFinishedMove) {
    // A "2.NEW" from nowhere (no renumbering is under way) would pass for
    // message 3 already moved, and message 3 would be lost.
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    // Bodies pass through names such as 2.NEW on the way to 2, so this file sits exactly where
    // message 3 has to go through.
    station.dir.write("BBS/BD1/2.NEW", "stale\r\n");
    station.type({"3", "Y", "1"});
    station.run();
    expectRenumberedBoard(station);
}

TEST(KeeperRenumbering, TheBoardAnswerIsReadAsANumber) {
    // "1x" is board 1, as typed in the heading; "abc" is board 0.
    KeeperStation one;
    seedBoard(one, "BBS/BD1", fiveMessages());
    ScreenWatch heading(one, "◎ 1X番の書き込みファイルをソートします...");
    one.type({"3", "Y", "1x"});
    one.run();
    EXPECT_TRUE(heading.seen);
    expectRenumberedBoard(one);

    KeeperStation zero;
    seedBoard(zero, "BBS/BD0", fiveMessages());
    // Text without digits counts as 0, so the answer is valid and board 0 is renumbered, not
    // refused.
    zero.type({"3", "Y", "abc"});
    zero.run();
    EXPECT_EQ(zero.dir.read("BBS/BD0/FILENO.DAT"), counterBytes(3));
    EXPECT_EQ(zero.dir.read("BBS/BD0/2"), "body 3\r\n");
}

TEST(KeeperRenumbering, ADamagedJournalIsSetAsideAndTheBoardRenumbered) {
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    station.dir.write("BBS/BD1/RENUMBER.DAT", "garbage\r\n");
    bool told = false;
    station.platform.onWait = [&] {
        const std::string screen = station.screen();
        told = told ||
               (screen.find("BBS\\BD1\\RENUMBER.DAT: is damaged: too short") != std::string::npos &&
                screen.find("kept as RENUMBER.BAD") != std::string::npos);
    };
    station.type({"3", "Y", "1"});
    station.run();
    EXPECT_TRUE(told);
    EXPECT_EQ(station.dir.read("BBS/BD1/RENUMBER.BAD"), "garbage\r\n");
    expectRenumberedBoard(station);
}

TEST(KeeperRenumbering, ABoardWithNothingKilledKeepsItsIndex) {
    KeeperStation station;
    // The K state does not make the renumbering drop a message, so message 2 stays and there is no
    // gap to close.
    const std::vector<station::IndexRecord> records = {message(1, "JA1AAA"),
                                                       message(2, "JA1BBB", " K")};
    seedBoard(station, "BBS/BD1", records);
    const std::string index = station.dir.read("BBS/BD1/INDEX.DAT");
    ScreenWatch done(station, "書き込みファイルソート完了！");
    station.type({"3", "Y", "1"});
    station.run();
    EXPECT_TRUE(done.seen);
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT"), index);
    // With nothing to change, the rebuilt index is not moved into place and stays beside the
    // original with the same bytes. After a renumbering that drops messages, INDEXCH.DAT is gone.
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEXCH.DAT"), index);
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT"), counterBytes(2));
    EXPECT_EQ(station.dir.read("BBS/BD1/2"), "body 2\r\n");
}

TEST(KeeperRenumbering, RefusedAnswersChangeNothing) {
    struct Case {
        std::vector<std::string> answers;
        const char* shown;
    } cases[] = {
        {{"3", "N"}, "ソート処理を実行しますか? <Y/N>"},
        {{"3", "Y", "3"}, "ボードは(0～ 2 )の範囲で選択して下さい。"},
        {{"3", "Y", "-1"}, "ボードは(0～ 2 )の範囲で選択して下さい。"},
        {{"3", "Y", "-2x"}, "ボードは(0～ 2 )の範囲で選択して下さい。"},
        {{"3", "Y", std::string(10000, '1')}, "ボードは(0～ 2 )の範囲で選択して下さい。"},
    };
    // The station has three boards, 0 to 2, so 3 and the negative answers fall outside. The 10000
    // ones check that a number too big for a long is refused and does not wrap round into the
    // valid range. That INDEXCH.DAT is missing shows the renumbering never began.
    for (const Case& c : cases) {
        KeeperStation station;
        seedBoard(station, "BBS/BD1", fiveMessages());
        const std::string index = station.dir.read("BBS/BD1/INDEX.DAT");
        ScreenWatch shown(station, c.shown);
        station.type(c.answers);
        station.run();
        EXPECT_TRUE(shown.seen) << c.answers.back().substr(0, 10);
        EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT"), index);
        EXPECT_EQ(station.dir.read("BBS/BD1/3"), "body 3\r\n");
        EXPECT_FALSE(station.dir.exists("BBS/BD1/INDEXCH.DAT"));
    }
}

TEST(KeeperRenumbering, AMissingBodyStopsItBeforeAnythingMoves) {
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    // Message 5 is the last to move, so a check made only when each body is reached would find the
    // gap after message 3 had already gone to 2. The untouched index, body 3 and counter of 5 show
    // that the check comes first.
    std::filesystem::remove(station.dir.file("BBS/BD1/5"));
    const std::string index = station.dir.read("BBS/BD1/INDEX.DAT");
    ScreenWatch missing(station, "ファイルがありません....");
    station.type({"3", "Y", "1"});
    station.run();
    EXPECT_TRUE(missing.seen);
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT"), index);
    EXPECT_EQ(station.dir.read("BBS/BD1/3"), "body 3\r\n");
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT"), counterBytes(5));
}

// The renumbering in a child process that is killed (SIGKILL) just before
// its `stopAt`-th change on the disk; true when it got that far.
bool renumberUntilKilled(const KeeperStation& station, int stopAt) {
    const station::StationFiles files = station.files();
    pid_t child = ::fork();
    if (child == 0) {
        int changes = 0;
        station::RenumberWatch watch;
        watch.beforeChange = [&] {
            // The hook runs before the change it announces, so stopAt 1 dies with the disk
            // untouched and stopAt 5 with four changes made. SIGKILL cannot be caught, so no
            // destructor or clean-up tidies the board.
            if (++changes == stopAt) ::raise(SIGKILL);
        };
        // The child must not return into the test, or it would go on running the suite as a second
        // process. _exit leaves without exit handlers or destructors, and status 2 tells the
        // parent of an exception.
        try {
            station::renumberBoard(files, "BBS\\BD1\\", watch);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the renumbering failed before change " << stopAt;
    // False means the child finished with fewer changes than stopAt, which the callers use to end
    // their loops.
    return WIFSIGNALED(status);
}

TEST(KeeperRenumbering, ASecondRunRepairsABoardKilledAtAnyChange) {
    for (bool stray : {false, true}) {
        int stops = 0;
        for (int stopAt = 1;; ++stopAt) {
            KeeperStation station;
            seedBoard(station, "BBS/BD1", fiveMessages());
            // A leftover "3.NEW" is cleared first, one change more.
            if (stray) station.dir.write("BBS/BD1/3.NEW", "stale\r\n");
            if (!renumberUntilKilled(station, stopAt)) break;
            ++stops;
            SCOPED_TRACE("killed before change " + std::to_string(stopAt) +
                         (stray ? " with a stray 3.NEW" : ""));
            // No body is lost meanwhile: each is under its old or new number,
            // on its way between them, or set aside.
            int bodies = 0;
            // Counts files by how their content starts, whether they have a number, a .NEW or a
            // .KPT name; the stray file holds other text and is left out. Exactly 5 also rules out
            // a body that is on the disk twice.
            for (const auto& entry :
                 std::filesystem::directory_iterator(station.dir.file("BBS/BD1")))
                bodies += station.dir.read("BBS/BD1/" + entry.path().filename().string())
                              .starts_with("body ");
            EXPECT_EQ(bodies, 5);
            station.type({"3", "Y", "1"});
            station.run();
            expectRenumberedBoard(station);
        }
        // Two bodies set aside, INDEXCH.DAT, the journal, two moves, the
        // journal again, two placings, the index, the counter, the journal's end.
        EXPECT_GE(stops, stray ? 13 : 12);
    }
}

TEST(KeeperRenumbering, ARepairStoppedAgainIsRepairedByTheNextRun) {
    // Stopped while setting aside, while moving, at the phase change, while
    // placing, before the counter.
    for (int firstStop : {2, 5, 7, 9, 11}) {
        // Counted in the order given at the end of the test above, the first run dies before the
        // second body is set aside (2), the first move (5), the journal's second writing (7), the
        // second placing (9) and the counter (11). The inner loop then kills the repair at each of
        // its own changes.
        for (int secondStop = 1;; ++secondStop) {
            KeeperStation station;
            seedBoard(station, "BBS/BD1", fiveMessages());
            ASSERT_TRUE(renumberUntilKilled(station, firstStop));
            if (!renumberUntilKilled(station, secondStop)) break;
            SCOPED_TRACE("killed before change " + std::to_string(firstStop) + ", then " +
                         std::to_string(secondStop));
            station::renumberBoard(station.files(), "BBS\\BD1\\");
            expectRenumberedBoard(station);
        }
    }
}

TEST(KeeperEmptyBoards, EveryBoardEndsWithAnEmptyIndexAndCounter) {
    KeeperStation station;
    seedBoard(station, "BBS/BD1", fiveMessages());
    // Neither name is one the boards use: the plain file must go all the same, while the directory
    // must stay.
    station.dir.write("BBS/BD0/NOTES.TXT", "x");
    station.dir.makeDirectory("BBS/BD0/KEEP");
    ScreenWatch done(station, "全書き込みファイル初期化完了...");
    station.type({"2", "SECRET", "Y"});
    station.run();
    EXPECT_TRUE(done.seen);
    for (const char* board : {"BBS/BD0", "BBS/BD1", "BBS/MAIL"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(station.dir.file(board)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::string(board) == "BBS/BD0"
                              ? std::vector<std::string>{"FILENO.DAT", "INDEX.DAT", "KEEP"}
                              : std::vector<std::string>{"FILENO.DAT", "INDEX.DAT"}))
            << board;
        EXPECT_EQ(station.dir.read(std::string(board) + "/INDEX.DAT"), "");
        EXPECT_EQ(station.dir.read(std::string(board) + "/FILENO.DAT"), "");
    }
}

TEST(KeeperEmptyBoards, AWrongPasswordOrANoKeepsEverything) {
    for (const std::vector<std::string>& answers :
         {std::vector<std::string>{"2", "secret"}, std::vector<std::string>{"2", "SECRET", "N"}}) {
        KeeperStation station;
        seedBoard(station, "BBS/BD1", fiveMessages());
        // The password is compared with case, so secret stops the task at that point; the second
        // set of answers passes it and is stopped by the N.
        station.type(answers);
        station.run();
        EXPECT_EQ(station.dir.read("BBS/BD1/5"), "body 5\r\n");
        EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT"), counterBytes(5));
    }
}

TEST(KeeperEmptyBoards, RefusesABoardInTheStationsOwnDirectory) {
    KeeperStation station;
    station.settings[13] = "";
    station.settings[14] = "";
    station.type({"2", "SECRET", "Y"});
    station.run();
    // The guard throws before the dummy is written or a file removed. STATUS.DAT is compared whole
    // because the deletion would take every regular file, not only the settings.
    EXPECT_TRUE(station.dir.exists("CONFIG34.DAT"));
    EXPECT_EQ(station.dir.read("STATUS.DAT"), "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
}

TEST(KeeperList, TheFileIsNamedFromTheAnswer) {
    struct Case {
        const char* answer;
        const char* file;
    } cases[] = {{"board1.lst", "BOARD1.TXT"},
                 {"averylongname", "AVERYLON.TXT"},
                 {"list", "LIST.TXT"},
                 {"a.b.c", "A.TXT"}};
    for (const Case& c : cases) {
        KeeperStation station;
        station.type({"7", c.answer, "1", ""});
        station.run();
        EXPECT_TRUE(station.dir.exists(c.file)) << c.answer;
    }
}

TEST(KeeperList, NamesThatLeaveTheDirectoryAreRefused) {
    // The first and fifth answers have a dot at the start and leave an empty base. Three blanks
    // get past the empty check in listTask but are blank to listFileName. The others keep a
    // separator or a colon.
    for (const char* answer : {"../x", "/tmp/x", "a\\b", "c:x", ".lst", "   "}) {
        KeeperStation station;
        ScreenWatch refused(station, "入力が違います");
        station.type({"7", answer, "1", ""});
        station.run();
        EXPECT_TRUE(refused.seen) << answer;
    }
}

TEST(KeeperList, TheBoardAnswerIsReadAsANumber) {
    // "2x" is the mail board (its heading has the addressees), named as typed.
    KeeperStation station;
    station.type({"7", "mail", "2x", ""});
    station.run();
    const std::vector<std::string> lines = station::splitTextLines(station.dir.read("MAIL.TXT"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "2026-12-20 , 10:04:59" + station::sjis(" 現在の2X番ボードリスト"));
    EXPECT_THAT(lines[3], HasSubstr(station::sjis("宛先")));
}

TEST(KeeperList, AnEmptyBoardGivesTheHeadingLinesOnly) {
    KeeperStation station;
    station.type({"7", "empty", "0", ""});
    station.run();
    // Five lines in all: blank, heading, blank, column titles, blank, each ended with CR LF.
    EXPECT_EQ(
        station.dir.read("EMPTY.TXT"),
        "\r\n2026-12-20 , 10:04:59" + station::sjis(" 現在の0番ボードリスト") + "\r\n\r\n" +
            station::sjis(
                "NO.___発信局__日付 / 時間_____容量_タイトル_________________________________回") +
            "\r\n\r\n");
}

TEST(KeeperList, EveryRecordNewestFirstWithTheMailBoardsAddressees) {
    KeeperStation station;
    seedBoard(station, "BBS/MAIL", {message(1, "JA1AAA", "PN", "JA2BBB"), message(2, "******")});
    station.type({"7", "mail", "2", ""});
    station.run();
    const std::vector<std::string> lines = station::splitTextLines(station.dir.read("MAIL.TXT"));
    // Four heading lines, two records and the closing blank make 7.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3],
              station::sjis(
                  "NO.___発信局__宛先____日付 / 時間_____容量_タイトル________________________回"));
    // Message 2 comes first, being the newest, and is listed although it is killed. Its size is
    // 100 + 2, its date and time shrink to 1202 and 0912, and the title is padded to 30 columns.
    EXPECT_EQ(lines[4], "2     ******  ALL     1202 / 0912      102 " +
                            station::leftField("Title 2", 30) + "   2");
    EXPECT_EQ(lines[5], "1     JA1AAA  JA2BBB  1201 / 0911      101 " +
                            station::leftField("Title 1", 30) + "   1");
    EXPECT_EQ(lines[6], "");
}

}  // namespace
}  // namespace keeper
