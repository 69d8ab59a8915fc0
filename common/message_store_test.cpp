/*
 * Pins the message store's rules at two levels. The number rule and the repair plan are run as
 * plain decisions on tables of hand-made states, while starting, finishing, withdrawing and
 * counting messages run on the files of a TestStation and are judged by the bytes and records left
 * there. The later tests build their boards through startMessage, so a fault in it shows up in the
 * counting tests too. Those check the counts first against fixed numbers, then against a plain
 * reading of every record while boards and file times change, since counts may be kept from one
 * call to the next.
 */
#include "common/message_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "common/board_count_summary.h"
#include "common/errors.h"
#include "common/test_station.h"

namespace station {
namespace {

// The members of NewMessage are filled by position: title, state, addressee, writer. The callsign
// therefore goes last, although it is the first parameter here.
NewMessage boardMessage(const std::string& from, const std::string& title = "hello") {
    return NewMessage{title, "  ", "ALL", from};
}

// A message started and finished with no body lines; its record as written.
IndexRecord postMessage(const StationFiles& files, const std::string& board,
                        const NewMessage& message) {
    // finishMessage is not called, so the record keeps its " retry" size text. The counts do not
    // mind, as they go by the state and the callsigns, but a test of sizes has to finish its
    // message itself.
    StartedMessage started = startMessage(files, board, message);
    started.body.close();
    return started.record;
}

TEST(AllocateMessage, TwoMessagesInARowGetOneAndTwo) {
    TestStation station;
    const std::string board = station.board(0);
    EXPECT_EQ(postMessage(station.files, board, boardMessage("JA1ABC")).fileNumber, 1);
    // The counter fills a field of 8 bytes, a blank and then the digits, and blanks bring the file
    // to one record of 128 bytes.
    EXPECT_EQ(station.dir.read("BBS/BOARD0/FILENO.DAT"), " 1      " + std::string(120, ' '));
    EXPECT_EQ(postMessage(station.files, board, boardMessage("JA1XYZ")).fileNumber, 2);
    EXPECT_EQ(readBoardCounter(station.files, board), 2);
    EXPECT_EQ(openBoardIndex(station.files, board).read(2).fromCall, "JA1XYZ");
    // Exactly two records: on a healthy board the number rule puts no removed record between
    // messages.
    EXPECT_EQ(station.dir.read("BBS/BOARD0/INDEX.DAT").size(), 2 * kRecordSize);
    // Another board counts on its own.
    EXPECT_EQ(postMessage(station.files, station.board(1), boardMessage("JA1ABC")).fileNumber, 1);
}

// The counter stands at 41 with no index at all. That gap is within kMaxNumberGap, so the message
// becomes 42 and records 1 to 41 are made as removed ones before it.
TEST(AllocateMessage, WritesTheNewRecordByteForByte) {
    TestStation station;
    station.time = {"2026-12-21", "23:59:30"};
    station.dir.write("BBS/MAIL/FILENO.DAT", " 41     ");
    IndexRecord written =
        postMessage(station.files, station.board(2),
                    NewMessage{"\x83\x5C\x83\x7C mail title", "PN", "JA1XYZ", "JA1AB "});
    EXPECT_EQ(written.fileNumber, 42);
    EXPECT_EQ(written.postTime, "23:59");
    // The fields in file order, each padded to its width: the 15-byte title takes 25 blanks to
    // reach 40, the addressee 6 blanks to reach 12. The widths add up to 128, which the assertion
    // below checks first, so that a slip in this string is not taken for a fault in the store.
    const std::string golden = std::string(" 42     ") + "2026-12-21" + "23:59" + "JA1AB " +
                               "\x83\x5C\x83\x7C mail title" + std::string(25, ' ') + " retry " +
                               "PN" + "JA1XYZ" + std::string(6, ' ') + " " + "******      " +
                               std::string(5, ' ') + "  0" + std::string(17, ' ');
    ASSERT_EQ(golden.size(), kRecordSize);
    // Record n begins at (n - 1) * kRecordSize, so record 42 is found after 41 whole records.
    // Reading to the end of the file also shows that nothing follows it.
    EXPECT_EQ(station.dir.read("BBS/MAIL/INDEX.DAT").substr(41 * kRecordSize), golden);
    // The record handed back must equal the one decoded from the disk, so a caller may go on with
    // it without reading the index again.
    EXPECT_EQ(written, IndexRecord::decode(recordFrom(golden)));
}

TEST(StartMessage, WritesTheHeaderLineAtTheRecordsTime) {
    TestStation station;
    station.time = {"2026-12-20", "15:30:22"};
    // The second row covers three things at once: the "P" of the state comes first, the
    // addressee's own trailing blank stays and gives two blanks before the date, and the nine-byte
    // callsign is cut to "JA1AAA".
    struct Case {
        NewMessage message;
        std::string header;
    } cases[] = {
        {NewMessage{"Title", "  ", "ALL", "JA1AAA"}, " ALL 2026-12-20 15:30:22 JA1AAA Title"},
        {NewMessage{"Hi", "PN", "JA1AB ", "JA1AAA-12"}, "P JA1AB  2026-12-20 15:30:22 JA1AAA Hi"},
    };
    for (const Case& c : cases) {
        StartedMessage started = startMessage(station.files, station.board(1), c.message);
        started.body.writeLine("body");
        started.body.close();
        const std::string name = "BBS/BOARD1/" + std::to_string(started.record.fileNumber);
        // startMessage has already written the header with its line end, so the caller's first
        // writeLine becomes the second line of the file.
        EXPECT_EQ(station.dir.read(name), c.header + "\r\nbody\r\n");
        // The index keeps hours and minutes only; the seconds are found in the body's header line
        // alone.
        EXPECT_EQ(started.record.postTime, "15:30");
    }
}

// The number rule on its own: above the counter and the records, past
// every body that is there.
TEST(ChooseMessageNumber, IsAboveTheCounterAndTheRecordsAndPastBodiesThere) {
    // An empty `number` means that the choice is refused. With counter and records at 3 and bodies
    // 4, 5 and 7 there, the search starts at 4, passes 4 and 5 and takes 6. The limit is
    // inclusive: over 5 records a counter of 1005 is 1000 ahead and still gives 1006, while 1006
    // is 1001 ahead and gives nothing.
    struct Case {
        const char* what;
        long counter, records;
        std::vector<long> bodies;
        std::optional<long> number;
        std::vector<long> strays;
    } cases[] = {
        {"a fresh board", 0, 0, {}, 1, {}},
        {"a healthy board", 5, 5, {1, 2, 3, 4, 5}, 6, {}},
        {"the counter lowered by hand", 2, 5, {}, 6, {}},
        {"the counter ahead of the index", 8, 5, {}, 9, {}},
        {"bodies a renumbering left", 3, 3, {4, 5, 7}, 6, {4, 5}},
        {"an index and counter emptied, the bodies kept", 0, 0, {1, 2, 3}, 4, {1, 2, 3}},
        {"a counter just within reach", 1005, 5, {}, 1006, {}},
        {"a counter far beyond every record", 1006, 5, {}, std::nullopt, {}},
        {"a garbage counter", 99999999, 5, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Keeps each number the rule asks about, so that the cost of the search can be checked as
        // well as its result.
        std::vector<long> asked;
        const auto choice = chooseMessageNumber(c.counter, c.records, [&](long n) {
            asked.push_back(n);
            return std::find(c.bodies.begin(), c.bodies.end(), n) != c.bodies.end();
        });
        ASSERT_EQ(choice.has_value(), c.number.has_value()) << c.what;
        // The assertion above has shown that both sides agree, so past this point `c.number` holds
        // a value and may be dereferenced.
        if (!choice) continue;
        EXPECT_EQ(choice->number, *c.number) << c.what;
        EXPECT_EQ(choice->strayBodies, c.strays) << c.what;
        // One look-up per number passed over, and one for the number taken.
        EXPECT_EQ(asked.size(), c.strays.size() + 1) << c.what;
    }
}

TEST(StartMessage, PassesOverBodiesThereAndMarksTheirNumbersRemoved) {
    TestStation station;
    const std::string board = station.board(1);
    postMessage(station.files, board, boardMessage("JA1ABC"));
    // What a renumbering of five messages, 2-5 killed, leaves: 2 and 3 there.
    station.dir.write("BBS/BOARD1/2", "old two\r\n");
    // An empty body counts as there just like a full one: its number is passed over and the file
    // stays empty.
    station.dir.write("BBS/BOARD1/3", "");
    StartedMessage started = startMessage(station.files, board, boardMessage("JA1XYZ", "new"));
    started.body.close();
    EXPECT_EQ(started.record.fileNumber, 4);
    // The caller gets the numbers passed over, from which told() makes its line for the sysop.
    EXPECT_EQ(started.strayBodies, (std::vector<long>{2, 3}));
    EXPECT_EQ(station.dir.read("BBS/BOARD1/2"), "old two\r\n") << "kept as it was";
    EXPECT_EQ(station.dir.read("BBS/BOARD1/3"), "");
    EXPECT_TRUE(station.dir.read("BBS/BOARD1/4").ends_with(" JA1XYZ new\r\n"));
    EXPECT_EQ(readBoardCounter(station.files, board), 4);
    BoardIndex index = openBoardIndex(station.files, board);
    // Four records for two messages: 1 and 4 are real, 2 and 3 stand for the bodies passed over,
    // so that record n still belongs to number n.
    ASSERT_EQ(index.recordCount(), 4);
    const IndexRecord two = index.read(2);
    EXPECT_EQ(two.fileNumber, 2);
    EXPECT_EQ(two.fromCall, kRemovedMark);
    EXPECT_EQ(two.stateMark(), '*');
    // "old two" and its line end are 9 bytes, set to the right in a field of 7. The size is that
    // of the body kept, not of the new message.
    EXPECT_EQ(two.sizeText, "      9");
    EXPECT_EQ(two.postDate, "2026-12-20");
    EXPECT_EQ(index.read(3).sizeText, "      0");
    EXPECT_EQ(index.read(4).fromCall, "JA1XYZ");
}

// The refusal has to come before the first write. Otherwise the index would already have grown by
// removed records when the error is thrown.
TEST(StartMessage, ACounterFarBeyondTheIndexIsAnErrorThatChangesNothing) {
    TestStation station;
    const std::string board = station.board(0);
    postMessage(station.files, board, boardMessage("JA1ABC"));
    station.dir.write("BBS/BOARD0/FILENO.DAT", " 99999999");
    try {
        startMessage(station.files, board, boardMessage("JA1XYZ"));
        FAIL() << "a number was taken";
    } catch (const StationError& error) {
        // The error names the counter file by its DOS name, as that is the damaged one, and not
        // the index or the body.
        EXPECT_EQ(error.file(), "BBS\\BOARD0\\FILENO.DAT");
    }
    // Still the one record of the first message, with no removed record begun towards the counter.
    EXPECT_EQ(station.dir.read("BBS/BOARD0/INDEX.DAT").size(), kRecordSize);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD0/2"));
}

// The stray body 2 makes startMessage write two records, the removed one for 2 and the " retry"
// one for 3. Withdrawing has to cut the index back to recordsBefore, as dropping just the last
// record would leave record 2 behind.
TEST(WithdrawMessage, LeavesTheBoardAsItWasBefore) {
    TestStation station;
    const std::string board = station.board(1);
    postMessage(station.files, board, boardMessage("JA1ABC"));
    station.dir.write("BBS/BOARD1/2", "stray\r\n");
    // Both files are read after the stray body is laid down and before the start, so they are the
    // exact state to come back to.
    const std::string index = station.dir.read("BBS/BOARD1/INDEX.DAT");
    const std::string counter = station.dir.read("BBS/BOARD1/FILENO.DAT");
    StartedMessage started = startMessage(station.files, board, boardMessage("JA1XYZ"));
    // The body is still open and holds a line when it is withdrawn, as it would be if a write
    // failed halfway.
    started.body.writeLine("a line that will not be kept");
    ASSERT_EQ(started.record.fileNumber, 3);
    withdrawMessage(station.files, board, started);
    EXPECT_EQ(station.dir.read("BBS/BOARD1/INDEX.DAT"), index);
    EXPECT_EQ(station.dir.read("BBS/BOARD1/FILENO.DAT"), counter);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD1/3"));
    EXPECT_EQ(station.dir.read("BBS/BOARD1/2"), "stray\r\n") << "not the message's own body";
}

TEST(BodyNumbersText, JoinsRunsOfNumbers) {
    EXPECT_EQ(bodyNumbersText("BBS\\BD1\\", {4}), "BBS\\BD1\\4");
    // Two neighbours stay a plain list ("4, 5"); from three on a run is joined ("9-12"). The
    // directory stands once, in front of the first number.
    EXPECT_EQ(bodyNumbersText("BBS\\BD1\\", {4, 5, 9, 10, 11, 12, 20}), "BBS\\BD1\\4, 5, 9-12, 20");
    EXPECT_EQ(bodyNumbersText("", {1, 2, 3}), "1-3");
}

// The repair's decisions on their own, one board state a row.
TEST(PlanNumberingRepair, FinishesWhatAKillLeavesAndChangesNothingHealthy) {
    using Body = BoardSurvey::Body;
    using Kind = BoardSurvey::Kind;
    // The rows are filled by position: a survey is counter, records, unfinished records, bodies
    // ahead; a plan is counter, removed records, header bodies. In the index cut short, counter 9
    // over 5 records with bodies 6 and 8 there comes down to 8, the last number in use. Records 6,
    // 7 and 8 are made as removed ones, 7 too although it has no body, since the index may have no
    // hole.
    struct Case {
        const char* what;
        BoardSurvey survey;
        RepairPlan plan;
    } cases[] = {
        {"healthy", {5, 5, {}, {}}, {5, {}, {}}},
        {"healthy with a cut-off message",
         {5, 5, {{5, Kind::RetryLive, Body::There}}, {}},
         {5, {}, {}}},
        {"the counter set back, empty or garbage", {0, 5, {}, {}}, {5, {}, {}}},
        {"killed between the record and the counter",
         {4, 5, {{5, Kind::RetryLive, Body::There}}, {}},
         {5, {}, {}}},
        {"killed between the record and the body",
         {4, 5, {{5, Kind::RetryLive, Body::Missing}}, {}},
         {5, {}, {5}}},
        {"killed right after the body was made",
         {4, 5, {{5, Kind::RetryLive, Body::Empty}}, {}},
         {5, {}, {5}}},
        {"a cut-off message killed at the console",
         {5, 5, {{3, Kind::RetryKilled, Body::Missing}}, {}},
         {5, {}, {}}},
        {"the counter ahead, no body there", {8, 5, {}, {}}, {5, {}, {}}},
        {"an index cut short, its bodies there", {9, 5, {}, {6, 8}}, {8, {6, 7, 8}, {}}},
        {"a lost last record and a hole",
         {6, 6, {{3, Kind::Lost, Body::Missing}, {6, Kind::Lost, Body::There}}, {}},
         {6, {3, 6}, {}}},
    };
    // Whole plans are compared, so a repair that is planned but not expected fails the row just as
    // a missing one does.
    for (const Case& c : cases) EXPECT_EQ(planNumberingRepair(c.survey), c.plan) << c.what;
}

TEST(FinishMessage, SetsTheSizeAndKillsAnAbandonedEntry) {
    // Abandoning a message changes only the second character of the state, which is why " K" and
    // "PK" keep their first one.
    struct Case {
        const char* state;
        bool abandoned;
        const char* after;
    } cases[] = {
        {"  ", false, "  "},
        {"  ", true, " K"},
        {"PN", false, "PN"},
        {"PN", true, "PK"},  // personal mail keeps its "P"
    };
    // Each row gets a station of its own, so its message is number 1, the body file read at the
    // end of the loop.
    for (const auto& c : cases) {
        TestStation station;
        const std::string board = station.board(0);
        NewMessage message = boardMessage("JA1ABC");
        message.state = c.state;
        StartedMessage started = startMessage(station.files, board, message);
        const int number = static_cast<int>(started.record.fileNumber);
        TextWriter& body = started.body;
        body.writeLine("first line");
        // With their line ends the two lines take 12 and 8 bytes, the 20 added below. The header's
        // length is worked out per row because a "PN" message has a "P" in front and is one byte
        // longer.
        body.writeLine("second");
        // The header line and its line end, then the two lines.
        const std::string size = rightField(
            numberText(static_cast<long>(bodyHeaderLine(message, station.time).size() + 2 + 20)),
            7);
        // The size is taken from the writer while the body is still open, so size() has to count
        // all that was written, the header line included.
        EXPECT_EQ(finishMessage(station.files, board, number, c.abandoned, body.size()), size);
        body.close();
        IndexRecord record = openBoardIndex(station.files, board).read(number);
        EXPECT_EQ(record.messageState, c.after) << c.state << c.abandoned;
        EXPECT_EQ(record.sizeText, size);
        EXPECT_EQ(record.fromCall, "JA1ABC");
        EXPECT_TRUE(
            station.dir.read("BBS/BOARD0/1").ends_with(" hello\r\nfirst line\r\nsecond\r\n"));
    }
}

TEST(BodyFiles, AreNamedByTheBoardPrefixAndTheNumber) {
    TestStation station;
    const std::string board = station.board(1);
    EXPECT_EQ(bodyFileName(board, 12), "BBS\\BOARD1\\12");
    {
        // The writer lives in a block of its own, so it is closed and gone before the same name is
        // tried again.
        std::optional<TextWriter> body = createBodyFile(station.files, board, 12);
        ASSERT_TRUE(body);
        body->writeLine("old body that is longer");
        body->close();
    }
    // A body of that name is there: it is never replaced or truncated.
    EXPECT_FALSE(createBodyFile(station.files, board, 12));
    // Reading the first text back proves that the refused second create did not empty the file;
    // the next read gives nothing, which is how the end of a body shows.
    TextReader reader = openBodyForReading(station.files, board, 12);
    EXPECT_EQ(reader.readLine(), "old body that is longer");
    EXPECT_EQ(reader.readLine(), std::nullopt);
    reader.close();
    deleteBodyFile(station.files, board, 12);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD1/12"));
    deleteBodyFile(station.files, board, 12);  // gone already: nothing to do
    // Unlike deleting, opening a body that is gone is an error, and it carries the DOS name of
    // that body.
    try {
        openBodyForReading(station.files, board, 12);
        FAIL() << "opened";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "BBS\\BOARD1\\12");
    }
}

TEST(TakeMessageNumber, ReadsWhatFollowsTheCommandLetter) {
    // The first character is skipped whatever it is, blanks before the digits are allowed and
    // reading stops at the first other character, so "K3a" gives 3. Without digits the result is
    // 0, which is no message's number, as numbering starts at 1. 40000 shows that nothing wraps at
    // 16 bits, and a number too large for an int stops at 2147483647.
    struct Case {
        const char* line;
        int number;
    } cases[] = {
        {"R12\r\n", 12},
        {"R", 0},
        {"R 7", 7},
        {"Rx", 0},
        {"", 0},
        {"K3a", 3},
        {"R007", 7},
        {"R-3", 0},
        {"R99999", 99999},
        {"K40000", 40000},
        {"R99999999999", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(takeMessageNumber(c.line), c.number) << c.line;
}

// Board 0 with one message of each kind the counts tell apart.
class MessageCounting : public ::testing::Test {
  protected:
    // The state goes into the new record as given, so a message that is already killed or already
    // mail can be made in one step.
    void add(int board, const std::string& from, const std::string& to, const std::string& state) {
        NewMessage message{"t", state, to, from};
        postMessage(station.files, station.board(board), message);
    }
    // GoogleTest builds a new fixture for each test, so every test starts with empty boards of its
    // own.
    TestStation station;
};

TEST_F(MessageCounting, OwnMessagesSkipKilledOnesByWhoAsks) {
    add(0, "JA1ABC", "ALL", "  ");  // counted
    add(0, "JA1ABC", "ALL", " K");  // killed by a station: the console still counts it
    add(0, "JA1ABC", "ALL", " *");  // killed at the console: never
    add(0, "JA1XYZ", "ALL", "  ");  // somebody else's
    add(0, "JA1ABC", "JA1XYZ", "PN");
    // Of the four messages from JA1ABC the live one and the personal mail count for the station,
    // which makes 2. The console adds the " K" one and gets 3; the " *" one is in neither count.
    EXPECT_EQ(countOwnMessages(station.files, station.board(0), "JA1ABC", false), 2);
    EXPECT_EQ(countOwnMessages(station.files, station.board(0), "JA1ABC", true), 3);
    EXPECT_EQ(countOwnMessages(station.files, station.board(0), "JA1QQQ", true), 0);
    EXPECT_EQ(countOwnMessages(station.files, station.board(1), "JA1ABC", true), 0);
}

TEST_F(MessageCounting, MessagesForAUserOnAllBoards) {
    add(0, "JA1XYZ", "ALL", "  ");     // to everybody
    add(0, "JA1XYZ", "JA1AB", "  ");   // to the station (a five-letter callsign)
    add(0, "JA1AB", "JA1XYZ", "  ");   // from the station
    add(0, "JA1XYZ", "JA1QQQ", "  ");  // neither
    add(0, "JA1XYZ", "ALL", " K");     // killed
    add(1, "JA1XYZ", " ALL", "  ");    // to everybody, with a blank in front
    add(2, "JA1XYZ", "JA1AB", "PN");   // personal mail never counts
    add(2, "JA1XYZ", "JA1AB", "PY");
    add(2, "JA1XYZ", "ALL", "  ");  // on the mail board
    add(2, "JA1AB", "ALL", "  ");
    // Board 0 gives 3 (to all, to the station, from it), board 1 gives 1 and the mail board 2,
    // together 6. The callsign is passed with its padding blank and still matches the addressee
    // given as "JA1AB".
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB ", 0), (MessageCounts{6, 2}));
    // Special-user class 1 leaves board 0 out.
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB ", 1), (MessageCounts{3, 2}));
    // A callsign found in no record gets just the messages to "ALL": one on board 0, one on board
    // 1 and two on the mail board.
    EXPECT_EQ(countMessagesForUser(station.files, "JA9NEW", 0), (MessageCounts{4, 2}));
}

TEST_F(MessageCounting, DamagedIndexShorterThanItsCounter) {
    add(0, "JA1AB", "ALL", "  ");
    // Counting has to stop at the lower of the counter and the number of records, here 1.
    station.dir.write("BBS/BOARD0/FILENO.DAT", " 5");  // records 2-5 do not exist
    EXPECT_EQ(countOwnMessages(station.files, station.board(0), "JA1AB", true), 1);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 1);
    station.dir.write("BBS/BOARD0/FILENO.DAT", " 99999999");  // no endless count
    EXPECT_EQ(countOwnMessages(station.files, station.board(0), "JA1AB", true), 1);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 1);
}

// The counts of countMessagesForUser as the rule states them, by reading
// every record of every board.
MessageCounts plainRecount(const StationFiles& files, const std::string& callsign,
                           int specialUserClass) {
    // Padded to the full six bytes, "JA1AB" is compared as a whole field and does not match
    // "JA1ABC".
    const std::string own = leftField(callsign, 6);
    MessageCounts counts;
    for (int board = specialUserClass == 1 ? 1 : 0; board < 3; ++board) {
        const std::string directory = files.config().boardDirectory(board);
        BoardIndex index = openBoardIndex(files, directory);
        // Either file may be behind the other, since the random test below also sets the counter
        // below and above the index.
        const int last = std::min(readBoardCounter(files, directory), index.recordCount());
        for (int n = 1; n <= last; ++n) {
            const IndexRecord record = index.read(n);
            // The second character of the state has to be blank. That one test drops killed
            // messages ("K", "*") and personal mail ("N", "Y") alike.
            if (record.stateMark() != ' ') continue;
            // The blanks are trimmed only for "ALL", so that " ALL" counts too; callsigns are
            // compared with their padding.
            if (trimBlanks(record.toCall) == "ALL" || leftField(record.toCall, 6) == own ||
                leftField(record.fromCall, 6) == own) {
                ++counts.messageCount;
                if (board == 2) ++counts.mailBoardMessageCount;
            }
        }
    }
    return counts;
}

// ",number:addressee" for every unread personal mail of the board, oldest first.
std::string plainUnreadMail(const StationFiles& files, const std::string& directory) {
    BoardIndex index = openBoardIndex(files, directory);
    const int last = std::min(readBoardCounter(files, directory), index.recordCount());
    std::string text;
    for (int n = 1; n <= last; ++n) {
        const IndexRecord record = index.read(n);
        if (record.messageState == "PN")
            text += "," + std::to_string(record.fileNumber) + ":" + leftField(record.toCall, 6);
    }
    return text;
}

// Brings the result of unreadMailOf into the form of plainUnreadMail, so that one comparison
// covers numbers, addressees and order.
std::string unreadMailText(const StationFiles& files, const std::string& directory) {
    std::string text;
    for (const UnreadMail& mail : unreadMailOf(files, directory))
        text += "," + std::to_string(mail.fileNumber) + ":" + std::string(mail.addressee());
    return text;
}

// Sets the file's mtime to `seconds` after the epoch.
void setMtime(const std::string& path, long long seconds) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the time of
    // the last change.
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(MessageCounting, CountsKeptBetweenSessionsEqualARecountOnRandomBoards) {
    // Boards changed at random between the counts, each change as if made a
    // second after the one before (so the kept counts are used for boards
    // that did not change), against a count of every record.
    std::mt19937 random(23);
    auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    // "JA1AB" is the beginning of "JA1ABC", so a comparison that forgets the padding would count
    // too much.
    const std::vector<std::string> calls = {"JA1AB", "JA1ABC", "JA1XYZ", "JR2QQQ", "ALL", " ALL"};
    const std::vector<std::string> states = {"  ", "  ", " K", " *", "PN", "PY"};
    // The changes are dated from 1000 seconds ago and take one second a round. After 200 rounds
    // they are still some 800 seconds old, too old to be counted again merely for being recent.
    long long clock = std::time(nullptr) - 1000;
    for (int round = 0; round < 200; ++round) {
        const int board = std::uniform_int_distribution<int>(0, 2)(random);
        const std::string directory = station.board(board);
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        const int last = readBoardCounter(station.files, directory);
        bool indexChanged = true, counterChanged = true;
        // Actions 0 to 5 add a message, 6 to 8 alter a record and 9 sets the counter. A board
        // whose counter is 0 gets a message in any case, as the range from 1 to `last` would be
        // empty.
        if (action < 6 || last == 0) {
            add(board, pick(calls), pick(calls), pick(states));
        } else if (action < 9) {
            // A message killed, restored or readdressed in place: same size.
            BoardIndex index = openBoardIndex(station.files, directory);
            const int n = std::uniform_int_distribution<int>(1, last)(random);
            IndexRecord record = index.read(n);
            record.messageState = pick(states);
            record.toCall = pick(calls);
            index.write(n, record);
            // Only the index was written, so the counter's file keeps its old time; a kept count
            // has to notice the change by the index alone.
            counterChanged = false;
        } else {
            // The counter set back or beyond the index, as a damaged one may be.
            BoardCounter counter = openBoardCounter(station.files, directory);
            counter.write(
                1, FileNumberRecord{std::uniform_int_distribution<long>(0, last + 3)(random)});
            // Here it is the other way round: the counter alone moves, and a lower one hides
            // records that were counted before.
            indexChanged = false;
        }
        ++clock;
        // A file just written carries the present time. Putting it back to `clock` gives each
        // change a second of its own and makes the file look old enough for a kept count to be
        // used.
        if (indexChanged) setMtime(station.files.path(directory + kIndexFile), clock);
        if (counterChanged) setMtime(station.files.path(directory + kCounterFile), clock);
        for (const char* callsign : {"JA1AB", "JA1ABC", "JA1XYZ", "JA9NEW"}) {
            for (int specialUserClass : {0, 1}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::string(callsign));
                EXPECT_EQ(countMessagesForUser(station.files, callsign, specialUserClass),
                          plainRecount(station.files, callsign, specialUserClass));
            }
        }
        // All three boards are looked at, not just the one changed, so mail kept for an untouched
        // board is checked as well.
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE("round " + std::to_string(round) + ", unread mail of board " +
                         std::to_string(b));
            EXPECT_EQ(unreadMailText(station.files, station.board(b)),
                      plainUnreadMail(station.files, station.board(b)));
        }
    }
}

TEST_F(MessageCounting, ABoardChangedWithinTheLastSecondIsCountedAgain) {
    // The change keeps the size, and the file time stays what it was (a
    // coarse clock): only the age of the change tells it.
    add(0, "JA1XYZ", "ALL", "  ");
    const std::string indexPath = station.files.path(station.board(0) + kIndexFile);
    const long long now = std::time(nullptr);
    setMtime(indexPath, now);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 1);
    {
        // The block closes the index before the file time is set, so no write can follow and move
        // the time again.
        BoardIndex index = openBoardIndex(station.files, station.board(0));
        IndexRecord record = index.read(1);
        record.messageState = " K";
        index.write(1, record);
    }
    // Size and time are now the same as at the first count. A kept count that went by these two
    // alone would still answer 1.
    setMtime(indexPath, now);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 0);
}

}  // namespace
}  // namespace station
