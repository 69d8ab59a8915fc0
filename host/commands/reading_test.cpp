/*
 * The tests store bodies and index records for a board, send the read command and compare the
 * lines that come back with the stored text. Many also compare the whole index file before and
 * after, with only the expected bytes replaced, so that a stray write anywhere in it shows up. The
 * refusal cases run the same command twice, first as a station over the air and then as the
 * console. The last tests cover the console's paging and a link that is lost during a body.
 */
#include "host/commands/reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/errors.h"
#include "common/sjis.h"
#include "host/commands/board_commands_test.h"
#include "host/session/session_loop.h"

namespace host {
namespace {

using testing_support::seedBoard;
using testing_support::SeedMessage;
using Lines = std::vector<std::string>;

// Gives the tests public messages on board 1 and their body files. A body is a file named by its
// number in the board's directory, apart from the index, so a test can leave one out or change it
// alone.
class ReadTest : public BoardCommandTest {
  protected:
    // Board 1 with `count` public messages, message n's body "BODY n".
    void seedMessages(int count) {
        seedBoard(station, 1, std::vector<SeedMessage>(static_cast<std::size_t>(count)));
        for (int n = 1; n <= count; ++n) writeBody(1, n, "BODY " + std::to_string(n) + "\r\n");
    }
    void writeBody(int board, int n, const std::string& bytes) {
        station.write("BBS/BD" + std::to_string(board) + "/" + std::to_string(n), bytes);
    }
    // The raw bytes, not decoded fields, so that comparisons also cover bytes that belong to no
    // field.
    std::string index() const { return station.read("BBS/BD1/INDEX.DAT"); }
};

// What reading message n sends.
Lines readOf(int n, const Lines& body) {
    // An empty line comes before the body, then a line of three blanks and message 103 with the
    // number.
    Lines lines{""};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("   ");
    lines.push_back("MSG103[" + std::to_string(n) + "]");
    return lines;
}

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The tags show how many bodies were really sent: one ",R" each, and none for a number that was
// refused.
struct ListCase {
    std::string line;
    Lines expected;
    const char* tags;
};

class ReadList : public ReadTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ReadList, ReadsInTheOrderGivenUntilANumberBelowOne) {
    seedMessages(20);
    Host& h = startSession();
    EXPECT_EQ(command(h, GetParam().line), GetParam().expected) << GetParam().line;
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(h.session.sessionTags, GetParam().tags);
}

const Lines k210 = {"MSG210[]"};
// A number beyond the board ends with the same two lines as a message that was read, but adds no
// tag.
const Lines kBeyond99 = {"", "MSG155[]", "   ", "MSG103[99]"};

// The first case keeps the order typed, not the order of the numbers. A number beyond the board
// lets the list go on ("R99,2" still reads 2), while one below 1 ends it. With 300 commas the
// first empty piece already ends the command, so 210 comes once and not 300 times.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadList,
    ::testing::Values(
        ListCase{"R3,5,4",
                 join({readOf(3, {"BODY 3"}), readOf(5, {"BODY 5"}), readOf(4, {"BODY 4"})}),
                 ",R,R,R"},
        ListCase{"RH3", readOf(3, {"BODY 3"}), ",R"}, ListCase{"R 3", readOf(3, {"BODY 3"}), ",R"},
        ListCase{"R3,0,5", join({readOf(3, {"BODY 3"}), k210}), ",R"},
        ListCase{"R99", kBeyond99, ""},
        ListCase{"R99,2", join({kBeyond99, readOf(2, {"BODY 2"})}), ",R"},
        ListCase{"R99999999999", {"", "MSG155[]", "   ", "MSG103[99999999999]"}, ""},
        ListCase{"R", k210, ""}, ListCase{"R-1", k210, ""},
        ListCase{"R3,,5", join({readOf(3, {"BODY 3"}), k210}), ",R"},
        ListCase{"R3,X", join({readOf(3, {"BODY 3"}), k210}), ",R"},
        // What follows the last comma is a number too, though only the line end.
        ListCase{"R2,", join({readOf(2, {"BODY 2"}), k210}), ",R"},
        ListCase{"R" + std::string(300, ','), k210, ""},
        ListCase{"R1" + std::string(300, ','), join({readOf(1, {"BODY 1"}), k210}), ",R"}));

// The record is given by its fields, and the last two members are the state and the count expected
// in it after the reading, whether or not the message was shown.
struct MailCase {
    const char* name;
    const char* reader;
    int specialUserClass;
    SeedMessage message;
    bool shown;
    const char* stateAfter;
    const char* readCountAfter;
};

class ReadPersonalMail : public ReadTest, public ::testing::WithParamInterface<MailCase> {};

TEST_P(ReadPersonalMail, OnlyTheAddresseeChangesTheRecordAndOnlyItsCountAndState) {
    const MailCase& c = GetParam();
    seedBoard(station, 1, {c.message});
    writeBody(1, 1, "HELLO\r\n");
    // Bytes after the last field, and a non-canonical number, stay as they are.
    std::string before = index();
    // The 17 bytes from 111 fill the record of 128 up to its end, after the read count at 108 to
    // 110. Encoding the record anew could lose them, as it could the "01" in the number field.
    before.replace(111, 17, "UNUSED-BYTES-KEPT");
    before.replace(0, 8, "01      ");
    station.write("BBS/BD1/INDEX.DAT", before);

    Host& h = startSession(c.reader, c.specialUserClass);
    Lines lines = command(h, "R1");
    // A refusal has no line of blanks and no 103, since the command stops there.
    const Lines refused = {"", "MSG154[]"};
    EXPECT_EQ(lines, c.shown ? readOf(1, {"HELLO"}) : refused) << c.name;
    std::string expected = before;
    // Where nothing should change, these replacements put back the bytes already there, so the
    // same comparison proves that the record was left alone.
    expected.replace(76, 2, c.stateAfter);
    expected.replace(108, 3, c.readCountAfter);
    EXPECT_EQ(index(), expected) << c.name;
}

// The count starts at 4, so a reading that counts shows as 5 and cannot be mistaken for a field
// that was merely reset.
SeedMessage mail(const char* state, const char* from, const char* to) {
    return {.fromCall = from, .messageState = state, .toCall = to, .readCount = "  4"};
}

// Own mail counts at each reading, even when it is already "PY". The sysop, class 2 and the writer
// may read it but change nothing. The message killed at the console stays hidden although the
// reader has both the sysop's callsign and class 2. A count of letters is taken as 0 and becomes
// 1, and 999 stays 999 because the field has three digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPersonalMail,
    ::testing::Values(
        MailCase{"own mail", "JA1ABC", 0, mail("PN", "JA1XYZ", "JA1ABC"), true, "PY", "  5"},
        MailCase{"own mail read again", "JA1ABC", 0, mail("PY", "JA1XYZ", "JA1ABC"), true, "PY",
                 "  5"},
        MailCase{"the sysop reads it", "JR1SYS", 0, mail("PN", "JA1XYZ", "JA1ABC"), true, "PN",
                 "  4"},
        MailCase{"class 2 reads it", "JA1SPC", 2, mail("PN", "JA1XYZ", "JA1ABC"), true, "PN",
                 "  4"},
        MailCase{"its writer reads it", "JA1XYZ", 0, mail("PN", "JA1XYZ", "JA1ABC"), true, "PN",
                 "  4"},
        MailCase{"somebody else", "JA1DEF", 1, mail("PN", "JA1XYZ", "JA1ABC"), false, "PN", "  4"},
        MailCase{"public to one station, read by another", "JA1DEF", 0,
                 mail("  ", "JA1XYZ", "JA1ABC"), true, "  ", "  4"},
        MailCase{"public to the reader", "JA1ABC", 0, mail("  ", "JA1XYZ", "JA1ABC"), true, "  ",
                 "  5"},
        MailCase{"to ALL", "JA1DEF", 0, mail("  ", "JA1XYZ", "ALL"), true, "  ", "  5"},
        MailCase{"killed by a station", "JA1DEF", 0, mail(" K", "JA1XYZ", "ALL"), false, " K",
                 "  4"},
        MailCase{"killed at the console", "JR1SYS", 2, mail(" *", "JA1XYZ", "ALL"), false, " *",
                 "  4"},
        MailCase{"letters in the count",
                 "JA1DEF",
                 0,
                 {.fromCall = "JA1XYZ", .toCall = "ALL", .readCount = "x1z"},
                 true,
                 "  ",
                 "  1"},
        MailCase{"a count that is full",
                 "JA1DEF",
                 0,
                 {.fromCall = "JA1XYZ", .toCall = "ALL", .readCount = "999"},
                 true,
                 "  ",
                 "999"}));

TEST_F(ReadTest, RoutingLinesAtTheTopOfABodyAreLeftOut) {
    seedMessages(2);
    // The last "R:" line comes after ordinary text and so must be shown. The second body shows
    // that the read command sends the header line in full, where a listing puts ">" in its place.
    writeBody(1, 1, "R:261220/1000 @JA1XX\r\nR:261220/0900 @JA1YY\r\nText\r\nR: quoted\r\n");
    writeBody(1, 2, " ALL 2026-12-20 10:00:00 JA1ZZZ TITLE\r\nText\r\n");
    Host& h = startSession();
    EXPECT_EQ(command(h, "R1,2"),
              join({readOf(1, {"Text", "R: quoted"}),
                    readOf(2, {" ALL 2026-12-20 10:00:00 JA1ZZZ TITLE", "Text"})}));
}

struct BodyCase {
    const char* name;
    std::string bytes;
    Lines shown;
};

class OddBodies : public ReadTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(OddBodies, AreSentAsTheyAreAndTheConsoleCopyStaysPlain) {
    seedMessages(1);
    writeBody(1, 1, GetParam().bytes);
    const std::string before = index();
    Host& h = startSession();
    // A marker on the screen: if the "\x1b[2J" of one case were carried out on the console, this
    // row would be gone.
    station.platform.console().print("BEFORE");
    station.platform.console().newLine();
    EXPECT_EQ(command(h, "R1"), readOf(1, GetParam().shown)) << GetParam().name;
    // Counted once, nothing else in the record changed.
    std::string expected = before;
    expected.replace(108, 3, "  1");
    EXPECT_EQ(index(), expected);
    // The console's copy is green text: an escape sequence in it neither
    // acts nor shows.
    for (int row = 2; row <= 24; ++row) {
        const std::string text = station.consoleRow(row);
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        // Picks out the row of the escape case. Had its "\x1b[31m" acted on the console, the text
        // would be red and not colour 2, the green of the copy.
        if (text.ends_with("red")) {
            EXPECT_EQ(station.platform.console().text().at(row, 1).colour, 2);
        }
    }
    bool kept = false;
    for (int row = 1; row <= 25; ++row) kept = kept || station.consoleRow(row) == "BEFORE";
    EXPECT_TRUE(kept) << "nothing cleared the screen";
}

// The NUL case gives its lengths, 5 and 3, because a plain literal would end at the NUL. The byte
// 0x83 begins a two-byte Shift_JIS character that never gets its second byte, and must still be
// sent. The 10000 bytes must arrive as one line, not split.
INSTANTIATE_TEST_SUITE_P(
    Cases, OddBodies,
    ::testing::Values(
        BodyCase{"empty", "", {}},
        BodyCase{"no header line, no last line end", "just text", {"just text"}},
        BodyCase{
            "a line of 10000 bytes", std::string(10000, 'x') + "\r\n", {std::string(10000, 'x')}},
        BodyCase{"a lone lead byte at the end", "end\x83", {"end\x83"}},
        BodyCase{"NUL bytes", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        BodyCase{"escape sequences", "\x1b[2J\x1b[31mred\r\n", {"\x1b[2J\x1b[31mred"}}));

TEST_F(ReadTest, NumbersTheIndexDoesNotHoldAreBeyondTheBoard) {
    seedMessages(3);
    // The counter claims 50 messages while the index holds 3. The smaller figure decides, so
    // number 10 gets the answer for a number beyond the board, and the list goes on to 2.
    station.write("BBS/BD1/FILENO.DAT", station::leftField(" 50", 128));
    const std::string before = index();
    Host& h = startSession();
    EXPECT_EQ(command(h, "R10,2"),
              join({{"", "MSG155[]", "   ", "MSG103[10]"}, readOf(2, {"BODY 2"})}));
    std::string expected = before;
    // The count of record 2: one record of 128 bytes, then offset 108.
    expected.replace(128 + 108, 3, "  1");
    EXPECT_EQ(index(), expected) << "the index neither grows nor changes but for the one count";
}

TEST_F(ReadTest, AMissingBodyIsTheRunTimeErrorAndChangesNothing) {
    // No body file is written for this message. It is unread mail to the reader, so marking it
    // before the body is opened would show as "PY" in the comparison at the end.
    seedBoard(station, 1, {mail("PN", "JA1XYZ", "JA1ABC")});
    const std::string before = index();
    Host& h = startSession("JA1ABC");
    try {
        command(h, "R1,1");
        // Reached only if the command returns, which would mean that the missing body was passed
        // over.
        FAIL() << "read on";
    } catch (const station::StationError& error) {
        EXPECT_EQ(error.file(), "BBS/BD1/1");
    }
    EXPECT_EQ(index(), before);
}

struct RefusalCase {
    const char* name;
    const char* callsign;
    int specialUserClass;
    int board;
    std::map<int, std::string> settings;
    int hour, minute;
    const char* writes;  // the write count; the login count is 30
    Lines refusal;       // empty: the message is read
};

class ReadRefusals : public ReadTest, public ::testing::WithParamInterface<RefusalCase> {};

// The clock, the settings and the counts are set so that the rule under test decides the first
// reading; the second reading repeats the command with the same values from the console.
TEST_P(ReadRefusals, ApplyToStationsOverTheAirOnly) {
    const RefusalCase& c = GetParam();
    for (const auto& [line, value] : c.settings) station.setSetting(line, value);
    station.platform.setClock(
        {.year = 2026, .month = 12, .day = 20, .hour = c.hour, .minute = c.minute});
    seedBoard(station, c.board, {SeedMessage{}});
    writeBody(c.board, 1, "TEXT\r\n");
    Host& h = startSession(c.callsign, c.specialUserClass);
    h.session.loginCountText = " 30";
    h.session.writeCountText = c.writes;
    makeBoardCurrent(h, c.board);
    const Lines read = readOf(1, {"TEXT"});
    EXPECT_EQ(command(h, "R1"), c.refusal.empty() ? read : c.refusal) << c.name;

    // The sysop at the console is never refused.
    h.isConsoleSession = true;
    // Dispatched directly on the same session, so its tags add to those of the first reading.
    h.currentLine = "R1\r\n";
    dispatchCommand(h);
    // A message read both times leaves two tags; one refused over the air leaves just the tag of
    // the console.
    EXPECT_EQ(std::count(h.session.sessionTags.begin(), h.session.sessionTags.end(), 'R'),
              c.refusal.empty() ? 2 : 1)
        << c.name;
}

const std::map<int, std::string> kFourthLetter = {{56, "1"}};
// Setting 38 makes board 3 the limited one and 40 turns on the count rule; the hour windows below
// use 38 again, with 39 for the hours.
const std::map<int, std::string> kRatio = {{38, "3"}, {40, "1"}};
const std::map<int, std::string> kEvening = {{38, "3"}, {39, "20/23"}};
const std::map<int, std::string> kPastMidnight = {{38, "3"}, {39, "22/26"}};
const std::map<int, std::string> kBackwards = {{38, "3"}, {39, "23/05"}};
const std::map<int, std::string> kLong = {{38, "3"}, {39, "10/16"}};

// The pairs sit on either side of a limit. Of 30 logins, 2 writes are refused and 3 pass. The
// window "20/23" is open again at 23:00, and "22/26" closes 01:59 but not 02:00. A backwards
// window and one of six hours refuse nobody, even at an hour that seems to lie inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRefusals,
    ::testing::Values(
        RefusalCase{
            "fourth letter Y", "JA1YAB", 0, 1, kFourthLetter, 12, 0, " 7", {">", "MSG199[]"}},
        RefusalCase{
            "fourth letter Z", "JA1ZAB", 0, 1, kFourthLetter, 12, 0, " 7", {">", "MSG199[]"}},
        RefusalCase{"fourth letter, rule off", "JA1YAB", 0, 1, {}, 12, 0, " 7", {}},
        RefusalCase{
            "fourth letter, special station", "JA1YAB", 1, 1, kFourthLetter, 12, 0, " 7", {}},
        RefusalCase{"class 3", "JA1CCC", 3, 1, {}, 12, 0, " 7", {"MSG207[]"}},
        RefusalCase{"few writes on the limited board",
                    "JA1ABC",
                    0,
                    3,
                    kRatio,
                    12,
                    0,
                    " 2",
                    {">", "MSG127[]"}},
        RefusalCase{"enough writes", "JA1ABC", 0, 3, kRatio, 12, 0, " 3", {}},
        RefusalCase{"few writes on another board", "JA1ABC", 0, 1, kRatio, 12, 0, " 2", {}},
        RefusalCase{"inside the hours", "JA1ABC", 0, 3, kEvening, 21, 30, " 7", {">", "MSG126[]"}},
        RefusalCase{"at the end hour", "JA1ABC", 0, 3, kEvening, 23, 0, " 7", {}},
        RefusalCase{"past midnight", "JA1ABC", 0, 3, kPastMidnight, 1, 59, " 7", {">", "MSG126[]"}},
        RefusalCase{"after the window", "JA1ABC", 0, 3, kPastMidnight, 2, 0, " 7", {}},
        RefusalCase{"a window backwards", "JA1ABC", 0, 3, kBackwards, 23, 30, " 7", {}},
        RefusalCase{"a window of six hours", "JA1ABC", 0, 3, kLong, 12, 0, " 7", {}}));

TEST_F(ReadTest, TheConsolePausesAfterLine14AndThenEvery19) {
    station.setSetting(52, "1");
    seedBoard(station, 1, {SeedMessage{}});
    std::string body;
    for (int n = 1; n <= 40; ++n) body += "L" + std::to_string(n) + "\r\n";
    writeBody(1, 1, body);
    Host& h = startSession("JR1SYS");
    h.isConsoleSession = true;
    // Two pauses take one Return each; a third would wait for ever.
    station.platform.type("\r\r");
    h.currentLine = "R1\r\n";
    dispatchCommand(h);
    // Both Returns must be used up: a key left over would mean that a pause was missed.
    EXPECT_TRUE(station.platform.keys.empty());
    const std::string pause = "              *** [NEXT To Please Return KEY] ***";
    int pauseRow = 0;
    // Keeps the lowest row that matches, which is the second pause if the first is still on the
    // screen.
    for (int row = 2; row <= 24; ++row)
        if (station.consoleRow(row) == pause) pauseRow = row;
    ASSERT_GT(pauseRow, 2);
    EXPECT_EQ(station.consoleRow(pauseRow - 1), "L33");
    // Two rows down, because the line sent after the key leaves a row between the pause and the
    // text.
    EXPECT_EQ(station.consoleRow(pauseRow + 2), "L34");
}

TEST_F(ReadTest, ALostLinkDuringABodyEndsTheSession) {
    seedMessages(2);
    std::string body;
    for (int n = 1; n <= 5; ++n) body += "LINE\r\n";
    writeBody(1, 1, body);
    Host& h = startSession();
    h.currentLine = "R1,2\r\n";
    // The carrier is already gone when the command starts, and the check made before each body
    // line notices it. The exception must end the whole list, so that body 2 is not sent.
    station.platform.tnc.carrier = false;
    EXPECT_THROW(runSessionPart(h, [&h] { dispatchCommand(h); }), SessionOver);
    for (const auto& line : station.linesToStation()) EXPECT_NE(line, "BODY 2");
}

}  // namespace
}  // namespace host
