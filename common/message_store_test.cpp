/*
 * Drives message numbering, body files, size and kill marking, and the counts against a fresh
 * temporary station per test, then compares the results with exact file bytes or expected totals.
 * Numbering tests read FILENO.DAT and INDEX.DAT back, since those two files together define a
 * message. The counting tests share a fixture that adds records without bodies, as the counts need
 * only the index. The last two tests concern counts kept between calls: they set file times by
 * hand, because size and modification time are what tell a changed board from an unchanged one.
 */
#include "common/message_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <random>

#include "common/board_count_summary.h"
#include "common/errors.h"
#include "common/test_station.h"

namespace station {
namespace {

// Two blanks and "ALL" make this a live public message, the kind that counts for everybody. The
// initializer follows NewMessage's field order, so reordering that struct would silently swap
// these strings.
NewMessage boardMessage(const std::string& from, const std::string& title = "hello") {
    return NewMessage{title, "  ", "ALL", from};
}

TEST(AllocateMessage, TwoMessagesInARowGetOneAndTwo) {
    TestStation station;
    const std::string board = station.board(0);
    EXPECT_EQ(allocateMessage(station.files, board, boardMessage("JA1ABC")).fileNumber, 1);
    // The counter file is one 128-byte record: the number in the first 8 bytes with a leading
    // blank, then 120 blanks. It is read between the two allocations to show that the first has
    // already stored its number.
    EXPECT_EQ(station.dir.read("BBS/BOARD0/FILENO.DAT"), " 1      " + std::string(120, ' '));
    EXPECT_EQ(allocateMessage(station.files, board, boardMessage("JA1XYZ")).fileNumber, 2);
    EXPECT_EQ(readBoardCounter(station.files, board), 2);
    EXPECT_EQ(openBoardIndex(station.files, board).read(2).fromCall, "JA1XYZ");
    // Two records of 128 bytes, with no gap and no spare record after them.
    EXPECT_EQ(station.dir.read("BBS/BOARD0/INDEX.DAT").size(), 2 * kRecordSize);
    // Another board counts on its own.
    EXPECT_EQ(allocateMessage(station.files, station.board(1), boardMessage("JA1ABC")).fileNumber,
              1);
}

// Pins the on-disk layout of an index record, so a shifted column or changed padding fails here
// even if encoding and decoding still agree with each other.
TEST(AllocateMessage, WritesTheNewRecordByteForByte) {
    TestStation station;
    station.time = {"2026-12-21", "23:59:30"};
    // Only 8 bytes instead of a whole record: a short counter file must still read as 41, which
    // makes the new message number 42.
    station.dir.write("BBS/MAIL/FILENO.DAT", " 41     ");
    IndexRecord written =
        allocateMessage(station.files, station.board(2),
                        NewMessage{"\x83\x5C\x83\x7C mail title", "PN", "JA1XYZ", "JA1AB "});
    EXPECT_EQ(written.fileNumber, 42);
    EXPECT_EQ(written.postTime, "23:59");
    const std::string golden = std::string(" 42     ") + "2026-12-21" + "23:59" + "JA1AB " +
                               "\x83\x5C\x83\x7C mail title" + std::string(25, ' ') + " retry " +
                               "PN" + "JA1XYZ" + std::string(6, ' ') + " " + "******      " +
                               std::string(5, ' ') + "  0" + std::string(17, ' ');
    // The field widths add up to 128. The title, for one, is 15 bytes plus 25 blanks, a field of
    // 40. This check catches a slip in the expected text before it is compared with the file.
    ASSERT_EQ(golden.size(), kRecordSize);
    // Record 42 starts after 41 records, at byte 5248, although the index was empty before. The
    // position follows from the number, not from the end of the file.
    EXPECT_EQ(station.dir.read("BBS/MAIL/INDEX.DAT").substr(41 * kRecordSize), golden);
    // What the caller gets back must equal what a later reader decodes, padding included.
    EXPECT_EQ(written, IndexRecord::decode(recordFrom(golden)));
}

// The two cases cover both shapes of the line. A public message has no state character, so it
// begins with the separating blank; personal mail begins with "P". "JA1AB " keeps its own trailing
// blank before the separator, hence two blanks, and "JA1AAA-12" is cut to six bytes.
TEST(StartMessage, WritesTheHeaderLineAtTheRecordsTime) {
    TestStation station;
    station.time = {"2026-12-20", "15:30:22"};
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
        // Both cases post to the same board, so the second body is file 2. The name has to come
        // from the returned record.
        const std::string name = "BBS/BOARD1/" + std::to_string(started.record.fileNumber);
        EXPECT_EQ(station.dir.read(name), c.header + "\r\nbody\r\n");
        EXPECT_EQ(started.record.postTime, "15:30");
    }
}

TEST(FinishMessage, SetsTheSizeAndKillsAnAbandonedEntry) {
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
    // A new station for each case restarts the numbering, which is why the body can be read as
    // BOARD0/1 below.
    for (const auto& c : cases) {
        TestStation station;
        const std::string board = station.board(0);
        NewMessage message = boardMessage("JA1ABC");
        message.state = c.state;
        int number = static_cast<int>(allocateMessage(station.files, board, message).fileNumber);
        TextWriter body = createBodyFile(station.files, board, number);
        body.writeLine("first line");
        body.writeLine("second");
        // The size counts the line ends: "first line" is 10 + 2 bytes and "second" 6 + 2, together
        // 20, right-justified in 7 columns. It is asked for while the writer is still open.
        EXPECT_EQ(finishMessage(station.files, board, number, c.abandoned, body.size()), "     20");
        body.close();
        IndexRecord record = openBoardIndex(station.files, board).read(number);
        EXPECT_EQ(record.messageState, c.after) << c.state << c.abandoned;
        EXPECT_EQ(record.sizeText, "     20");
        EXPECT_EQ(record.fromCall, "JA1ABC");
        EXPECT_EQ(station.dir.read("BBS/BOARD0/1"), "first line\r\nsecond\r\n");
    }
}

TEST(BodyFiles, AreNamedByTheBoardPrefixAndTheNumber) {
    TestStation station;
    const std::string board = station.board(1);
    EXPECT_EQ(bodyFileName(board, 12), "BBS\\BOARD1\\12");
    {
        TextWriter body = createBodyFile(station.files, board, 12);
        body.writeLine("old body that is longer");
        body.close();
    }
    {
        // The second body is shorter on purpose. If the old file were overwritten without being
        // cut, its tail would turn up as more text after "new", and the end expected below would
        // not come.
        TextWriter body = createBodyFile(station.files, board, 12);  // replaces it
        body.writeLine("new");
        body.close();
    }
    TextReader reader = openBodyForReading(station.files, board, 12);
    EXPECT_EQ(reader.readLine(), "new");
    EXPECT_EQ(reader.readLine(), std::nullopt);
    reader.close();
    deleteBodyFile(station.files, board, 12);
    EXPECT_FALSE(station.dir.exists("BBS/BOARD1/12"));
    deleteBodyFile(station.files, board, 12);  // gone already: nothing to do
    try {
        openBodyForReading(station.files, board, 12);
        FAIL() << "opened";
    } catch (const StationError& e) {
        // The error carries the DOS name with backslashes, not the path of the file on disk.
        EXPECT_EQ(e.file(), "BBS\\BOARD1\\12");
    }
}

// Covers the edges of the reading rule: blanks before the number and leading zeros are skipped,
// reading stops at the first other character, and no digits gives 0. "R-3" also gives 0, so a
// negative number never comes out. A value too large for an int stops at 2147483647 instead of
// wrapping.
TEST(TakeMessageNumber, ReadsWhatFollowsTheCommandLetter) {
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
    // The arguments run from, to, state, while NewMessage takes title, state, to, callsign.
    // Messages are numbered in the order of the calls, and no body file is made.
    void add(int board, const std::string& from, const std::string& to, const std::string& state) {
        NewMessage message{"t", state, to, from};
        allocateMessage(station.files, station.board(board), message);
    }
    TestStation station;
};

TEST_F(MessageCounting, OwnMessagesSkipKilledOnesByWhoAsks) {
    add(0, "JA1ABC", "ALL", "  ");  // counted
    add(0, "JA1ABC", "ALL", " K");  // killed by a station: the console still counts it
    add(0, "JA1ABC", "ALL", " *");  // killed at the console: never
    add(0, "JA1XYZ", "ALL", "  ");  // somebody else's
    add(0, "JA1ABC", "JA1XYZ", "PN");
    // Records 1 and 5 count: personal mail is included here, unlike in countMessagesForUser. The
    // console adds record 2 and gets 3.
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
    // Board 0 gives 3 (to all, to the station, from it), board 1 gives 1 and the mail board 2, so
    // 6 in all with 2 of them mail board messages. Without board 0 that is 3, and the mail board
    // part stays 2.
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB ", 0), (MessageCounts{6, 2}));
    // Special-user class 1 leaves board 0 out.
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB ", 1), (MessageCounts{3, 2}));
    EXPECT_EQ(countMessagesForUser(station.files, "JA9NEW", 0), (MessageCounts{4, 2}));
}

// The counter can claim more messages than the index holds, so counting has to end at whichever is
// smaller. Here one real record must give 1, whatever the counter says.
TEST_F(MessageCounting, DamagedIndexShorterThanItsCounter) {
    add(0, "JA1AB", "ALL", "  ");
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
    // Cut or padded to six bytes, so "JA1AB" and "JA1AB " are the same station and both compare
    // equal to a stored field.
    const std::string own = leftField(callsign, 6);
    MessageCounts counts;
    for (int board = specialUserClass == 1 ? 1 : 0; board < 3; ++board) {
        const std::string directory = files.config().boardDirectory(board);
        BoardIndex index = openBoardIndex(files, directory);
        // A counter set back hides the later records, and one set ahead must not lead past the end
        // of the index.
        const int last = std::min(readBoardCounter(files, directory), index.recordCount());
        for (int n = 1; n <= last; ++n) {
            const IndexRecord record = index.read(n);
            if (record.stateMark() != ' ') continue;
            // "ALL" is compared without its blanks, so " ALL" matches too. The conditions are
            // joined by "or" in one test, so a message that meets several still counts once.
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
        // The whole state must match: mail already marked "PY" and killed mail stay out.
        if (record.messageState == "PN")
            text += "," + std::to_string(record.fileNumber) + ":" + leftField(record.toCall, 6);
    }
    return text;
}

std::string unreadMailText(const StationFiles& files, const std::string& directory) {
    std::string text;
    for (const UnreadMail& mail : unreadMailOf(files, directory))
        text += "," + std::to_string(mail.fileNumber) + ":" + std::string(mail.addressee());
    return text;
}

// Sets the file's mtime to `seconds` after the epoch.
void setMtime(const std::string& path, long long seconds) {
    // The access time is left alone; only the modification time is set, with zero nanoseconds so
    // that two calls with the same second give equal times. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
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
    const std::vector<std::string> calls = {"JA1AB", "JA1ABC", "JA1XYZ", "JR2QQQ", "ALL", " ALL"};
    const std::vector<std::string> states = {"  ", "  ", " K", " *", "PN", "PY"};
    // Starting 1000 seconds back, 200 rounds of one second each end 800 seconds in the past. No
    // change then looks recent, so the recount of freshly changed boards cannot hide a fault in
    // the kept counts.
    long long clock = std::time(nullptr) - 1000;
    for (int round = 0; round < 200; ++round) {
        const int board = std::uniform_int_distribution<int>(0, 2)(random);
        const std::string directory = station.board(board);
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        const int last = readBoardCounter(station.files, directory);
        bool indexChanged = true, counterChanged = true;
        // An empty board can only be added to, as there is no record to change. After the counter
        // was set back, adding reuses numbers and overwrites old records.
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
            // Only INDEX.DAT gets a new time here, and only FILENO.DAT in the branch below. A
            // change to either file alone must therefore be noticed.
            counterChanged = false;
        } else {
            // The counter set back or beyond the index, as a damaged one may be.
            BoardCounter counter = openBoardCounter(station.files, directory);
            // With 5 messages the new value lies between 0 and 8, so the counter may hide all
            // records or run up to three past the last number.
            counter.write(
                1, FileNumberRecord{std::uniform_int_distribution<long>(0, last + 3)(random)});
            indexChanged = false;
        }
        ++clock;
        if (indexChanged) setMtime(station.files.path(directory + kIndexFile), clock);
        if (counterChanged) setMtime(station.files.path(directory + kCounterFile), clock);
        // "JA9NEW" never writes or receives anything in this test, so it sees only messages to
        // "ALL". Both classes are asked for in turn, so a result kept for one must not answer for
        // the other.
        for (const char* callsign : {"JA1AB", "JA1ABC", "JA1XYZ", "JA9NEW"}) {
            for (int specialUserClass : {0, 1}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::string(callsign));
                EXPECT_EQ(countMessagesForUser(station.files, callsign, specialUserClass),
                          plainRecount(station.files, callsign, specialUserClass));
            }
        }
        // All three boards are compared, though only one changed: the other two show that what was
        // kept for them still holds.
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
    // Read once and used for both settings, so the index carries the same time before and after
    // the kill.
    const long long now = std::time(nullptr);
    setMtime(indexPath, now);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 1);
    {
        BoardIndex index = openBoardIndex(station.files, station.board(0));
        IndexRecord record = index.read(1);
        record.messageState = " K";
        index.write(1, record);
    }
    // The write itself moved the file's time, which would give the change away. Putting the old
    // time back leaves a file that looks unchanged by size and time, yet the count must fall from
    // 1 to 0.
    setMtime(indexPath, now);
    EXPECT_EQ(countMessagesForUser(station.files, "JA1AB", 0).messageCount, 0);
}

}  // namespace
}  // namespace station
