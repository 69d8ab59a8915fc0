/*
 * The tests seed boards and a user register, start a session whose previous logout is known, and
 * run the new-message command or the login's count on it. The lines sent are then compared with
 * the expected ones, along with the prompt, the current board, the session tags and, where bodies
 * are read out, the bytes of the index files. Most cases share one set of four boards, so a change
 * to that seed alters the figures in several tests. The constants around the stamp's minute decide
 * what is new.
 */
#include "host/commands/new_messages.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "host/commands/board_commands_test.h"

namespace host {
namespace {

using testing_support::seedBoard;
using testing_support::SeedMessage;
using testing_support::SeedUser;
using Lines = std::vector<std::string>;

// The previous visit ended 2026-12-10 21:05; messages are new from then on.
class NewMessagesTest : public BoardCommandTest {
  protected:
    // Puts the station in the register and sets the flag for new messages, because the command
    // refuses a session that lacks either one (213 and 189 in the refusal cases below). A test
    // that wants another state changes the session after this call.
    Host& startKnownSession(const std::string& callsign = "JA1ABC", int specialUserClass = 0,
                            const std::string& logoutDate = "2026-12-10",
                            const std::string& logoutTime = "21:05") {
        testing_support::seedUsers(station, {SeedUser{.callsign = callsign}});
        Host& h = startSession(callsign, specialUserClass);
        h.session.previousLogoutDate = logoutDate;
        h.session.previousLogoutTime = logoutTime;
        // The default date and time give 202612102105, the minute against which each message's
        // date and time are compared.
        h.session.sinceStamp = makeSinceStamp(logoutDate, logoutTime);
        h.session.hasNewMessages = true;
        return h;
    }
};

// One minute before the stamp (21:04 against 21:05): the latest time that is still not new.
SeedMessage old() {
    return {.postDate = "2026-12-10", .postTime = "21:04"};
}
// By default exactly the minute of the stamp. A message of that same minute counts as new, since
// the scan ends only at one that is older.
SeedMessage fresh(const char* to = "ALL", const char* time = "21:05") {
    return {.postDate = "2026-12-10", .postTime = time, .toCall = to};
}

// Boards 1-4 (boardCount 5) and board 0: what is new on each for JA1ABC.
void seedFourBoards(testing_support::StationFixture& station) {
    seedBoard(station, 0, {old(), fresh()});
    // Three of the five are new, but the one to JA1QQQ does not concern JA1ABC, so the summary
    // gives 2.
    seedBoard(station, 1, {old(), old(), fresh(), fresh("JA1ABC"), fresh("JA1QQQ")});
    seedBoard(station, 2, {old()});
    // The scan runs from the newest message down and ends at number 2, which is older than the
    // stamp. Number 1 is therefore not reached although its own time is new, and the board gives
    // 1, not 2.
    seedBoard(station, 3, {fresh(), {.postDate = "2026-12-09"}, fresh()});
}

// The first figure is the last number less the messages that concern the station: board 1 with
// last 5 and concern 2 gives "3 < 5 (2)".
std::string summary(int board, int last, int concern) {
    return "[ " + std::to_string(board) + station::sjis("番ボード ]  ") +
           std::to_string(last - concern) + " < " + std::to_string(last) + " (" +
           std::to_string(concern) + ")";
}

const Lines kSince = {"MSG90[2026-12-10]MSG89[21:05]", " "};

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct SummaryCase {
    const char* line;
    Lines answers;
    int specialUserClass;
    Lines expected;
};

class BoardSummary : public NewMessagesTest, public ::testing::WithParamInterface<SummaryCase> {};

// Board 3 is made current first, so a scan that left its last board current, or went back to board
// 1, would fail here.
TEST_P(BoardSummary, OneLinePerBoardFromBoard0ForClasses1And2) {
    seedFourBoards(station);
    Host& h = startKnownSession("JA1ABC", GetParam().specialUserClass);
    makeBoardCurrent(h, 3);
    EXPECT_EQ(command(h, GetParam().line, GetParam().answers), GetParam().expected);
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(boardLine, " [3] LOCAL >") << "the current board is kept";
    EXPECT_EQ(h.currentBoardDirectory, "BBS/BD3/");
    // The summary adds one tag for the whole command; a listing adds ",F" for each board as well.
    EXPECT_EQ(h.session.sessionTags, ",N");
}

// Board 2 holds one old message, and board 4 was given none, yet both still get their line.
const Lines kBoards1To4 = {summary(1, 5, 2), summary(2, 1, 0), summary(3, 3, 1), summary(4, 0, 0)};

// Classes 0 and 3 start at board 1, classes 1 and 2 at board 0. The last case reaches option 2
// through the question of N, so the three lines of the question come before the same summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardSummary,
    ::testing::Values(
        SummaryCase{"FN2", {}, 0, join({kSince, kBoards1To4})},
        SummaryCase{"FN2", {}, 3, join({kSince, kBoards1To4})},
        SummaryCase{"FN2", {}, 1, join({kSince, {summary(0, 2, 1)}, kBoards1To4})},
        SummaryCase{"N",
                    {"2"},
                    2,
                    join({{"   ", "MSG151[]", "   "}, kSince, {summary(0, 2, 1)}, kBoards1To4})}));

TEST_F(NewMessagesTest, TheLoginCountsWhatTheSummaryShows) {
    seedFourBoards(station);
    // Board 2 is the mail board: "ALL" there counts once more.
    seedBoard(station, 2, {old(), fresh(), fresh("JA1ABC")});
    Host& h = startKnownSession();
    const NewMessageCounts counts = countNewMessages(h);
    // By board: two on board 1, two on the mail board as seeded again here, one on board 3.
    EXPECT_EQ(counts.newTotal, 2 + 2 + 1);
    EXPECT_EQ(counts.mailAllCount, 1);
    EXPECT_EQ(counts.mailLikeTotal, 2) << "board 1's title begins with 1";
    EXPECT_TRUE(station.linesToStation().empty());
    EXPECT_EQ(h.session.currentBoard, 1);
}

TEST_F(NewMessagesTest, ABlankPreviousLogoutMakesEverythingNew) {
    seedFourBoards(station);
    Host& h = startKnownSession("JA1ABC", 0, "", "");
    // Every message to "ALL" or to the station on boards 1-4.
    EXPECT_EQ(countNewMessages(h).newTotal, 4 + 1 + 3);
    Lines lines = command(h, "FN2");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], summary(1, 5, 4));
    EXPECT_EQ(lines[4], summary(3, 3, 3));
}

TEST_F(NewMessagesTest, ListingNewMessagesShowsEveryBoardWithItsNumberAndKeepsTheCurrentOne) {
    seedFourBoards(station);
    Host& h = startKnownSession();
    makeBoardCurrent(h, 4);
    Lines lines = command(h, "FN");
    auto heading = [](int board, int last) {
        return station::sjis("◎［") + std::to_string(board) +
               station::sjis("番ボード］ 最終ﾌｧｲﾙ番号 NO. ") + std::to_string(last);
    };
    // The first five characters of a listing line hold the message number, enough to tell which
    // message it is.
    auto listed = [&](std::size_t at) { return lines.at(at).substr(0, 5); };
    // Per board: heading, blank, column headings, the new lines, three blanks.
    ASSERT_EQ(lines.size(), 2 + (4 + 3) + 4 + (4 + 1) + 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], heading(1, 5));
    EXPECT_EQ(lines[4], "MSG149[]");
    // The listing shows message 5 to JA1QQQ too, although the summary leaves it out of its count.
    EXPECT_EQ(listed(5), " 5   ");
    EXPECT_EQ(listed(6), " 4   ");
    EXPECT_EQ(listed(7), " 3   ");
    EXPECT_EQ(lines[8], "   ");
    // The mail board: its own headings; nothing new and no 185.
    EXPECT_EQ(lines[9], heading(2, 1));
    EXPECT_EQ(lines[11], "MSG148[]");
    EXPECT_EQ(lines[12], "   ");
    EXPECT_EQ(lines[13], heading(3, 3));
    EXPECT_EQ(listed(16), " 3   ");
    EXPECT_EQ(lines[18], heading(4, 0));
    EXPECT_EQ(lines.back(), "   ");
    EXPECT_EQ(boardLine, " [4] SALE >");
    EXPECT_EQ(h.session.sessionTags, ",N,F,F,F,F");
}

TEST_F(NewMessagesTest, Option3ListsTheCurrentBoardOnly) {
    seedFourBoards(station);
    Host& h = startKnownSession();
    makeBoardCurrent(h, 3);
    Lines lines = command(h, "N", {"3"});
    // Three lines of the question, two for the stamp, three that head the board and one message.
    // The closing line of blanks that ends each board in the full listing is not sent here.
    ASSERT_EQ(lines.size(), 3 + 2 + 3 + 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[5], station::sjis("◎［3番ボード］ 最終ﾌｧｲﾙ番号 NO. 3"));
    EXPECT_EQ(lines[8].substr(0, 5), " 3   ");
    EXPECT_EQ(boardLine, " [3] LOCAL >");
}

TEST_F(NewMessagesTest, ReadingWhileListingSkipsLongBodiesAndAsksAfterTheThird) {
    station.setSetting(24, "3");  // boards 0-2
    std::vector<SeedMessage> board1;
    for (int n = 1; n <= 5; ++n) board1.push_back(fresh());
    // Message 2 is one byte over the limit of 3000. The "no" after messages 5, 4 and 3 ends the
    // board before it is reached, so no 125 appears below.
    board1[1].sizeText = "   3001";
    seedBoard(station, 1, board1);
    SeedMessage mail = fresh("JA1ABC");
    mail.messageState = "PN";
    seedBoard(station, 2, {fresh(), mail});
    for (int n = 1; n <= 5; ++n)
        station.write("BBS/BD1/" + std::to_string(n),
                      " ALL 2026-12-10 21:05:00 JA1ZZZ T\r\nBODY " + std::to_string(n) + "\r\n");
    station.write("BBS/BD2/2", "P JA1ABC 2026-12-10 21:05:00 JA1ZZZ T\r\nMAIL\r\n");
    Host& h = startKnownSession();
    // "N" after the third body ends board 1 only; board 2 goes on.
    Lines lines = command(h, "RN", {"no"});
    Lines bodies;
    for (const auto& line : lines) {
        // Keeps the bodies, the ">" shown for their header lines and the numbered messages from
        // 100 to 299; headings and listing lines drop out.
        if (line.starts_with("BODY") || line == "MAIL" || line == ">" || line.starts_with("MSG1") ||
            line.starts_with("MSG2"))
            bodies.push_back(line);
    }
    EXPECT_EQ(bodies, (Lines{"MSG149[]", ">", "BODY 5", ">", "BODY 4", ">", "BODY 3", "MSG105[]",
                             "MSG148[]", ">", "MAIL", "MSG216[]"}));
    // Counted once each; the mail read by its addressee is marked read.
    const std::string index1 = station.read("BBS/BD1/INDEX.DAT");
    // Records are 128 bytes long, so message 5 starts at 4 * 128, and its read count is the three
    // bytes from 108.
    EXPECT_EQ(index1.substr(4 * 128 + 108, 3), "  1");
    EXPECT_EQ(index1.substr(1 * 128 + 108, 3), "  0") << "not read out";
    EXPECT_EQ(index1.substr(0 * 128 + 108, 3), "  0") << "after the N";
    const std::string index2 = station.read("BBS/BD2/INDEX.DAT");
    EXPECT_EQ(index2.substr(128 + 76, 2), "PY");
    EXPECT_EQ(index2.substr(128 + 108, 3), "  1");
    EXPECT_EQ(h.session.sessionTags, ",N,F,F");
}

TEST_F(NewMessagesTest, ALongBodyIsListedButNotRead) {
    std::vector<SeedMessage> board1 = {fresh()};
    board1[0].sizeText = "   5000";
    seedBoard(station, 1, board1);
    station.write("BBS/BD1/1", "never shown\r\n");
    Host& h = startKnownSession();
    Lines lines = command(h, "RN");
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5].substr(0, 5), " 1   ");
    EXPECT_EQ(lines[6], "MSG125[]");
    for (const auto& line : lines) EXPECT_NE(line, "never shown");
}

struct RefusalCase {
    const char* name;
    bool newUser, hasNew, registered;
    const char* line;
    Lines answers;
    Lines expected;
    int beeps;
};

class NewMessagesRefusals : public NewMessagesTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NewMessagesRefusals, AnswerWithTheirMessage) {
    const RefusalCase& c = GetParam();
    Host& h = startKnownSession();
    // Done once the session has started: the session keeps its callsign while the register is
    // seeded with another one.
    if (!c.registered) testing_support::seedUsers(station, {SeedUser{.callsign = "JA1OTH"}});
    h.session.newUser = c.newUser;
    h.session.hasNewMessages = c.hasNew;
    const int beeps = station.platform.beeps;
    EXPECT_EQ(command(h, c.line, c.answers), c.expected) << c.name;
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(station.platform.beeps - beeps, c.beeps);
}

// Each row breaks one condition and leaves the others in order. A new user gets 150 before the
// option is asked for, whereas a wrong option is refused only after the stamp lines have been
// sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewMessagesRefusals,
    ::testing::Values(RefusalCase{"new user", true, true, true, "N", {}, {"MSG150[]"}, 0},
                      RefusalCase{"nothing new", false, false, true, "RN", {}, {"MSG189[]"}, 0},
                      RefusalCase{
                          "not in the register", false, true, false, "FN1", {}, {"MSG213[]"}, 1},
                      RefusalCase{"a wrong option",
                                  false,
                                  true,
                                  true,
                                  "N",
                                  {"7"},
                                  join({{"   ", "MSG151[]", "   "}, kSince, {"MSG152[]"}}),
                                  0}));

}  // namespace
}  // namespace host
