/*
 * Runs the board-choosing and listing commands against seeded board files and checks the exact
 * lines a station receives. Each test writes a board, opens a session, gives it a command line,
 * and compares the replies, mostly together with the prompt or session fields left behind. Replies
 * appear as their message number with the inserted text in brackets, so expectations pin both the
 * order and the blanks. Parameterised tables hold the variants. Positions in a seeded vector are
 * message numbers, counted from 1, and the listings run from the highest down.
 */
#include "host/commands/boards.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/sjis.h"
#include "host/commands/board_commands_test.h"
#include "host/session/session_loop.h"

namespace host {
namespace {

using testing_support::seedBoard;
using testing_support::SeedMessage;
using Lines = std::vector<std::string>;

// --- choosing a board --------------------------------------------------------

struct SelectCase {
    const char* line;  // the command line, and for "C" the answer after the list
    // nullptr means the command asks nothing; "" is a real, empty answer line, so the two must not
    // be swapped.
    const char* answer;
    int specialUserClass;
    Lines expected;  // after the board list, when there is one
    int boardAfter;
    // The session's tags after the command. A board that is reached adds its digit, a refused one
    // adds nothing: "C" then "3" gives ",C,3", "C" then "8" gives ",C".
    const char* tags;
    const char* boardLine;
};

class SelectBoard : public BoardCommandTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectBoard, MovesOrRefusesAndThePromptFollows) {
    const SelectCase& c = GetParam();
    // Both lists exist in every case, so the expected text also proves which one was picked: class
    // 0 gets BOARD1.TXT, classes 1 and 3 get BOARD2.TXT.
    station.writeText("BOARD1.TXT", {"LIST FOR ALL"});
    station.writeText("BOARD2.TXT", {"LIST FOR SPECIAL", "BOARD 0"});
    Host& h = startSession("JA1ABC", c.specialUserClass);
    // Tests the pointer, not the text, so the case with the answer "" still supplies one answer.
    Lines lines = c.answer ? command(h, c.line, {c.answer}) : command(h, c.line);
    EXPECT_EQ(lines, c.expected);
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(boardLine, c.boardLine);
    EXPECT_EQ(h.session.currentBoard, c.boardAfter);
    // The directory has to move together with currentBoard; after a refusal both must still point
    // to board 1.
    EXPECT_EQ(h.currentBoardDirectory, "BBS/BD" + std::to_string(c.boardAfter) + "/");
    EXPECT_EQ(h.session.sessionTags, c.tags);
}

const Lines kList1 = {"LIST FOR ALL", "   ", "MSG147[]"};
const Lines kList2 = {"LIST FOR SPECIAL", "BOARD 0", "   ", "MSG147[]"};

// Takes the list by value, so the shared constants stay as they are for the other cases.
Lines after(Lines list, const Lines& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// The refusal number follows the class: 107 for class 0, 106 for classes 1 and 2. A typed "0"
// appears only with class 1, because for classes 0 and 3 the dispatcher treats that line as
// unknown; those classes can ask for board 0 only through "C".
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectBoard,
    ::testing::Values(
        SelectCase{"3", nullptr, 0, {"  ", "MSG122[3]"}, 3, ",3", " [3] LOCAL >"},
        SelectCase{"4", nullptr, 0, {"  ", "MSG122[4]"}, 4, ",4", " [4] SALE >"},
        // Beyond boardCount (5): refused, the board stays.
        SelectCase{"7", nullptr, 0, {"MSG107[ 4]"}, 1, "", " [1] FREE >"},
        SelectCase{"9", nullptr, 2, {"MSG106[ 4]"}, 1, "", " [1] FREE >"},
        // Board 0 directly for classes 1 and 2.
        SelectCase{"0", nullptr, 1, {"  ", "MSG122[0]"}, 0, ",0", " [0] MAIL >"},
        // The board list by class, then the answer chooses.
        SelectCase{"C", "3", 0, after(kList1, {"  ", "MSG122[3]"}), 3, ",C,3", " [3] LOCAL >"},
        SelectCase{"C", "0", 0, after(kList1, {"MSG107[ 4]"}), 1, ",C", " [1] FREE >"},
        SelectCase{"C", "x", 0, after(kList1, {"MSG107[ 4]"}), 1, ",C", " [1] FREE >"},
        SelectCase{"C", "8", 1, after(kList2, {"MSG106[ 4]"}), 1, ",C", " [1] FREE >"},
        // Class 3 reaches board 0 after "C", also with an answer that is no
        // digit; the tag is the board's digit, never the byte typed.
        SelectCase{"C", "x", 3, after(kList2, {"  ", "MSG122[0]"}), 0, ",C,0", " [0] MAIL >"},
        SelectCase{"C", "", 1, after(kList2, {"  ", "MSG122[0]"}), 0, ",C,0", " [0] MAIL >"}));

struct MailNoticeCase {
    const char* callsign;
    Lines mail;  // toCall of PN messages 1, 2, ...; "-" a public message, "Y" read mail
    Lines expected;
};

class MailArrivalNotice : public BoardCommandTest,
                          public ::testing::WithParamInterface<MailNoticeCase> {};

// Selecting the board triggers the notice. MSG141 names each station with unread mail once,
// however many messages wait; MSG215 follows only when the caller has some, with the numbers
// highest first.
TEST_P(MailArrivalNotice, NamesEveryStationWithUnreadMailAndTheStationsOwnNewestFirst) {
    std::vector<SeedMessage> messages;
    for (const std::string& to : GetParam().mail) {
        SeedMessage m;
        if (to == "-") {
            m.toCall = "ALL";
        } else if (to == "Y") {
            // Read mail is addressed to JA1AAA on purpose: if state "PY" were counted as unread,
            // number 11 would turn up between 12 and 9 in the first case, and the last case would
            // name a station.
            m.messageState = "PY";
            m.toCall = "JA1AAA";
        } else {
            m.messageState = "PN";
            m.toCall = to;
        }
        messages.push_back(m);
    }
    seedBoard(station, 2, messages);
    Host& h = startSession(GetParam().callsign);
    EXPECT_EQ(command(h, "2"), GetParam().expected);
    // The numbers sent in MSG215 must not stay in the session once the command is over, not even
    // when there were some.
    EXPECT_EQ(h.session.unreadMailNumbers, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailArrivalNotice,
    ::testing::Values(
        // Mail for JA1AAA in 9 and 12, for the five-letter JA1BB in 10.
        MailNoticeCase{"JA1AAA",
                       {"-", "-", "-", "-", "-", "-", "-", "-", "JA1AAA", "JA1BB", "Y", "JA1AAA"},
                       {"  ", "MSG122[2]", " ", "MSG141[]JA1AAA,JA1BB ", "MSG215[]#12,9"}},
        MailNoticeCase{"JA1CCC",
                       {"JA1AAA", "JA1BB", "JA1AAA"},
                       {"  ", "MSG122[2]", " ", "MSG141[]JA1AAA,JA1BB "}},
        // Nobody has mail: the last byte of 141 itself goes.
        MailNoticeCase{"JA1AAA", {"-", "Y"}, {"  ", "MSG122[2]", " ", "MSG141["}}));

// --- listing -----------------------------------------------------------------

// A board mixing every kind of record: live, killed by a station ("K"),
// killed at the console ("*"), the station's own personal mail, somebody
// else's, and a public message to the station.
std::vector<SeedMessage> mixedBoard() {
    // Fields left out take the defaults of SeedMessage, which later expectations rely on: message
    // 2 lists with time 1000, size 100 and read count 0. The size " retry " is deliberately no
    // number, to show that the field is printed as stored.
    return {
        {.postDate = "2026-12-01",
         .postTime = "08:05",
         .fromCall = "JA1ZZZ",
         .title = station::sjis("はじめまして、よろしくお願いします。長いタイトルです"),
         .sizeText = "    120",
         .readCount = " 12"},
        {.postDate = "2026-12-02", .fromCall = "JA1YYY", .title = "KILLED", .messageState = " K"},
        {.postDate = "2026-12-03", .fromCall = "JA1YYY", .title = "GONE", .messageState = " *"},
        {.postDate = "2026-12-04",
         .postTime = "21:30",
         .fromCall = "JA1XYZ",
         .title = "FOR YOU",
         .sizeText = "   2048",
         .messageState = "PN",
         .toCall = "JA1ABC"},
        {.postDate = "2026-12-05",
         .fromCall = "JA1XYZ",
         .title = "FOR SOMEBODY ELSE",
         .messageState = "PN",
         .toCall = "JA1QQQ"},
        {.postDate = "2026-12-06",
         .postTime = "23:59",
         .fromCall = "JA1ABC",
         .title = "TO ONE STATION",
         .sizeText = " retry ",
         .toCall = "JA1BB"},
    };
}

// Of the six messages 6, 4 and 1 remain: 2 and 3 are killed, and 5 is personal mail between two
// other stations. Message 6 names JA1BB but lacks the "PN" state, so it counts as public.
TEST_F(BoardCommandTest, ListingPageInTheBoardLayoutIsExactBytes) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JA1ABC");
    // 40 bytes of the title, the readCount right after it.
    const std::string longTitle = station::cutToWidth(
        station::sjis("はじめまして、よろしくお願いします。長いタイトルです"), 40);
    using station::leftField;
    // Each line is 78 bytes: 35 up to the title, 40 of title, 3 of read count. The count has no
    // separator of its own, so " 12" follows a full title directly and its leading blank is part
    // of the field.
    EXPECT_EQ(
        command(h, "F"),
        (Lines{station::sjis("◎最終ﾌｧｲﾙ番号 NO. 6"), " ", "MSG149[]",
               " 6     JA1ABC  1206 / 2359  retry  " + leftField("TO ONE STATION", 40) + "  0",
               " 4     JA1XYZ  1204 / 2130    2048 " + leftField("FOR YOU", 40) + "  0",
               " 1     JA1ZZZ  1201 / 0805     120 " + longTitle + " 12"}));
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(h.session.sessionTags, ",F");
}

// The addressee column takes 8 bytes and the size and read count get one more blank each. The
// title gives up those 10 bytes, 30 instead of 40, so the line stays 78 bytes long.
TEST_F(BoardCommandTest, ListingPageInTheMailLayoutIsExactBytes) {
    seedBoard(station, 2, mixedBoard());
    Host& h = startSession("JA1ABC");
    makeBoardCurrent(h, 2);
    const std::string title30 = station::cutToWidth(
        station::sjis("はじめまして、よろしくお願いします。長いタイトルです"), 30);
    using station::leftField;
    EXPECT_EQ(
        command(h, "F"),
        (Lines{station::sjis("◎最終ﾌｧｲﾙ番号 NO. 6"), " ", "MSG148[]",
               " 6     JA1ABC  JA1BB   1206 / 2359   retry  " + leftField("TO ONE STATION", 30) +
                   "   0",
               " 4     JA1XYZ  JA1ABC  1204 / 2130     2048 " + leftField("FOR YOU", 30) + "   0",
               " 1     JA1ZZZ  ALL     1201 / 0805      120 " + title30 + "  12"}));
}

// A title of "A" and 20 kanji, as the DOS programs stored it: cut at byte 40
// inside the 20th kanji. Neither layout shows a halved kanji; the columns stay.
TEST_F(BoardCommandTest, ListingLinesEndTheTitleOnAWholeCharacter) {
    std::string kanji;
    for (int i = 0; i < 20; ++i) kanji += "\x88\x9f";
    // "A" and 20 two-byte characters make 41 bytes. Cutting at 40 keeps "A", 19 whole characters
    // (38 bytes) and a lone first byte.
    const std::string stored = ("A" + kanji).substr(0, 40);
    seedBoard(station, 1, {{.postTime = "08:05", .title = stored}});
    seedBoard(station, 2, {{.postTime = "08:05", .title = stored}});
    Host& h = startSession("JA1ABC");
    // Index 3 is the first listed message, after the heading, the blank line and the column
    // header. The lone byte becomes a blank: 1 + 38 + 1 fills the 40 columns, then "  0" follows.
    EXPECT_EQ(command(h, "F").at(3),
              " 1     JA1ZZZ  1219 / 0805     100 A" + kanji.substr(0, 38) + "   0");
    makeBoardCurrent(h, 2);
    // Here 30 columns hold "A" and 14 characters (28 bytes); the 15th would need bytes 30 and 31,
    // so one blank fills up.
    EXPECT_EQ(command(h, "F").at(3),
              " 1     JA1ZZZ  ALL     1219 / 0805      100 A" + kanji.substr(0, 28) + "    0");
}

TEST_F(BoardCommandTest, HeadingAndNumberTakeTheColoursOfAColourTerminal) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JA1ABC");
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    Lines lines = command(h, "F");
    ASSERT_FALSE(lines.empty());
    // The blank before the 6 belongs to the number field, so it lies inside the colour codes.
    EXPECT_EQ(lines[0], station::sjis("◎最終ﾌｧｲﾙ番号 NO.") + "\x1b[36m 6\x1b[0m");
}

struct VisibilityCase {
    const char* callsign;
    int specialUserClass;
    Lines numbers;  // first five bytes of each listed line
};

class ListingVisibility : public BoardCommandTest,
                          public ::testing::WithParamInterface<VisibilityCase> {};

// Killed messages 2 and 3 stay hidden from all these viewers, the sysop's callsign included, since
// none of them sits at the console.
TEST_P(ListingVisibility, PersonalMailOfOthersOnlyForTheSysopAndClass2) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession(GetParam().callsign, GetParam().specialUserClass);
    Lines lines = command(h, "F");
    Lines numbers;
    // Skips the heading, the blank line and the column header; what remains is one line per
    // message.
    for (std::size_t i = 3; i < lines.size(); ++i) numbers.push_back(lines[i].substr(0, 5));
    EXPECT_EQ(numbers, GetParam().numbers);
}

// Message 4 is for JA1ABC and 5 for JA1QQQ. Each addressee sees their own but not the other;
// JA1DEF sees neither as class 0 and both as class 2.
INSTANTIATE_TEST_SUITE_P(
    Viewers, ListingVisibility,
    ::testing::Values(VisibilityCase{"JA1ABC", 0, {" 6   ", " 4   ", " 1   "}},
                      VisibilityCase{"JA1QQQ", 1, {" 6   ", " 5   ", " 1   "}},
                      VisibilityCase{"JA1DEF", 0, {" 6   ", " 1   "}},
                      VisibilityCase{"JA1DEF", 2, {" 6   ", " 5   ", " 4   ", " 1   "}},
                      // The sysop's callsign (line 10).
                      VisibilityCase{"JR1SYS", 0, {" 6   ", " 5   ", " 4   ", " 1   "}}));

TEST_F(BoardCommandTest, TheConsoleSeesKilledMessagesInRedWithAK) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JR1SYS");
    h.isConsoleSession = true;
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    h.currentLine = "F\r\n";
    // Dispatched directly because the result is read from the console screen, not from the lines
    // sent to a station.
    dispatchCommand(h);
    const std::string killed =
        " 2     JA1YYY  1202 / 1000     100 " + station::leftField("KILLED", 40) + "  0K";
    // Without this flag the loop would pass even if the killed message were not on the screen at
    // all.
    bool found = false;
    for (int row = 2; row <= 24; ++row) {
        if (station.consoleRow(row) != killed) continue;
        found = true;
        EXPECT_EQ(station.platform.console().text().at(row, 1).colour, 4) << "red";
    }
    EXPECT_TRUE(found);
    // "*" is shown to nobody.
    for (int row = 2; row <= 24; ++row)
        EXPECT_EQ(station.consoleRow(row).find("GONE"), std::string::npos);
}

// 25 messages 1..25, all visible.
std::vector<SeedMessage> plainBoard(int count) {
    // Every element is a default SeedMessage, so all share the sender JA1ZZZ that sortOut looks
    // for. A count of 0 gives an empty board.
    std::vector<SeedMessage> messages(static_cast<std::size_t>(count));
    return messages;
}

// The listing's lines sorted out: the message numbers listed and everything
// else that is not a listing line.
struct Listing {
    Lines numbers, other;
};
// Works only for boards whose messages come from JA1ZZZ; a line from another sender would land in
// other.
Listing sortOut(const Lines& lines) {
    Listing l;
    for (const auto& line : lines) {
        // The length test has to come first: substr throws when its start lies beyond the end, as
        // it would for the " " lines.
        if (line.size() > 40 && line.substr(7, 6) == "JA1ZZZ")
            l.numbers.push_back(station::trimBlanks(line.substr(0, 5)));
        else
            l.other.push_back(line);
    }
    return l;
}

struct PageCase {
    int messages;
    const char* linesPerPage;
    const char* line;
    Lines answers;
    // One element each, or empty when nothing is listed.
    Lines first, last;  // first and last number listed
    std::size_t count;
    Lines other;  // lines that are not listing lines
};

class ListingPages : public BoardCommandTest, public ::testing::WithParamInterface<PageCase> {};

// The remaining count is what is left below the last line shown: 25 messages at 10 a page give 15,
// then 5.
TEST_P(ListingPages, AskAfterEveryPageWithTheRemainingCount) {
    const PageCase& c = GetParam();
    seedBoard(station, 1, plainBoard(c.messages));
    Host& h = startSession();
    h.session.sessionLinesPerPage = c.linesPerPage;
    Listing l = sortOut(command(h, c.line, c.answers));
    // Must stop the test on a mismatch, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(l.numbers.size(), c.count);
    if (c.count > 0) {
        EXPECT_EQ(l.numbers.front(), c.first[0]);
        EXPECT_EQ(l.numbers.back(), c.last[0]);
    }
    EXPECT_EQ(l.other, c.other);
    EXPECT_TRUE(promptShown);
    // An answer left in the queue means fewer questions were asked than the case expects.
    EXPECT_TRUE(station.platform.tnc.stationLines.empty()) << "every answer was asked for";
}

const std::string kHead20 = station::sjis("◎最終ﾌｧｲﾙ番号 NO. 20");
const std::string kHead25 = station::sjis("◎最終ﾌｧｲﾙ番号 NO. 25");

// With "y" and "No more", 25 to 16 and 15 to 6 are listed before the stop, hence 20 lines ending
// at 6. The heading names the board's last number even when F5 starts lower. F5 at 5 a page ends
// with a blank line but no MSG104, while 20 messages at 20 a page end without the blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingPages,
    ::testing::Values(
        // 25 lines of 10 a page: asked after 10 and 20 with 15 and 5 left; any
        // answer but one beginning with N goes on, " N" too.
        PageCase{25,
                 "10",
                 "F",
                 {"", " N"},
                 {"25"},
                 {"1"},
                 25,
                 {kHead25, " ", "MSG149[]", " ", "MSG104[ 15]", "MSG149[]", " ", "MSG104[ 5]",
                  "MSG149[]"}},
        PageCase{25,
                 "10",
                 "F",
                 {"n"},
                 {"25"},
                 {"16"},
                 10,
                 {kHead25, " ", "MSG149[]", " ", "MSG104[ 15]"}},
        PageCase{25,
                 "10",
                 "F",
                 {"y", "No more"},
                 {"25"},
                 {"6"},
                 20,
                 {kHead25, " ", "MSG149[]", " ", "MSG104[ 15]", "MSG149[]", " ", "MSG104[ 5]"}},
        // A start number: from there down; 0, too large or garbage: the newest.
        PageCase{20, "10", "F5", {}, {"5"}, {"1"}, 5, {kHead20, " ", "MSG149[]"}},
        PageCase{20, "30", "F50", {}, {"20"}, {"1"}, 20, {kHead20, " ", "MSG149[]"}},
        PageCase{20, "30", "F0", {}, {"20"}, {"1"}, 20, {kHead20, " ", "MSG149[]"}},
        PageCase{20, "30", "F#%&x9", {}, {"20"}, {"1"}, 20, {kHead20, " ", "MSG149[]"}},
        // A page that ends on message 1 asks nothing; a full board either.
        PageCase{20, "5", "F5", {}, {"5"}, {"1"}, 5, {kHead20, " ", "MSG149[]", " "}},
        PageCase{20, "20", "F", {}, {"20"}, {"1"}, 20, {kHead20, " ", "MSG149[]"}},
        PageCase{0,
                 "10",
                 "F",
                 {},
                 {},
                 {},
                 0,
                 {station::sjis("◎最終ﾌｧｲﾙ番号 NO. 0"), " ", "MSG149[]", "MSG185[]"}}));

// JA1XYZ sent 4 and 5. Number 5 is personal mail to someone else, yet its sender sees it. The tag
// is ",F", the same as for a plain listing.
TEST_F(BoardCommandTest, OwnMessagesAreCountedThenListed) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JA1XYZ");
    Lines lines = command(h, "FM");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "MSG95[ 2]");
    EXPECT_EQ(lines[4].substr(0, 13), " 5     JA1XYZ");
    EXPECT_EQ(lines[5].substr(0, 13), " 4     JA1XYZ");
    EXPECT_EQ(h.session.sessionTags, ",F");
}

TEST_F(BoardCommandTest, OwnMessagesOnABoardWithNoneAnswer96AndNoHeading) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JA1DEF");
    EXPECT_EQ(command(h, "FM"), Lines{"MSG96[]"});
    EXPECT_TRUE(promptShown);
    // With nothing to list, the command leaves no tag either.
    EXPECT_EQ(h.session.sessionTags, "");
}

TEST_F(BoardCommandTest, FArrowEndsTheLinkAtOnce) {
    seedBoard(station, 1, mixedBoard());
    Host& h = startSession("JA1FWD");
    h.currentLine = "F>\r\n";
    // The end of the link reaches the caller as an exception, so nothing after the command in this
    // session part runs.
    EXPECT_THROW(runSessionPart(h, [&h] { dispatchCommand(h); }), SessionOver);
    const Lines sent = station.linesToStation();
    for (const auto& line : sent) {
        EXPECT_EQ(line.find("MSG185"), std::string::npos);
        EXPECT_EQ(line.find("MSG149"), std::string::npos);
        EXPECT_FALSE(line.starts_with("JA1FWD de ")) << "no prompt";
    }
    const auto& written = station.platform.tnc.written;
    auto brk = std::find(written.begin(), written.end(), "<BREAK>");
    ASSERT_NE(brk, written.end());
    // Searches from the break onwards, so a "D" written earlier does not satisfy the test.
    EXPECT_NE(std::find(brk, written.end(), "D"), written.end());
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",Over") << "no \",F\"";
}

// Damaged index files: the listing shows what is really there and changes nothing.
struct DamageCase {
    const char* name;
    std::string fileNumber;  // FILENO.DAT bytes
    int records;             // records in INDEX.DAT
    std::string damage;      // replaces the start of record 2 ("" none)
    Lines numbers;
};

class DamagedIndex : public BoardCommandTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedIndex, ListsTheRecordsThatAreThere) {
    const DamageCase& c = GetParam();
    seedBoard(station, 1, plainBoard(c.records));
    std::string index = station.read("BBS/BD1/INDEX.DAT");
    // Index records are 128 bytes, so record 2 starts at offset 128. Replacing as many bytes as
    // are inserted keeps record 3 in place. A damage case needs at least one full record, or
    // replace throws.
    if (!c.damage.empty()) index.replace(128, c.damage.size(), c.damage);
    station.write("BBS/BD1/INDEX.DAT", index);
    // Written after seedBoard, which would otherwise leave a counter that matches the index.
    station.write("BBS/BD1/FILENO.DAT", station::leftField(c.fileNumber, 128));
    Host& h = startSession();
    // More than any of these listings needs, so no page question comes in between.
    h.session.sessionLinesPerPage = "50";
    Listing l = sortOut(command(h, "F"));
    EXPECT_EQ(l.numbers, c.numbers) << c.name;
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(station.read("BBS/BD1/INDEX.DAT"), index) << c.name;
}

// The listing starts at the smaller of counter and record count: 50 with 3 records gives 3, 2 with
// 3 gives 2, and an empty counter lists nothing. A record whose number reads as 0 keeps its place
// between 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIndex,
    ::testing::Values(DamageCase{"index shorter than the counter", " 50", 3, "", {"3", "2", "1"}},
                      DamageCase{"absurd counter", " 99999999", 3, "", {"3", "2", "1"}},
                      DamageCase{"counter below the index", " 2", 3, "", {"2", "1"}},
                      DamageCase{"empty counter", "", 3, "", {}},
                      // Non-digits in the message number: listed by what the field reads as.
                      DamageCase{"letters in the number", " 3", 3, "x2y     ", {"3", "0", "1"}}));

}  // namespace
}  // namespace host
