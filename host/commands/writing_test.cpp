/*
 * Runs the W commands against a simulated station and checks the outcome both in the station's
 * files on disk and in the lines sent back over the link. A test builds a host in session, queues
 * the lines the station will type, then dispatches one command, which consumes the queue until the
 * entry ends. The queue has to be filled before the command is dispatched, because the command
 * reads its title and body from it before returning. Expected records and bodies are spelled out
 * byte by byte, so a change in the stored layout shows up here.
 */
#include "host/commands/writing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "common/errors.h"
#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "host/session/session_loop.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::FakeTnc;
using testing_support::SeedUser;
using testing_support::StationFixture;

// In the fixture the mail board is board 0, its store "BBS/BD0/".
const std::string kMailStore = "BBS/BD0/";
// Directories end in a slash, so a path is the directory and the file name simply joined: message
// 1 of this board has its body in "BBS/BD1/1".
const std::string kBoard1 = "BBS/BD1/";
const std::string kBoard3 = "BBS/BD3/";

// The INDEX.DAT record of a message just written by JA1ABC at 15:30 on
// 2026-12-20, laid out by hand.
std::string writtenRecord(int number, const std::string& title, const std::string& size,
                          const std::string& state, const std::string& to) {
    using station::leftField;
    // The fields start at these offsets, which the tests use in substr: number 0, date 8, time 18,
    // writer 23, title 29, size 69, state 76, addressee 78. numberText puts a blank before the
    // number, so message 1 is stored as " 1" and six more blanks.
    std::string r = leftField(station::numberText(number), 8) + "2026-12-2015:30" + "JA1ABC" +
                    leftField(title, 40) + station::rightField(size, 7) + state + leftField(to, 6) +
                    std::string(6, ' ') + " " + "******      " + std::string(5, ' ') + "  0";
    // The fields above add up to 111 bytes; the blanks added here bring the record to the 128 that
    // record() cuts out, so a comparison covers the whole record.
    return leftField(r, 128);
}

// Holds the station and the helpers that put a host in session, feed it lines and read back its
// files. The files belong to the station rather than to one host, so a test that calls inSession
// twice goes on with the numbers already taken.
class WritingTest : public ::testing::Test {
  protected:
    StationFixture station;

    // The clock is fixed because the time is stored twice: with seconds in the body's header line,
    // and without them in the index record.
    void SetUp() override { station.platform.setClock({2026, 12, 20, 15, 30, 22}); }

    // JA1ABC in session over the air on `board` (the login itself is not run).
    Host& inSession(int board = 1) {
        // Tests that change settings, messages or users do so before this call, so the host is
        // built with them in place.
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        station.platform.tnc.mode = FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.session.callsign = "JA1ABC";
        h.session.loginRecorded = true;  // as after the login, so the session end is booked
        onBoard(h, board);
        return h;
    }
    // enterMessage reads all three fields for different ends: the number decides whether the title
    // prompt is cut, the text decides on notice 124, and the directory is where the message goes.
    // They have to agree, or a test would mix two boards.
    static void onBoard(Host& h, int board) {
        h.session.currentBoard = board;
        h.session.boardNumberText = std::to_string(board);
        h.currentBoardDirectory = h.config.boardDirectory(board);
    }
    // The station types these lines, one whenever the host waits for one.
    void types(const std::vector<std::string>& lines) {
        // Lines are appended, so one test can queue input for several commands in turn. Whatever a
        // command leaves unread stays at the front for the next one.
        for (const auto& line : lines) station.platform.tnc.stationLines.push_back(line);
    }
    // The command line as the station sends it, through the dispatcher.
    static void command(Host& h, const std::string& line) {
        // The CR LF matters: addresseeOf works out the callsign's length with both bytes counted,
        // so "W JA1AB" has to arrive as nine characters.
        h.currentLine = line + "\r\n";
        dispatchCommand(h);
    }
    // A command during which the link goes: the session ends.
    static void commandEndingTheSession(Host& h, const std::string& line) {
        h.currentLine = line + "\r\n";
        // The command throws SessionEnding when the carrier is gone; runSessionPart runs the
        // session end and lets SessionOver out, which is what a caller of the session sees.
        EXPECT_THROW(runSessionPart(h, [&h] { dispatchCommand(h); }), SessionOver);
    }
    std::vector<std::string> sent() const { return station.linesToStation(); }
    bool wasSent(const std::string& line) const {
        auto lines = sent();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The prompt's own line (the board line follows it).
    std::string lastPrompt() const {
        // The prompt is the last line but one. With fewer than two lines sent there is no prompt
        // yet, and the result is empty.
        auto lines = sent();
        return lines.size() < 2 ? "" : lines[lines.size() - 2];
    }
    std::string record(const std::string& board, int number) const {
        std::string index = station.read(board + "INDEX.DAT");
        // Message numbers start at 1, so record 2 begins at byte 128. An index too short to hold
        // the record gives an empty string instead of an exception from substr.
        std::size_t at = static_cast<std::size_t>(number - 1) * 128;
        return at < index.size() ? index.substr(at, 128) : "";
    }
    // An empty result means that no number has been taken on the board, which is how the tests
    // check that a command stored nothing.
    std::string counter(const std::string& board) const {
        return station.read(board + "FILENO.DAT").substr(0, 8);
    }
};

// --- the header line and the records, byte for byte ---------------------------

TEST_F(WritingTest, APublicMessageIsStoredByteForByte) {
    Host& h = inSession(1);
    types({"Test", "first line", "  second, indented", "."});
    command(h, "W");

    // The size covers the header line and the CR LF of each line, but not the closing ".": 38 + 12
    // + 20 = 70 bytes here, so the record holds "70" right-aligned in seven places.
    const std::string body =
        " ALL 2026-12-20 15:30:22 JA1ABC Test\r\nfirst line\r\n  second, indented\r\n";
    EXPECT_EQ(station.read(kBoard1 + "1"), body);
    EXPECT_EQ(record(kBoard1, 1),
              writtenRecord(1, "Test", std::to_string(body.size()), "  ", "ALL"));
    EXPECT_EQ(counter(kBoard1), " 1      ");
    // The number goes into message 84 without a leading blank and the size into message 83 with
    // one, and both are sent as a single line.
    EXPECT_TRUE(wasSent("MSG84[1]MSG83[ " + std::to_string(body.size()) + "]")) << sent().back();
    EXPECT_EQ(h.session.sessionTags, ",W");
}

TEST_F(WritingTest, PersonalMailHeadsItsBodyWithPAndTheSixCharacterAddressee) {
    Host& h = inSession(1);
    types({"Hello", "73", "."});
    command(h, "W JA1AB");

    // The five-character callsign is filled to six, hence two blanks before the date. "ALL" in a
    // public header is not filled; only its index field is.
    const std::string body = "P JA1AB  2026-12-20 15:30:22 JA1ABC Hello\r\n73\r\n";
    EXPECT_EQ(station.read(kMailStore + "1"), body);
    EXPECT_EQ(record(kMailStore, 1),
              writtenRecord(1, "Hello", std::to_string(body.size()), "PN", "JA1AB "));
    EXPECT_FALSE(station.exists(kBoard1 + "1"));
    EXPECT_EQ(h.session.sessionTags, ",S");
}

TEST_F(WritingTest, AnAbandonedBodyIsStoredKilledWithItsSize) {
    Host& h = inSession(1);
    types({"Oops", "half a thought", ".."});
    command(h, "W");

    const std::string body = " ALL 2026-12-20 15:30:22 JA1ABC Oops\r\nhalf a thought\r\n";
    EXPECT_EQ(station.read(kBoard1 + "1"), body);
    // Giving up keeps the body and the number and turns the second state byte into K. The two
    // blanks of a public message become " K", and the "PN" of personal mail becomes "PK".
    EXPECT_EQ(record(kBoard1, 1),
              writtenRecord(1, "Oops", std::to_string(body.size()), " K", "ALL"));
    EXPECT_TRUE(wasSent("MSG159[]"));
    EXPECT_FALSE(wasSent("MSG84[1]MSG83[ " + std::to_string(body.size()) + "]"));
}

TEST_F(WritingTest, TwoMessagesOneAfterTheOtherGetNumbersOneAndTwo) {
    Host& h = inSession(1);
    types({"One", "."});
    command(h, "W");
    types({"Two", "."});
    command(h, "W");
    EXPECT_EQ(counter(kBoard1), " 2      ");
    EXPECT_EQ(record(kBoard1, 2).substr(29, 3), "Two");
    EXPECT_TRUE(station.exists(kBoard1 + "1"));
    EXPECT_TRUE(station.exists(kBoard1 + "2"));
}

// --- the lines of the entry ---------------------------------------------------

struct TitleCase {
    std::string typed;
    std::string stored;  // the title in the header line and the record
};

// Each title is checked in both places it is stored: the header line holds it without filling, the
// index record fills it to 40 bytes. An empty title is accepted, and the header then ends in the
// blank after the callsign.
class TitleTest : public WritingTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, IsTheTypedTextCutTo38Bytes) {
    const TitleCase& c = GetParam();
    Host& h = inSession(1);
    types({c.typed, "."});
    command(h, "W");
    EXPECT_EQ(station.readLines(kBoard1 + "1").at(0),
              " ALL 2026-12-20 15:30:22 JA1ABC " + c.stored);
    EXPECT_EQ(record(kBoard1, 1).substr(29, 40), station::leftField(c.stored, 40));
}

const std::string k38(38, 't');
// `count` two-byte characters.
std::string kanji(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\x88\x9f";
    return text;
}
// The cut may fall short of 38 bytes to keep a two-byte character whole: "A" and 19 kanji are 39
// bytes, byte 38 would be the first half of the last kanji, so 18 kanji and 37 bytes remain. A
// lone lead byte inside the width is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Writing, TitleTest,
    ::testing::Values(TitleCase{k38, k38}, TitleCase{k38 + "1234567", k38},
                      TitleCase{k38 + "x", k38},
                      TitleCase{std::string(10000, 'L'), std::string(38, 'L')}, TitleCase{"", ""},
                      TitleCase{std::string("nul\0in", 6), std::string("nul\0in", 6)},
                      // A kanji that byte 38 would halve is left out whole; one
                      // that ends at byte 38 stays.
                      TitleCase{std::string(37, 'k') + "\x8A\xBF", std::string(37, 'k')},
                      TitleCase{std::string(36, 'k') + "\x8A\xBF" + "x",
                                std::string(36, 'k') + "\x8A\xBF"},
                      TitleCase{"A" + kanji(19), "A" + kanji(18)},
                      TitleCase{"lead at the end \x82", "lead at the end \x82"}));

struct BodyLineCase {
    const char* name;
    std::string typed;
    bool stored;  // false: the line ends the text
};

class BodyLineTest : public WritingTest, public ::testing::WithParamInterface<BodyLineCase> {};

TEST_P(BodyLineTest, EndsTheTextOrIsStoredAsReceived) {
    const BodyLineCase& c = GetParam();
    Host& h = inSession(1);
    // When the typed line ends the text, "after" and "." are never read; when it is stored, they
    // follow it and the "." ends the entry.
    types({"Title", "before", c.typed, "after", "."});
    command(h, "W");
    auto lines = station.readLines(kBoard1 + "1");
    std::vector<std::string> expected = {"before"};
    if (c.stored) expected.insert(expected.end(), {c.typed, "after"});
    // The first stored line is the header, so the comparison starts at the second.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_EQ(record(kBoard1, 1).substr(76, 2), "  ");
}

// isEndLine compares the word and the CR after it, so "/EXIT" fails on "/EXI" against "/EX" and
// CR, and ". " fails on its blank. "/UP" inserts a file only in a console session; from a station
// over the air it is plain text.
INSTANTIATE_TEST_SUITE_P(Writing, BodyLineTest,
                         ::testing::Values(BodyLineCase{"Dot", ".", false},
                                           BodyLineCase{"Exit", "/EX", false},
                                           BodyLineCase{"ExitLowerCase", "/ex", false},
                                           BodyLineCase{"DotBlank", ". ", true},
                                           BodyLineCase{"BlankDot", " .", true},
                                           BodyLineCase{"ThreeDots", "...", true},
                                           BodyLineCase{"ExitAndText", "/EXIT", true},
                                           BodyLineCase{"UploadFromAStation", "/UP", true},
                                           BodyLineCase{"Empty", "", true},
                                           BodyLineCase{"Nul", std::string("a\0b", 3), true},
                                           BodyLineCase{"LoneLeadByte", "kanji cut \x82", true},
                                           BodyLineCase{"Long", std::string(4096, 'x'), true}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- the forms of the command -------------------------------------------------

struct AddresseeCase {
    std::string line;
    std::string to;  // empty: refused with message 86
};

class AddresseeTest : public WritingTest, public ::testing::WithParamInterface<AddresseeCase> {};

TEST_P(AddresseeTest, IsFiveOrSixLettersAndDigits) {
    const AddresseeCase& c = GetParam();
    Host& h = inSession(1);
    types({"Title", "."});
    command(h, c.line);
    // A refusal comes before anything is prompted for: message 86 is the first line sent, no
    // number is taken, no session tag is added, and the queued title stays unread.
    if (c.to.empty()) {
        EXPECT_EQ(sent().front(), "MSG86[]");
        EXPECT_EQ(counter(kMailStore), "") << "nothing stored";
        EXPECT_EQ(h.session.sessionTags, "");
    } else {
        EXPECT_EQ(record(kMailStore, 1).substr(76, 8), "PN" + c.to);
        // Only leading blanks are trimmed for the notice, so a five-character callsign is
        // announced with its filling blank, as "MSG88[JA1AB ]".
        EXPECT_TRUE(wasSent("MSG88[" + c.to + "]MSG87[0]")) << sent()[1];
    }
}

// Four and seven characters fail on length. "JA1 B" and the control-byte cases are five characters
// long and get past that check, so it is the test of each character that refuses them. The
// lower-case command shows that the line is upper-cased before addresseeOf sees it, as that
// accepts capitals only.
INSTANTIATE_TEST_SUITE_P(
    Writing, AddresseeTest,
    ::testing::Values(AddresseeCase{"W JA1AB", "JA1AB "}, AddresseeCase{"W JA1ABC", "JA1ABC"},
                      AddresseeCase{"w ja1abc", "JA1ABC"}, AddresseeCase{"W 7K1ABC", "7K1ABC"},
                      AddresseeCase{"W 8J1ABC", "8J1ABC"}, AddresseeCase{"W JA1ABCD", ""},
                      AddresseeCase{"W JA1A", ""}, AddresseeCase{"W JA1 B", ""},
                      // Control bytes would act in the beacon's TNC command.
                      AddresseeCase{"W J\x18\x03"
                                    "AB",
                                    ""},
                      AddresseeCase{"W J\x1b[2J", ""}));

TEST_F(WritingTest, PersonalMailAsksForTheBodyWithItsOwnLines) {
    Host& h = inSession(3);
    types({"Hi", "."});
    command(h, "W JA1AAA");
    auto lines = sent();
    ASSERT_GE(lines.size(), 5u);
    // Message 158 instead of 157 asks for the text, because the directory has been switched to the
    // mail store without a plain W. The title prompt is not cut, as the session's board number is
    // still 3.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"       ", "MSG88[JA1AAA]MSG87[0]", "       ", "MSG158[]",
                                        "MSG85[]"}));
}

TEST_F(WritingTest, PersonalMailGoesToTheMailStoreAndTheCurrentBoardStays) {
    // Both ways of ending run against the same files, so the confirmed mail is message 1 and the
    // abandoned one message 2.
    for (const char* end : {".", ".."}) {
        SCOPED_TRACE(end);
        Host& h = inSession(3);
        types({"Hi", "text", end});
        command(h, "W JA1AAA");
        EXPECT_EQ(h.currentBoardDirectory, kBoard3);
        EXPECT_EQ(h.session.currentBoard, 3);
        EXPECT_EQ(counter(kBoard3), "");
    }
    EXPECT_EQ(counter(kMailStore), " 2      ");
    EXPECT_EQ(record(kMailStore, 1).substr(76, 2), "PN");
    EXPECT_EQ(record(kMailStore, 2).substr(76, 2), "PK");
    // The prompt shows the board the station is on.
    EXPECT_EQ(lastPrompt(), "JA1ABC de JR1HST :at 0Z on 261220MSG123[]");
}

TEST_F(WritingTest, PlainWOnTheMailStoreWarnsAndWritesToAll) {
    Host& h = inSession(0);
    types({"Everyone", "."});
    command(h, "W");
    auto lines = sent();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"MSG156[]", "         ", "MSG157[]", "MSG85[]"}));
    // State and addressee lie side by side: two blanks for a public message, then "ALL" filled to
    // six.
    EXPECT_EQ(record(kMailStore, 1).substr(76, 8), "  ALL   ");
}

TEST_F(WritingTest, TheTitlePromptOnTheMailBoardIsCutTo35BytesAndEndsInTheResetColour) {
    station.setMessage(85, "Title (up to 38 characters, .. to stop)>");
    Host& h = inSession(0);
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    // Two dots at the title end the command before anything is stored, which is enough here, as
    // only the prompt is looked at.
    types({".."});
    command(h, "W");
    EXPECT_TRUE(wasSent("Title (up to 38 characters, .. to s" + h.colourCodes.reset));
    // The same host moves to a board other than the mail board, where the prompt goes out at full
    // length and without the reset code.
    onBoard(h, 1);
    types({".."});
    command(h, "W");
    EXPECT_TRUE(wasSent("Title (up to 38 characters, .. to stop)>"));
}

TEST_F(WritingTest, Board0GetsItsNoticeAfterTheConfirmationButNotForPersonalMail) {
    Host& h = inSession(0);
    types({"Public", "."});
    command(h, "W");
    auto lines = sent();
    auto confirmation = std::find_if(lines.begin(), lines.end(),
                                     [](const auto& l) { return l.starts_with("MSG84[1]"); });
    ASSERT_NE(confirmation, lines.end());
    EXPECT_EQ(*(confirmation + 1), "MSG124[]");

    // Clearing the output makes the last check cover the second command only; otherwise the notice
    // from the public message would still be found. The session is still on board 0, so it is the
    // personal mail flag alone that holds the notice back.
    station.platform.tnc.transparentOut.clear();
    types({"Mail", "."});
    command(h, "W JA1AAA");
    lines = sent();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const auto& l) { return l.starts_with("MSG84[2]"); }));
    EXPECT_FALSE(wasSent("MSG124[]"));
}

// The title is read before startMessage is called, so no number, record or body exists yet, and
// the board directory only has to be put back.
TEST_F(WritingTest, TwoDotsAsTheTitleStoresNothing) {
    Host& h = inSession(3);
    types({".."});
    command(h, "W JA1AAA");
    EXPECT_TRUE(wasSent("MSG159[]"));
    EXPECT_EQ(counter(kMailStore), "");
    EXPECT_FALSE(station.exists(kMailStore + "1"));
    EXPECT_EQ(h.currentBoardDirectory, kBoard3);
    EXPECT_EQ(lastPrompt(), "JA1ABC de JR1HST :at 0Z on 261220MSG123[]");
}

// --- the write count ----------------------------------------------------------

TEST_F(WritingTest, TheWriteCountGoesUpAndIsAnnouncedWhenConfigured) {
    station.setSetting(50, "1");
    // The writer is put in the second record, so the search has to pass over another station's
    // record first. That is why the count is read at 128 + 55 below.
    testing_support::seedUsers(station, {SeedUser{.callsign = "JA1ZZZ", .writeCount = " 9"},
                                         SeedUser{.callsign = "JA1ABC", .writeCount = " 4"}});
    Host& h = inSession(1);
    types({"Title", "."});
    command(h, "W");
    std::string users = station.read("USER.DAT");
    EXPECT_EQ(users.substr(128 + 55, 4), " 5  ");
    EXPECT_EQ(users.substr(55, 4), " 9  ") << "another station's count stays";
    EXPECT_TRUE(wasSent("MSG102[ 5]"));
    EXPECT_EQ(h.session.writeCountText, " 5");
    EXPECT_TRUE(h.session.hasNewMessages);
}

TEST_F(WritingTest, AnAbandonedMessageAndAnUnregisteredWriterLeaveTheCountsAlone) {
    station.setSetting(50, "1");
    testing_support::seedUsers(station, {SeedUser{.callsign = "JA1ABC", .writeCount = " 4"}});
    Host& h = inSession(1);
    types({"Title", ".."});
    command(h, "W");
    EXPECT_EQ(station.read("USER.DAT").substr(55, 4), " 4  ");
    EXPECT_FALSE(wasSent("MSG102[ 5]"));

    h.session.callsign = "JA1NEW";
    types({"Title", "."});
    command(h, "W");
    // A writer without a record is not added to the register: the file keeps its single 128-byte
    // record, and the message is still confirmed. It is number 2 because the abandoned one used up
    // number 1.
    EXPECT_EQ(station.read("USER.DAT").size(), 128u);
    EXPECT_EQ(station.read("USER.DAT").substr(55, 4), " 4  ");
    const std::string size = std::to_string(station.read(kBoard1 + "2").size());
    EXPECT_TRUE(wasSent("MSG84[2]MSG83[ " + size + "]"));
    EXPECT_EQ(station.readLines(kBoard1 + "2").at(0), " ALL 2026-12-20 15:30:22 JA1NEW Title");
}

// --- a lost link --------------------------------------------------------------

TEST_F(WritingTest, ALostCarrierMidBodyKeepsTheRetryRecordAndEveryLineReceived) {
    station.setSetting(50, "1");
    testing_support::seedUsers(station, {SeedUser{.callsign = "JA1ABC", .writeCount = " 4"}});
    Host& h = inSession(3);
    // No end line is queued, so the host is still waiting for more text when the carrier drops
    // five seconds in. The line that arrives with the loss is not stored, because readLineOrEnd
    // throws before the loop reaches the write.
    types({"Cut off", "one", "two"});
    station.platform.at(std::chrono::seconds(5), [this] {
        station.platform.tnc.carrier = false;
        station.platform.tnc.toHost += "in flight\r";
    });
    commandEndingTheSession(h, "W JA1AAA");
    EXPECT_EQ(station.read(kMailStore + "1"),
              "P JA1AAA 2026-12-20 15:30:22 JA1ABC Cut off\r\none\r\ntwo\r\n");
    // rightField would give two blanks and "retry", while the mark stands one place further left
    // with a blank after it, so the seven bytes of the size field are replaced by hand.
    EXPECT_EQ(record(kMailStore, 1),
              writtenRecord(1, "Cut off", " retry", "PN", "JA1AAA").replace(69, 7, " retry "));
    EXPECT_EQ(station.read("USER.DAT").substr(55, 4), " 4  ");
    // The session ended once, with the command's tag.
    EXPECT_EQ(station.readLines("STATUS.DAT")[3], ",S,Over");
}

TEST_F(WritingTest, ADisconnectReportMidBodyEndsTheSessionTheSameWay) {
    Host& h = inSession(1);
    types({"Cut off", "one"});
    station.platform.at(std::chrono::seconds(5), [this] { station.platform.tnc.hangUp(); });
    commandEndingTheSession(h, "W");
    EXPECT_EQ(station.readLines(kBoard1 + "1"),
              (std::vector<std::string>{" ALL 2026-12-20 15:30:22 JA1ABC Cut off", "one"}));
    // The mark is still there because the exception leaves enterMessage before finishMessage can
    // put the size in its place.
    EXPECT_EQ(record(kBoard1, 1).substr(69, 7), " retry ");
}

TEST_F(WritingTest, ALostCarrierAtTheTitleStoresNothing) {
    Host& h = inSession(3);
    station.platform.at(std::chrono::seconds(5), [this] {
        station.platform.tnc.carrier = false;
        station.platform.tnc.toHost += "Title\r";
    });
    h.currentLine = "W JA1AAA\r\n";
    // Dispatched without runSessionPart, so the exception arrives as it was thrown and the
    // directory can be checked before the session end touches anything. SavedBoard's destructor
    // has put it back while the stack unwound.
    EXPECT_THROW(dispatchCommand(h), SessionEnding);
    EXPECT_EQ(h.currentBoardDirectory, kBoard3) << "put back before the session end runs";
    EXPECT_EQ(counter(kMailStore), "");
    EXPECT_FALSE(station.exists(kMailStore + "1"));
}

// --- bad input ----------------------------------------------------------------

TEST_F(WritingTest, AHundredThousandLineBodyIsStoredWholeWithItsSize) {
    Host& h = inSession(1);
    std::vector<std::string> lines = {"Long"};
    for (int n = 0; n < 100000; ++n) lines.push_back(std::to_string(n));
    lines.push_back(".");
    types(lines);
    command(h, "W");
    auto stored = station.readLines(kBoard1 + "1");
    // The 100000 body lines and the header make 100001. The file comes to 688928 bytes, which
    // still fits the seven places of the size field.
    ASSERT_EQ(stored.size(), 100001u);
    EXPECT_EQ(stored.back(), "99999");
    const std::string size = std::to_string(station.read(kBoard1 + "1").size());
    EXPECT_EQ(record(kBoard1, 1).substr(69, 7), station::rightField(size, 7));
}

TEST_F(WritingTest, EscapeSequencesFromTheStationLeaveAConsistentMessage) {
    Host& h = inSession(1);
    types({"\x1b[2J\x1b[31mTitle", "\x1b[2J\x1b[5;1Hgotcha", "."});
    command(h, "W");
    const std::string body = station.read(kBoard1 + "1");
    EXPECT_NE(body.find("gotcha\r\n"), std::string::npos);
    // The size is compared with the file itself, so the check holds whatever the title's control
    // bytes turn into.
    EXPECT_EQ(record(kBoard1, 1).substr(69, 7),
              station::rightField(std::to_string(body.size()), 7));
    EXPECT_TRUE(wasSent("MSG84[1]MSG83[ " + std::to_string(body.size()) + "]"));
}

// A child process whose files may grow to `limit` bytes writes a message
// bigger than that. A write past the limit fails (SIGXFSZ ignored, so it
// fails with EFBIG as a full disk fails with ENOSPC); the child reports how
// the command ended through its exit status.
enum ChildOutcome { kRunTimeError = 10, kNoError = 11, kOtherFailure = 12 };

TEST_F(WritingTest, AFullDiskMidBodyIsTheRunTimeErrorAndKeepsWhatWasStored) {
    constexpr rlim_t kLimit = 4096;
    Host& h = inSession(1);
    std::vector<std::string> lines = {"Big"};
    // 200 lines of 60 letters and CR LF come to 12400 bytes, about three times the limit. The
    // letter changes from line to line, so a lost or swapped line would be noticed.
    for (int n = 0; n < 200; ++n) lines.push_back(std::string(60, 'a' + n % 26));
    lines.push_back(".");
    types(lines);

    // The limit holds for a whole process and could not be raised again, so the command runs in a
    // child. The child has its own copy of the host and the queue, but the files on disk are
    // shared, and the parent examines those afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        int outcome = kNoError;
        try {
            command(h, "W");
        } catch (const station::StationError&) {
            outcome = kRunTimeError;
        } catch (...) {
            outcome = kOtherFailure;
        }
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // or print the test output a second time.
        _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRunTimeError);

    // The number is used once, its record says " retry", the body keeps the
    // lines that reached it, whole, in order.
    EXPECT_EQ(counter(kBoard1), " 1      ");
    EXPECT_EQ(record(kBoard1, 1).substr(69, 7), " retry ");
    const std::string body = station.read(kBoard1 + "1");
    EXPECT_LE(body.size(), kLimit);
    auto stored = station.readLines(kBoard1 + "1");
    ASSERT_GT(stored.size(), 10u);
    EXPECT_EQ(stored[0], " ALL 2026-12-20 15:30:22 JA1ABC Big");
    for (std::size_t n = 1; n + 1 < stored.size(); ++n)
        EXPECT_EQ(stored[n], std::string(60, static_cast<char>('a' + (n - 1) % 26))) << n;

    // The station goes on: the next message takes the next number.
    station.platform.tnc.stationLines.clear();
    // The child used up its own copy of the queue, so the parent's still held the whole big
    // message until it was cleared.
    types({"After", "."});
    command(h, "W");
    // This host has stored nothing itself so far; it gets number 2 because the number comes from
    // the board's files, where the child used number 1.
    EXPECT_EQ(counter(kBoard1), " 2      ");
    EXPECT_EQ(station.readLines(kBoard1 + "2").at(0), " ALL 2026-12-20 15:30:22 JA1ABC After");
}

}  // namespace
}  // namespace host
