/*
 * Checks the small helpers behind a session (connected minutes, menu file names, the beacon line),
 * then whole sessions run against a fake TNC, console and clock. A session test puts its settings
 * and board files in place first, because logIn or logInAtConsole then makes the host and runs the
 * real login. What the login sent to the TNC is thrown away, so the checks start with the step
 * under test. A step meant to end the session runs through runSessionPart, and SessionOver must
 * come out. Results are read back from the lines sent, STATUS.DAT, LOG.DAT and the commands the
 * TNC received.
 */
#include "host/session/session_loop.h"

#include <gtest/gtest.h>

#include "common/board_records.h"
#include "common/sjis.h"
#include "common/status_file.h"
#include "common/text.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/session/login.h"
#include "host/store/bye.h"
#include "host/store/prompt.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

// The login time is one number, minutes since midnight, while the present time comes as hour and
// minute. 9:30 is 570 and 10:01 is 601, so 31 minutes have passed.
TEST(ConnectedMinutes, CountFromTheLoginMinute) {
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 9, 30), 0);
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 9, 58), 28);
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 10, 1), 31);
}

// Past midnight the plain difference is negative, and a day of 1440 minutes puts it right: login
// at 23:50 is 1430, 0:10 is 10, and 10 - 1430 + 1440 = 20.
TEST(ConnectedMinutes, ASessionAcrossMidnightCountsOnIntoTheNewDay) {
    EXPECT_EQ(connectedMinutesAt(23 * 60 + 50, 0, 10), 20);
    EXPECT_EQ(connectedMinutesAt(23 * 60 + 59, 0, 0), 1);
    // Begun before 23:00: still a positive count, never a negative one.
    EXPECT_EQ(connectedMinutesAt(22 * 60 + 30, 0, 15), 105);
    // Noon to one in the morning, thirteen hours: 60 - 720 + 1440 = 780.
    EXPECT_EQ(connectedMinutesAt(12 * 60, 1, 0), 780);
}

// MON files serve plain screens and ESC files colour ones; the digit is 2 for the short menu and 1
// for the full one.
TEST(CommandMenuFile, ByScreenTypeAndMenuLevel) {
    using enum station::ScreenType;
    using enum station::MenuLevel;
    EXPECT_EQ(commandMenuFile(kPlain, kShort), "CMD_MON2.TXT");
    EXPECT_EQ(commandMenuFile(kPlain, kFull), "CMD_MON1.TXT");
    EXPECT_EQ(commandMenuFile(kColour, kShort), "CMD_ESC2.TXT");
    EXPECT_EQ(commandMenuFile(kColour, kFull), "CMD_ESC1.TXT");
    // Level kNone gives an empty name for either screen type, so there is no file to show.
    EXPECT_EQ(commandMenuFile(kPlain, kNone), "");
    EXPECT_EQ(commandMenuFile(kColour, kNone), "");
}

// PY, PK and blank states are passed over, the second JA1ABC is dropped as a repeat, and JH3AB
// keeps its trailing blank because addressees have a fixed width of six. No length is given, so
// the default npos leaves the line unlimited.
TEST(BeaconLine, ListsEachAddresseeOfUnreadMailOnce) {
    std::vector<MailEntry> mail = {
        {"PN", "JA1ABC"}, {"PY", "JR2XYZ"}, {"PN", "JH3AB "},
        {"PN", "JA1ABC"}, {"PK", "JE4QQQ"}, {"  ", "ALL   "},
    };
    EXPECT_EQ(buildBeaconLine("JA1ZZZ BBS", mail), "BT JA1ZZZ BBS\nMail for >JA1ABC,JH3AB ");
}

// Mail in a state other than PN leaves the line just as an empty board does.
TEST(BeaconLine, WithNoUnreadMailEndsInTheMark) {
    EXPECT_EQ(buildBeaconLine("BBS", {}), "BT BBS\nMail for >");
    EXPECT_EQ(buildBeaconLine("BBS", {{"PY", "JA1ABC"}}), "BT BBS\nMail for >");
}

TEST(BeaconLine, AnAddresseeNamedInTheBeaconTextIsStillListed) {
    // Only the list itself decides whether a callsign is already there.
    EXPECT_EQ(buildBeaconLine("JA1ABC mailbox", {{"PN", "JA1ABC"}}),
              "BT JA1ABC mailbox\nMail for >JA1ABC");
}

TEST(BeaconLine, KeepsTheNewestAddresseesThatFitTheTncLine) {
    std::vector<MailEntry> mail;
    for (int n = 0; n < 1000; ++n) mail.push_back({"PN", "JA" + std::to_string(1000 + n)});
    // The repeat sits second, well before the line is full, so it is the set of listed addressees
    // that rejects it and not the length.
    mail.insert(mail.begin() + 1, {"PN", "JA1000"});  // listed once
    // After 37 bytes a fourth addressee needs 7 more with its comma. 44 is over 40, so add sets
    // full_ and returns at once for the rest of the mail.
    const std::string line = buildBeaconLine("BBS", mail, 40);
    // "BT BBS\nMail for >" is 17 bytes; three addressees and two commas make 37.
    EXPECT_EQ(line, "BT BBS\nMail for >JA1000,JA1001,JA1002");
    // The fixed part is already 48 bytes against a limit of 30, so the constructor sets full_ and
    // no addressee is tried. The beacon text itself is not cut: the limit governs addressees
    // alone.
    EXPECT_EQ(buildBeaconLine("A long beacon text beyond the line", mail, 30),
              "BT A long beacon text beyond the line\nMail for >");
}

using testing_support::FakeTnc;
using testing_support::StationFixture;

// A message index record of the fixture's mail board (board 0).
std::string mailRecord(int number, const std::string& state, const std::string& to) {
    // Number, state and addressee are left to the caller; the beacon and the sysop's mail mark
    // depend on the last two. The other fields only fill the record.
    station::IndexRecord r;
    r.fileNumber = number;
    r.postDate = "2026-12-19";
    r.postTime = "10:00";
    r.fromCall = "JA1ZZZ";
    r.title = "MAIL";
    r.messageState = state;
    r.toCall = to;
    r.setSize(100);
    auto bytes = r.encode();
    return std::string(bytes.begin(), bytes.end());
}

// One FILENO.DAT record. The count is free of the index, so a test can make the two disagree.
std::string counterRecord(long last) {
    station::FileNumberRecord r;
    r.lastFileNumber = last;
    auto bytes = r.encode();
    return std::string(bytes.begin(), bytes.end());
}

// Gives each session test its own station, two ways to log in, and readers for what a session
// leaves behind. One of the logins has to run before expectSessionEnds, which takes the host from
// the station.
class SessionTest : public ::testing::Test {
  protected:
    StationFixture station;

    // A station over the air, logged in as the login leaves it: at its first
    // prompt, transparent, carrier up.
    Host& logIn(const std::string& callsign = "JA1ABC") {
        Host& h = station.makeHost();
        // The link is put into its connected state by hand, with no connect report from the TNC,
        // so the login finds the carrier up.
        station.platform.tnc.mode = FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = callsign;
        h.session.connectPath = station::leftField(callsign, 22);
        login(h);
        // Drops the login's own lines and TNC commands; otherwise sent() and beacons() would mix
        // them with the output being checked.
        station.platform.tnc.transparentOut.clear();
        station.platform.tnc.written.clear();
        return h;
    }
    // The sysop's console session, logged in with the log kept.
    Host& logInAtConsole() {
        // The TNC's mode and carrier stay as the fixture has them, since this session does not
        // come over the air.
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        h.isConsoleSession = true;
        h.session.callsign = "JR1SYS";
        login(h);
        station.platform.tnc.written.clear();
        return h;
    }
    // Writes the records in the order given, oldest first, and sets the counter to how many there
    // are. Numbers inside the records are not adjusted, so copies of one record will do where only
    // the count matters.
    void seedBoard(int board, const std::vector<std::string>& records) {
        std::string dir = "BBS/BD" + std::to_string(board) + "/";
        std::string index;
        for (const auto& r : records) index += r;
        station.write(dir + "INDEX.DAT", index);
        station.write(dir + "FILENO.DAT", counterRecord(static_cast<long>(records.size())));
    }
    // Puts the clock at a time of day (the date stays).
    void setTimeOfDay(int hour, int minute, int second) {
        // The fake clock is set by its starting time, so the seconds already elapsed are taken off
        // the wanted time. With 5 seconds gone, 9:40:11 needs a start of 9:40:06.
        long elapsed = static_cast<long>(station.platform.now().count() / 1000);
        long target = hour * 3600L + minute * 60L + second - elapsed;
        station::DateTime start{2026, 12, 20, 0, 0, 0};
        // The start can fall before midnight: with 5 seconds gone, 0:00:02 gives -3, which becomes
        // 86397, or 23:59:57 on the 19th. The clock then still reads the 20th.
        if (target < 0) {
            target += 86400;
            start.day = 19;
        }
        start.hour = static_cast<int>(target / 3600);
        start.minute = static_cast<int>(target / 60 % 60);
        start.second = static_cast<int>(target % 60);
        station.platform.setClock(start);
    }
    // Runs `step`, which must end the session.
    template <typename Step>
    void expectSessionEnds(Step step) {
        // Two ways of ending pass: a SessionEnding is turned into endSession by runSessionPart,
        // and a SessionOver from a direct endSession goes straight through. A step that simply
        // returns fails here.
        EXPECT_THROW(runSessionPart(station.host(), step), SessionOver);
    }
    std::vector<std::string> sent() const { return station.linesToStation(); }
    std::vector<std::string> statusLines() const { return station.readLines("STATUS.DAT"); }
    std::vector<std::string> logLines() const { return station.readLines("LOG.DAT"); }
    // The beacon: the one command that begins with "BT ".
    std::vector<std::string> beacons() const {
        std::vector<std::string> found;
        for (const auto& c : station.platform.tnc.written)
            if (c.starts_with("BT ")) found.push_back(c);
        return found;
    }
};

// --- the prompt --------------------------------------------------------------

TEST_F(SessionTest, PromptStyle0IsOneLineWithTheBoardsLastNumberAndTheDate) {
    station.setSetting(8, "JR1HST-10");  // only the first six characters appear
    // With setting 41 at "0" no board line follows the prompt, which keeps the expected lines to
    // the prompt itself.
    station.setSetting(41, "0");
    // Fifty-seven copies of a record that calls itself number 1, so the 57 in the prompt cannot
    // have come from the number inside a record.
    seedBoard(1, std::vector<std::string>(57, mailRecord(1, "  ", "ALL")));
    Host& h = logIn();
    showPrompt(h);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{" ", "JA1ABC de JR1HST :at 57Z on 261220MSG123[]"}));
}

TEST_F(SessionTest, BoardLineFollowsThePromptWithTheLabelFromItsSecondCharacter) {
    Host& h = logIn();
    showPrompt(h);
    EXPECT_EQ(sent().back(), " [1] FREE >");

    // A colour station gets the codes around the number and the label.
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    h.session.boardNumberText = "3";
    h.session.boardLabel = "0TECH";
    station.platform.tnc.transparentOut.clear();
    showPrompt(h);
    // The escape codes show the number in cyan and the label in yellow reverse video. A reset
    // follows each, so the brackets and the closing mark stay plain.
    EXPECT_EQ(sent().back(), " [\x1b[36m3\x1b[0m] \x1b[33m\x1b[7mTECH\x1b[0m >");
}

// One connected time with the text it must produce; `console` picks which of the two logins is
// used.
struct SessionTimeCase {
    int minutes;           // connected so far
    const char* timeText;  // what follows message 91
    bool console = false;
};

class PromptStyle1Test : public SessionTest,
                         public ::testing::WithParamInterface<SessionTimeCase> {};

TEST_P(PromptStyle1Test, ShowsTheSessionTimeAgainstTheLimit) {
    station.setSetting(42, "1");
    station.setSetting(49, "1");
    station.setSetting(12, "1800");
    station.setSetting(41, "0");
    station.writeText("CMD_MON1.TXT", {"MENU ONE", "MENU TWO"});
    seedBoard(1, {mailRecord(1, "  ", "ALL"), mailRecord(2, "  ", "ALL")});
    Host& h = GetParam().console ? logInAtConsole() : logIn();
    // The login is moved back instead of the clock forward. The station's clock stands at 9:30,
    // minute 570, so 26 connected minutes mean a login at minute 544.
    h.session.loginMinute = 9 * 60 + 30 - GetParam().minutes;
    station.platform.tnc.transparentOut.clear();
    showPrompt(h);
    if (GetParam().console) {
        // The console sees the lines; nothing goes to the TNC.
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(h.session.timeText, GetParam().timeText);
        return;
    }
    // The 2 in MSG91 matches the two seeded records. The menu lines come from CMD_MON1.TXT, the
    // full menu of a plain screen.
    EXPECT_EQ(sent(), (std::vector<std::string>{" ", std::string("MSG91[ 2]") + GetParam().timeText,
                                                "MENU ONE", "MENU TWO"}));
    // Using the limit up exactly is not yet over: at 30 of 30 minutes the flag stays clear. The
    // time-over test below uses 31.
    EXPECT_FALSE(h.session.timeOver);
}

// Setting 12 counts seconds, so 1800 is 30 minutes. 26 leaves four and gives MSG109; 28 leaves two
// and gives MSG108 with MSG130 added.
INSTANTIATE_TEST_SUITE_P(
    Limit1800, PromptStyle1Test,
    ::testing::Values(SessionTimeCase{26, "MSG109[ 26]"},          // four minutes left
                      SessionTimeCase{28, "MSG108[ 28]MSG130[]"},  // under three
                      SessionTimeCase{30, "MSG108[ 30]MSG130[]"},  // none left, not over
                      SessionTimeCase{45, "MSG109[ 45]", true}));  // no limit at the console

// Setting 49 is not switched on here, so a single blank takes the place of the time text after
// MSG91.
TEST_F(SessionTest, PromptStyle1WithoutSessionTimeShowsABlank) {
    station.setSetting(42, "1");
    station.setSetting(41, "0");
    Host& h = logIn();
    h.session.menuLevel = station::MenuLevel::kNone;  // no command menu
    showPrompt(h);
    EXPECT_EQ(sent(), (std::vector<std::string>{" ", "MSG91[ 0] "}));
}

// Screen type and menu level change after the login, and the next prompt must go by the new
// values.
TEST_F(SessionTest, ShortMenuOfAColourStation) {
    station.setSetting(42, "1");
    station.setSetting(41, "0");
    station.writeText("CMD_ESC2.TXT", {"SHORT COLOUR MENU"});
    Host& h = logIn();
    h.session.screenType = station::ScreenType::kColour;
    h.session.menuLevel = station::MenuLevel::kShort;
    showPrompt(h);
    EXPECT_EQ(sent().back(), "SHORT COLOUR MENU");
}

TEST_F(SessionTest, TimeOverRefusesFurtherCommandsAndRunsTheBye) {
    station.setSetting(42, "1");
    station.setSetting(49, "1");
    station.setSetting(12, "1800");
    station.setSetting(41, "0");
    Host& h = logIn();
    h.session.menuLevel = station::MenuLevel::kNone;
    h.session.loginMinute = 9 * 60 + 30 - 31;
    // One more line is read after the time is announced as over. It is answered with MSG128
    // instead of being run, and it must be queued beforehand because nobody types during the test.
    station.platform.tnc.toHost += "anything\r";
    expectSessionEnds([&] { showPrompt(h); });
    std::vector<std::string> lines = sent();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{" ", "MSG129[]", "\aMSG128[]", "MSG188[JA1ABC]MSG93[ 31]",
                                        ">", "    "}));
    // The tag is B and not Over, because running out of time goes through the normal bye. The log
    // line shows the 31 minutes and drops the leading comma.
    EXPECT_EQ(statusLines()[3], ",B");
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(logLines()[0].ends_with("|[31']|B ")) << logLines()[0];
}

TEST_F(SessionTest, TimeOverWithTheLinkLostEndsWithoutTheFarewell) {
    station.setSetting(42, "1");
    station.setSetting(49, "1");
    station.setSetting(12, "60");
    // The farewell file exists, so its text missing from the sent lines shows that the farewell
    // was skipped.
    station.writeText("END_MON.TXT", {"SAYONARA"});
    Host& h = logIn();
    h.session.menuLevel = station::MenuLevel::kNone;
    h.session.loginMinute -= 2;
    station.platform.tnc.toHost += "\r";
    station.platform.tnc.carrier = false;
    expectSessionEnds([&] { showPrompt(h); });
    EXPECT_EQ(sent(), (std::vector<std::string>{" ", "MSG129[]", "\aMSG128[]"}));
    // No B tag was set on this path, so endSession adds Over; the session is still logged once.
    EXPECT_EQ(statusLines()[3], ",Over");
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(SessionTest, PrizeAtSecondTenMarksTheLogLine) {
    station.setSetting(41, "0");
    Host& h = logIn();
    // Second 11 is one too late: only the two ordinary lines go out and endMark stays empty. At
    // second 10 the prompt adds MSG140 and a further line.
    setTimeOfDay(9, 40, 11);
    showPrompt(h);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(h.session.endMark, "");

    station.platform.tnc.transparentOut.clear();
    setTimeOfDay(9, 41, 10);
    showPrompt(h);
    std::vector<std::string> lines = sent();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "\aMSG140[]");
    EXPECT_EQ(lines[3], ">");
    EXPECT_EQ(h.session.endMark, station::sjis("＊"));

    // Tags ending in B keep endSession from adding Over. The mark is two bytes in Shift-JIS, so
    // the last six bytes of the log line are "V,B " and the mark.
    h.session.sessionTags = ",V,B";
    expectSessionEnds([&] { endSession(h); });
    EXPECT_EQ(logLines()[0].substr(logLines()[0].size() - 6), "V,B " + station::sjis("＊"));
}

TEST_F(SessionTest, NoPrizeInTheConsoleSession) {
    Host& h = logInAtConsole();
    setTimeOfDay(9, 41, 10);
    showPrompt(h);
    EXPECT_EQ(h.session.endMark, "");
}

// --- the session end -----------------------------------------------------------

TEST_F(SessionTest, EndSessionWritesStatusLogAndBeaconThenWaitsAgain) {
    Host& h = logIn();
    h.session.sessionTags = ",V";
    expectSessionEnds([&] { endSession(h); });
    std::vector<std::string> status = statusLines();
    ASSERT_GE(status.size(), 7u);
    EXPECT_EQ(status[2], "JA1ABC");
    EXPECT_EQ(status[3], ",V,Over");
    EXPECT_EQ(status[4], "1");
    ASSERT_EQ(logLines().size(), 1u);
    // The bracketed figure is the connected minutes. The closing blank stands before the end mark,
    // which is empty without a prize.
    EXPECT_TRUE(logLines()[0].ends_with("|[0']|V,Over ")) << logLines()[0];
    EXPECT_EQ(beacons(), (std::vector<std::string>{"BT JR1HST BBS\nMail for >"}));
    EXPECT_FALSE(h.connected);
    EXPECT_FALSE(h.sessionActive);
    // endSession clears the callsign only after the bookkeeping has stored it; cleared sooner,
    // STATUS.DAT would get an empty name.
    EXPECT_TRUE(h.session.callsign.empty());
    EXPECT_EQ(h.session.callsignWithSsid, std::string(8, ' '));
    EXPECT_EQ(h.currentBoardDirectory, "BBS/BD0/");
    // The message's row depends on what was printed before it, so the rows above the status line
    // are searched.
    bool announced = false;
    for (int row = 2; row <= 24; ++row)
        announced = announced ||
                    station.consoleRow(row).find(station::sjis("<<< ﾞDISCONNECTﾞ致します >>>")) !=
                        std::string::npos;
    EXPECT_TRUE(announced);
    // The status line shows the session just ended.
    EXPECT_NE(station.consoleRow(25).find(" LOG: JA1ABC (V,Over /"), std::string::npos)
        << station.consoleRow(25);

    // A second way of ending that meets the first writes nothing more.
    expectSessionEnds([&] { endSession(h); });
    // sessionClosed is still set from the first end, so the second call skips the count and the
    // log but throws SessionOver all the same.
    EXPECT_EQ(statusLines()[4], "1");
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(SessionTest, OverMarksEverySessionThatDidNotEndByBye) {
    struct Case {
        const char* tags;
        const char* stored;
    } cases[] = {
        {"", ",Over"},         {",V", ",V,Over"},      {",L,B", ",L,B"},
        {",Out", ",Out,Over"}, {",B,Over", ",B,Over"},
    };
    // endSession looks at the last character alone: B means a bye and r the end of an earlier
    // Over, and both are left as they are. ",Out" ends in t, so it gets Over as well.
    for (const auto& c : cases) {
        Host& h = logIn();
        h.session.sessionTags = c.tags;
        expectSessionEnds([&] { endSession(h); });
        EXPECT_EQ(statusLines()[3], c.stored) << c.tags;
    }
}

// The scan runs from record 6 back to 1: JA1AB is listed first, 5 (PK) and 3 (PY) are skipped, 4
// gives JA1ABC, 2 gives JR1SYS, and 1 is a repeat.
TEST_F(SessionTest, BeaconListsEachStationWithUnreadMailOnceAndMarksTheSysopsMail) {
    seedBoard(0, {mailRecord(1, "PN", "JA1ABC"), mailRecord(2, "PN", "JR1SYS"),
                  mailRecord(3, "PY", "JH1XYZ"), mailRecord(4, "PN", "JA1ABC"),
                  mailRecord(5, "PK", "JE1KIL"), mailRecord(6, "PN", "JA1AB")});
    Host& h = logIn("JH1XYZ");
    expectSessionEnds([&] { endSession(h); });
    EXPECT_EQ(beacons(),
              (std::vector<std::string>{"BT JR1HST BBS\nMail for >JA1AB ,JA1ABC,JR1SYS"}));
    // The field starts at column 2, index 1 here. Two double-byte characters and a blank make the
    // five bytes compared.
    EXPECT_EQ(station.consoleRow(25).substr(1, 5), station::sjis("到着 "));
}

// The counter claims 99999999 messages for an index of one record. The scan has to go by the
// index, or it would run past the end of the data.
TEST_F(SessionTest, ADamagedMailCounterIsReadNoFurtherThanTheIndex) {
    seedBoard(0, {mailRecord(1, "PN", "JA1ABC")});
    station.write("BBS/BD0/FILENO.DAT", counterRecord(99999999));
    Host& h = logIn("JH1XYZ");
    expectSessionEnds([&] { endSession(h); });
    EXPECT_EQ(beacons(), (std::vector<std::string>{"BT JR1HST BBS\nMail for >JA1ABC"}));
}

TEST_F(SessionTest, WithoutMailForTheSysopTheLoginIndicatorIsRestored) {
    seedBoard(0, {mailRecord(1, "PN", "JA1ABC")});
    Host& h = logIn("JH1XYZ");
    expectSessionEnds([&] { endSession(h); });
    EXPECT_EQ(beacons(), (std::vector<std::string>{"BT JR1HST BBS\nMail for >JA1ABC"}));
    // endSession restores the login indicator before it scans the mail, and only mail for the
    // sysop writes over these same columns.
    EXPECT_EQ(station.consoleRow(25).substr(1, 5), station::sjis("ﾛｸﾞｲﾝ"));
}

// Every way a session ends does its bookkeeping once: STATUS.DAT lines 3-5
// and one log line.
class SessionEndingTest : public SessionTest {
  protected:
    // `tags` must begin with a comma and not be empty: STATUS.DAT keeps the comma, the log line
    // lacks it, and substr(1) throws on an empty string. The minutes are left out of the
    // comparison because they differ between the endings.
    void expectBookkeptOnce(const std::string& tags) {
        std::vector<std::string> status = statusLines();
        ASSERT_GE(status.size(), 7u);
        EXPECT_EQ(status[2], "JA1ABC");
        EXPECT_EQ(status[3], tags);
        EXPECT_EQ(status[4], "1");
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_TRUE(logLines()[0].ends_with("']|" + tags.substr(1) + " ")) << logLines()[0];
        // Running endSession twice would not count or log again, so the beacon count is the check
        // that could show it.
        EXPECT_EQ(beacons().size(), 1u);
        EXPECT_FALSE(station.platform.tnc.carrier) << "the station was disconnected";
    }
};

TEST_F(SessionEndingTest, Bye) {
    Host& h = logIn();
    h.currentLine = "B\r\n";
    expectSessionEnds([&] { sessionStep(h); });
    expectBookkeptOnce(",B");
}

// The report arrives as serial input while a line is being read, and must end the session instead
// of being returned as a command.
TEST_F(SessionEndingTest, DisconnectReport) {
    Host& h = logIn();
    station.platform.tnc.toHost += "*** DISCONNECTED\r";
    expectSessionEnds([&] { readInputLine(h); });
    expectBookkeptOnce(",Over");
}

// sessionStep tests the carrier before it dispatches, so V leaves no tag: the result is ",Over"
// and not ",V,Over".
TEST_F(SessionEndingTest, LostCarrier) {
    Host& h = logIn();
    station.platform.tnc.carrier = false;
    h.currentLine = "V\r\n";
    expectSessionEnds([&] { sessionStep(h); });
    expectBookkeptOnce(",Over");
    EXPECT_TRUE(sent().empty()) << "the command is not run";
}

// The idle time starts now, the tick is on and no input is queued, so only the time-out can end
// the wait. It leaves the tag Out, to which endSession adds Over.
TEST_F(SessionEndingTest, IdleTimeOut) {
    station.setSetting(11, "60");
    Host& h = logIn();
    h.tickEnabled = true;
    h.lastTransmission = station.platform.secondsSinceMidnight();
    expectSessionEnds([&] { readInputLine(h); });
    expectBookkeptOnce(",Out,Over");
    EXPECT_EQ(sent().front(), "MSG92[]");
}

// V still runs and leaves its tag although two minutes are used against a limit of one; the
// time-over handling comes after it, reads the queued line and runs the bye.
TEST_F(SessionEndingTest, TimeLimit) {
    station.setSetting(42, "1");
    station.setSetting(49, "1");
    station.setSetting(12, "60");
    Host& h = logIn();
    h.session.loginMinute -= 2;
    h.currentLine = "V\r\n";
    station.platform.tnc.toHost += "ok\r";
    expectSessionEnds([&] { sessionStep(h); });
    expectBookkeptOnce(",V,B");
}

TEST_F(SessionEndingTest, ByeWhileTheStationHangsUp) {
    // The disconnect report arrives during the five-second wait of the bye.
    Host& h = logIn();
    station.platform.at(station.platform.now() + std::chrono::seconds(2),
                        [this] { station.platform.tnc.hangUp(); });
    h.currentLine = "B\r\n";
    expectSessionEnds([&] { sessionStep(h); });
    // B must already be among the tags when the station hangs up two seconds into the wait;
    // otherwise endSession would add Over.
    expectBookkeptOnce(",B");
}

TEST_F(SessionTest, ConsoleByeEndsAtOnceAndKeepsTheConsoleCallsign) {
    Host& h = logInAtConsole();
    auto before = station.platform.now();
    h.currentLine = "B\r\n";
    expectSessionEnds([&] { sessionStep(h); });
    EXPECT_LT(station.platform.now() - before, std::chrono::seconds(1)) << "no five-second wait";
    std::vector<std::string> status = statusLines();
    EXPECT_EQ(status[2], "JR1SYS");
    EXPECT_EQ(status[3], ",B");
    EXPECT_EQ(status[4], "1");
    ASSERT_EQ(logLines().size(), 1u);
    // The callsign is padded to 22 columns, six characters and sixteen blanks, before the
    // separator.
    EXPECT_TRUE(logLines()[0].starts_with("JR1SYS" + std::string(16, ' ') + " |"));
    EXPECT_FALSE(h.isConsoleSession);
    // A console session ends with the beacon too, though it used no radio link.
    EXPECT_EQ(beacons().size(), 1u);
}

}  // namespace
}  // namespace host
