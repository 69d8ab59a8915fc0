/*
 * Runs login against a simulated station and checks the lines it sends and the session state it
 * leaves. Most tests write user records, boards, settings and text files first, call logIn, and
 * compare the result of sent, which cuts the output off at the first prompt. Texts appear as
 * "MSG117[5]", the message number with its argument in brackets, so the expectations pin down
 * which message was chosen and not its wording. The last test drives the whole program through two
 * calls on a timed script and compares the files left behind.
 */
#include "host/session/login.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/errors.h"
#include "common/sjis.h"
#include "common/text.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::SeedUser;
using testing_support::StationFixture;

// An INDEX.DAT record laid out by hand.
std::string indexRecordBytes(int number, const std::string& postDate, const std::string& postTime,
                             const std::string& from, const std::string& state,
                             const std::string& to) {
    using station::leftField;
    // Fields have fixed widths and no separators. postDate, postTime and state are not padded
    // here, so callers must pass exactly 10, 5 and 2 characters, or every later field moves. With
    // those widths the fields fill 111 bytes.
    std::string r = leftField(station::numberText(number), 8) + postDate + postTime +
                    leftField(from, 6) + leftField("TITLE", 40) + station::rightField("100", 7) +
                    state + leftField(to, 6) + std::string(7, ' ') + "******      " +
                    std::string(5, ' ') + "  0";
    // Padded to the full 128 bytes, because seedBoard joins the records directly and the next one
    // has to start at a multiple of 128.
    return leftField(r, 128);
}

// Shared ground for the login tests. Google Test builds a new object for each test, so files,
// clock and settings do not carry over from one to the next.
class LoginTest : public ::testing::Test {
  protected:
    void seedUsers(const std::vector<SeedUser>& users) {
        testing_support::seedUsers(station, users);
    }
    // Messages on board `board`: FILENO.DAT and INDEX.DAT.
    void seedBoard(int board, const std::vector<std::string>& records) {
        std::string dir = "BBS/BD" + std::to_string(board) + "/";
        std::string index;
        for (const auto& r : records) index += r;
        station.write(dir + "INDEX.DAT", index);
        // The counter is the number of records in eight columns, within a record of 128. It agrees
        // with the index unless a test overwrites it afterwards.
        station.write(
            dir + "FILENO.DAT",
            station::leftField(
                station::leftField(station::numberText(static_cast<long>(records.size())), 8),
                128));
    }
    // Puts the host by hand into the state of an answered call and then runs login itself, without
    // the session loop. Whatever login is to read must be written before this call. An exception
    // from login passes straight through to the test.
    Host& logIn(const std::string& callsign) {
        Host& h = station.makeHost();
        station.platform.console().setScrollRegion(2, 24);  // row 25 is the status line
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = callsign;
        h.session.connectPath = station::leftField(callsign, 22);
        login(h);
        return h;
    }
    // What the login sent, without the first prompt (style 0: a line of one
    // blank, then the callsign, " de " and the station's callsign).
    std::vector<std::string> sent(const Host& h) {
        auto lines = station.linesToStation();
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Both lines must match, since a line of one blank also follows the hourly greeting
            // and must be kept there. The index test comes first so that lines[i + 1] is not read
            // past the end.
            if (i + 1 < lines.size() && lines[i] == " " &&
                lines[i + 1].starts_with(h.session.callsign + " de JR1HST :at "))
                break;
            kept.push_back(lines[i]);
        }
        return kept;
    }
    // Holds for a station without colour codes and for the date 2026-12-20, which the tests that
    // set the clock therefore keep.
    std::string welcome(const Host& h) {
        return " Welcome to " + h.session.callsign + "' at 2026-12-20 in " +
               h.session.loginTimeText;
    }

    StationFixture station;
};

// Board 1 holds one message to ALL, counted in MSG115[1], yet no MSG114 is expected and
// hasNewMessages stays false: a first-time station is not told about new messages.
TEST_F(LoginTest, NewStationIsRegisteredAndGreetedWithoutCounts) {
    station.writeText("OPEN_MON.TXT", {"OPENING"});
    seedBoard(1, {indexRecordBytes(1, "2026-12-19", "10:00", "JA1ZZZ", "  ", "ALL")});
    Host& h = logIn("JA1NEW");
    EXPECT_EQ(sent(h),
              (std::vector<std::string>{
                  "MSG180[]", "MSG181[]", "MSG183[]", "MSG184[]", "OPENING", welcome(h), "     ",
                  station::sjis(" 初めまして！") + "JA1NEW" + station::sjis(" さん。"), "MSG117[1]",
                  "MSG116[0]", std::string(11, ' '), "MSG115[1]"}));
    EXPECT_FALSE(h.session.hasNewMessages);
    EXPECT_EQ(h.session.currentBoard, 1);
    EXPECT_EQ(h.currentBoardDirectory, "BBS/BD1/");
    EXPECT_EQ(h.session.loginTimeText, "09:30:00");
    // 09:30 is 9 * 60 + 30 minutes after midnight.
    EXPECT_EQ(h.session.loginMinute, 570);
}

// A registration state, the value for setting 51 and the reminder that the pair should produce.
struct RegistrationCase {
    const char* state;
    const char* askForNames;
    const char* greeting;
};

class RegistrationStateTest : public LoginTest,
                              public ::testing::WithParamInterface<RegistrationCase> {};

// The reminder stands in place of the greeting, and the blank line and MSG118 that follow a normal
// greeting are missing too, because greet returns early. The statistics still come in full.
TEST_P(RegistrationStateTest, UnfinishedSettingsGetTheirReminder) {
    station.setSetting(51, GetParam().askForNames);
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "0", .registrationState = GetParam().state}});
    Host& h = logIn("JA1OLD");
    EXPECT_EQ(sent(h),
              (std::vector<std::string>{welcome(h), "     ", GetParam().greeting, "MSG117[5]",
                                        "MSG116[7]", std::string(11, ' '), "MSG115[0]"}));
}

// State "0" gets a reminder under either setting, with a different number for each; state "2" is
// tried with the setting at 1.
INSTANTIATE_TEST_SUITE_P(States, RegistrationStateTest,
                         ::testing::Values(RegistrationCase{"0", "1", "MSG135[]"},
                                           RegistrationCase{"0", "0", "MSG136[]"},
                                           RegistrationCase{"2", "1", "MSG137[]"}));

struct HourCase {
    int hour, minute;
    const char* greeting;
};

class GreetingHourTest : public LoginTest, public ::testing::WithParamInterface<HourCase> {};

// No opening text is written, so the lines begin with the welcome at 0 and the blank line at 1,
// which puts the greeting at 2. It names the callsign because setting 51 is left alone.
TEST_P(GreetingHourTest, RegularStationIsGreetedByTheHour) {
    station.platform.setClock({2026, 12, 20, GetParam().hour, GetParam().minute, 0});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string(GetParam().greeting) + "JA1OLD" + station::sjis("さん。"));
}

// The times sit on both sides of each change, such as 3:59 and 4:00 or 16:59 and 17:00. The
// minutes must make no difference, since the choice rests on the hour alone.
INSTANTIATE_TEST_SUITE_P(Clock, GreetingHourTest,
                         ::testing::Values(HourCase{3, 59, "MSG121[]"}, HourCase{4, 0, "MSG119[]"},
                                           HourCase{9, 30, "MSG119[]"},
                                           HourCase{10, 59, "MSG119[]"},
                                           HourCase{11, 0, "MSG120[]"}, HourCase{16, 0, "MSG120[]"},
                                           HourCase{16, 59, "MSG120[]"},
                                           HourCase{17, 0, "MSG121[]"},
                                           HourCase{23, 59, "MSG121[]"}));

// In the full form each figure has its own line, and the previous visit is shown with its
// four-digit year, unlike the "26-12-18" of the short form.
TEST_F(LoginTest, FullMenuGetsTheDateOfThePreviousVisitAndLongStatistics) {
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "0"}});
    Host& h = logIn("JA1OLD");
    EXPECT_EQ(sent(h), (std::vector<std::string>{welcome(h), "     ",
                                                 "MSG119[]JA1OLD" + station::sjis("さん。"), " ",
                                                 "MSG118[2026-12-18 / 21:05]", "MSG117[5]",
                                                 "MSG116[7]", std::string(11, ' '), "MSG115[0]"}));
    EXPECT_EQ(h.session.loginCount, 5);
    EXPECT_EQ(h.session.writeCount, 7);
}

// Covers the line that is built in two places: greet returns MSG190 and MSG191, and statistics
// adds MSG192 after a blank and MSG193 directly. With no messages on the boards the second line
// ends in MSG196.
TEST_F(LoginTest, ShortStatisticsFollowTheGreetingByName) {
    station.setSetting(51, "1");
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "3", .registrationState = "1"}});
    Host& h = logIn("JA1OLD");
    EXPECT_EQ(
        sent(h),
        (std::vector<std::string>{
            welcome(h), "     ", "MSG119[]TARO" + station::sjis("さん。") + " //USER No.1//", " ",
            "MSG190[JA1OLD] MSG191[26-12-18 21:05] MSG192[5]MSG193[7]", "MSG194[0]MSG196[]"}));
    EXPECT_EQ(station::digitOf(h.session.menuLevel), "1");
}

// Board 0 is the mail board (its "ALL" messages are counted apart), board 1
// is flagged, board 2 is not. The previous visit ended 2026-12-18 21:05.
class NewMessageCountTest : public LoginTest {
  protected:
    // Runs before each test body, so a test that wants another class rewrites SP_USER.TXT before
    // it logs in.
    void SetUp() override {
        station.writeText("SP_USER.TXT", {"JA1OLD*"});  // class 2 scans board 0 too
        seedBoard(0, {indexRecordBytes(1, "2026-12-19", "08:00", "JA1ZZZ", "  ", "ALL"),
                      indexRecordBytes(2, "2026-12-19", "09:00", "JA1ZZZ", "PN", "JA1OLD")});
        // Number 1 is older than the previous visit, number 2 came one minute after it ended,
        // number 3 has the state " K" and is left out of both counts, and number 4 is addressed to
        // the station itself.
        seedBoard(1, {indexRecordBytes(1, "2026-12-17", "10:00", "JA1ZZZ", "  ", "ALL"),
                      indexRecordBytes(2, "2026-12-18", "21:06", "JA1ZZZ", "  ", "ALL"),
                      indexRecordBytes(3, "2026-12-19", "10:00", "JA1ZZZ", " K", "ALL"),
                      indexRecordBytes(4, "2026-12-20", "07:00", "JA1ZZZ", "  ", "JA1OLD")});
        // Number 1 is between other stations and counts nowhere. Number 2 was written by JA1OLD,
        // so it concerns the station but is not new to it. Number 3, to ALL, counts in both.
        seedBoard(2, {indexRecordBytes(1, "2026-12-19", "10:00", "JA1ZZZ", "  ", "JA1XXX"),
                      indexRecordBytes(2, "2026-12-19", "11:00", "JA1OLD", "  ", "JA1XXX"),
                      indexRecordBytes(3, "2026-12-19", "12:00", "JA1ZZZ", "  ", "ALL")});
    }
};

TEST_F(NewMessageCountTest, LongStatisticsCountNewMessagesPerKind) {
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "0"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    // Concerning the station: live public messages to ALL, to it or from it,
    // on boards 0-4: board 0 #1, board 1 #1 #2 #4, board 2 #2 #3. New since
    // the last visit, for it or ALL: board 0 #1 #2, board 1 #2 #4, board 2 #3.
    std::vector<std::string> statistics(lines.begin() + 5, lines.end());
    // The five lines skipped are the welcome, the blank line, the greeting, its blank line and
    // MSG118. MSG113[1] stands for the single message to ALL on board 0.
    EXPECT_EQ(statistics,
              (std::vector<std::string>{"MSG117[5]", "MSG116[7]", std::string(11, ' '), "MSG115[6]",
                                        "MSG114[5]", "MSG113[1]MSG112[0]", "  ", "MSG212[ 2]",
                                        // login notices: the unread mail, the class
                                        "    ", "\aMSG131[]", "MSG111[0] #2", " ", "MSG205[]"}));
    EXPECT_TRUE(h.session.hasNewMessages);
    EXPECT_EQ(h.session.specialUserClass, 2);
    EXPECT_EQ(h.session.sinceStamp, "202612182105");
    // Empty although file 2 was announced as "#2" above: the list does not outlive the login
    // notices.
    EXPECT_EQ(h.session.unreadMailNumbers, "");
}

TEST_F(NewMessageCountTest, ShortStatisticsCountTheSame) {
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    // Four lines come before the statistics here, as the previous visit is part of the first
    // statistics line. The range stops after five lines and leaves out the login notices.
    std::vector<std::string> statistics(lines.begin() + 4, lines.begin() + 9);
    EXPECT_EQ(statistics, (std::vector<std::string>{
                              "MSG190[JA1OLD] MSG191[26-12-18 21:05] MSG192[5]MSG193[7]",
                              "MSG194[6]MSG195[5]", "MSG197[1]MSG198[0]", "  ", "MSG212[ 2]"}));
}

// An empty list gives class 0. The two new messages on board 0 then drop out and 5 becomes 3,
// while the 6 messages concerning the station still include the one on board 0.
TEST_F(NewMessageCountTest, ClassZeroDoesNotScanBoardZero) {
    station.writeText("SP_USER.TXT", {});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "MSG194[6]MSG195[3]");
    EXPECT_EQ(h.session.specialUserClass, 0);
}

// The counter claims 6 messages but the index has 4 records. Numbers 5 and 6 have nothing behind
// them and must not change the counts, which equal those of the previous test.
TEST_F(NewMessageCountTest, CounterBeyondTheIndexCountsTheSame) {
    station.writeText("SP_USER.TXT", {});
    station.write("BBS/BD1/FILENO.DAT", station::leftField(" 6", 128));
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "MSG194[6]MSG195[3]");
}

// Without a logout date and time there is no limit to compare with, so board 1 number 1 of
// 2026-12-17 becomes new as well and 3 turns into 4.
TEST_F(NewMessageCountTest, BrokenOffPreviousSessionMakesEverythingNew) {
    station.writeText("SP_USER.TXT", {});
    seedUsers({{.callsign = "JA1OLD", .logoutDate = "", .logoutTime = "", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "MSG194[6]MSG195[4]");
}

// What one callsign should get from the list. An empty notice means that no class message may
// follow, and the colour is not checked for class 0.
struct SpecialCase {
    const char* callsign;
    int specialUserClass;
    int colour;
    const char* notice;
};

class SpecialUserTest : public LoginTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialUserTest, ClassFromTheListWithItsIndicatorAndNotice) {
    // The mark counts only in column 7. "JA1DD /" is padded to reach it, whereas "JA1EE/" has the
    // slash in column 6, where it is taken as part of the callsign.
    station.writeText("SP_USER.TXT", {"JA1AAA", "JA1BBB*", "JA1CCC/", "JA1DD /", "JA1EE/"});
    seedUsers({{.callsign = GetParam().callsign}});
    Host& h = logIn(GetParam().callsign);
    EXPECT_EQ(h.session.specialUserClass, GetParam().specialUserClass);
    auto& con = station.platform.console();
    if (GetParam().specialUserClass > 0) {
        // The status field starts at column 48 counted from 1, which is offset 47 in the row's
        // bytes.
        EXPECT_EQ(con.text().rowBytes(25).substr(47, 6), GetParam().callsign);
        EXPECT_EQ(con.text().at(25, 48).colour, GetParam().colour);
    }
    auto lines = sent(h);
    if (GetParam().notice[0] == '\0') {
        // A class notice is preceded by a line of one blank. Without a class, the output must not
        // end in such a line.
        EXPECT_NE(lines.back(), " ");
    } else {
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], " ");
        EXPECT_EQ(lines.back(), GetParam().notice);
    }
}

// The colours 4, 5 and 2 belong to classes 1, 2 and 3. The callsigns "JA1DD " and "JA1EE " carry
// their trailing blank because the comparison covers six columns.
INSTANTIATE_TEST_SUITE_P(List, SpecialUserTest,
                         ::testing::Values(SpecialCase{"JA1AAA", 1, 4, "MSG132[]"},
                                           SpecialCase{"JA1BBB", 2, 5, "MSG205[]"},
                                           SpecialCase{"JA1CCC", 3, 2, "MSG206[]"},
                                           SpecialCase{"JA1DD ", 3, 2, "MSG206[]"},
                                           SpecialCase{"JA1EE ", 0, 0, ""},
                                           SpecialCase{"JA1FFF", 0, 0, ""}));

TEST_F(LoginTest, LostCarrierDuringTheSpecialUserListEndsTheSession) {
    station.writeText("SP_USER.TXT", {"JA1AAA"});
    station.writeText("OPEN_MON.TXT", {"OPENING"});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    // Set up by hand because logIn would raise the carrier. The carrier is checked before each
    // entry is compared, so the list needs just one line, and it need not be this station's.
    Host& h = station.makeHost();
    station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
    h.connected = true;
    h.sessionActive = true;
    h.session.callsign = "JA1OLD";
    EXPECT_THROW(login(h), SessionOver);
    // The opening text is sent after the list has been read, so it must not have gone out.
    EXPECT_EQ(station.platform.tnc.transparentOut.find("OPENING"), std::string::npos);
}

// Both opening files exist, so the test shows which one is chosen. The escape codes are spelled
// out because welcome() builds the line without them.
TEST_F(LoginTest, ColourStationGetsTheColourOpeningAndCodes) {
    station.writeText("OPEN_MON.TXT", {"PLAIN"});
    station.writeText("OPEN_ESC.TXT", {"COLOUR"});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "4"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "COLOUR");
    EXPECT_EQ(lines[1], " Welcome to \x1b[36m\x1b[5mJA1OLD\x1b[0m' at 2026-12-20 in 09:30:00");
    EXPECT_EQ(lines[3], "MSG119[]\x1b[32mJA1OLD\x1b[0m" + station::sjis("さん。"));
}

TEST_F(LoginTest, NoticeOfAnotherDayIsShownAndAWantedNoticeNoted) {
    station.setSetting(55, "1");
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    // The notice is the seventh line of the file. It is dated the day before the clock's
    // 2026-12-20, which is what sets noticeWanted.
    station.write("STATUS.DAT",
                  "10\r\n1\r\nJA1ZZZ\r\n,B\r\n3\r\nOFF\r\n2026-12-19 JA1ZZZ HELLO ALL\r\n");
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], station::sjis("ﾞ") + "JA1ZZZ" + station::sjis("ﾞ局より/ ") + "HELLO ALL");
    EXPECT_EQ(lines[1], "  ");
    EXPECT_TRUE(h.session.noticeWanted);
}

TEST_F(LoginTest, MenuPromptStyleMailNoticeAndFortune) {
    station.setSetting(42, "1");
    station.setSetting(48, "1");
    station.platform.setClock({2026, 12, 20, 9, 30, 19});
    station.writeText("OMIKUJI.TXT", {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"});
    // Numbers 1 and 4 are unread and for this station. Number 2 has the state "PY" and number 3 is
    // for another station, so the notice lists "4,1", newest first and without the leading comma.
    seedBoard(0, {indexRecordBytes(1, "2026-12-19", "08:00", "JA1ZZZ", "PN", "JA1OLD"),
                  indexRecordBytes(2, "2026-12-19", "09:00", "JA1ZZZ", "PY", "JA1OLD"),
                  indexRecordBytes(3, "2026-12-19", "09:00", "JA1ZZZ", "PN", "JA1XXX"),
                  indexRecordBytes(4, "2026-12-19", "09:00", "JA1ZZZ", "PN", "JA1OLD")});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    // Takes the whole output instead of sent(), which recognises the prompt of style 0 alone, and
    // finds its place by the mail notice.
    auto lines = station.linesToStation();
    auto at = std::find(lines.begin(), lines.end(), "\aMSG138[]");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at - 1), "   ");
    EXPECT_EQ(*(at + 1), "MSG110[0] #4,1");
    EXPECT_EQ(*(at + 2), "   ");
    EXPECT_EQ(*(at + 3), "MSG139[]");
    // The clock stands at 19 seconds, and the last digit, 9, picks the ninth line.
    EXPECT_EQ(*(at + 4), "F9");
    EXPECT_EQ(station.platform.beeps, 1);
    // Gathering the mail switches to the mail board's directory; by the end of the login the
    // station must be back on board 1.
    EXPECT_EQ(h.currentBoardDirectory, "BBS/BD1/");
}

// 40 seconds end in 0, which has no line of its own in a file of nine and draws F1.
TEST_F(LoginTest, FortuneDrawsTheFirstLineForSecondsEndingInZero) {
    station.setSetting(48, "1");
    station.platform.setClock({2026, 12, 20, 9, 30, 40});
    station.writeText("OMIKUJI.TXT", {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"});
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "2"}});
    Host& h = logIn("JA1OLD");
    auto lines = sent(h);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "MSG139[]");
    EXPECT_EQ(lines.back(), "F1");
}

// At 7 seconds the draw asks for a seventh line that the file of three does not have. The error
// must leave login and not be swallowed.
TEST_F(LoginTest, ShortFortuneFileIsARunTimeError) {
    station.setSetting(48, "1");
    station.platform.setClock({2026, 12, 20, 9, 30, 7});
    station.writeText("OMIKUJI.TXT", {"F1", "F2", "F3"});  // the draw needs line 7
    EXPECT_THROW(logIn("JA1NEW"), station::StationError);
}

// The whole program: a new station calls in, lists the log, does its
// personal settings and says bye; when it calls again it is greeted as a
// known station with the date of its first visit.
TEST(WholeSessionTest, NewStationIsKnownWhenItCallsAgain) {
    StationFixture station;
    auto& p = station.platform;
    // Queues typed text for a given second of the run. The text is captured by value because the
    // callback runs after this call has returned.
    auto at = [&p](int second, std::string typed) {
        p.at(std::chrono::seconds(second), [&p, typed] { p.tnc.toHost += typed; });
    };
    // The clock starts at 09:30:00, so second 60 is 09:31 and the second call at 600 is 09:40.
    // This call has a suffix and a relay path, the later one neither, and both must lead to the
    // same user record.
    p.at(std::chrono::seconds(60), [&p] { p.tnc.connect("JA1NEW-1 VIA JA2XY"); });
    at(120, "L\r");
    at(150, "U\r");
    at(160, "1\r");
    at(170, "10\r");
    at(175, "0\r");
    at(178, "2\r");
    at(180, "B\r");
    at(190, "\r");  // no notice
    p.at(std::chrono::seconds(600), [&p] { p.tnc.connect("JA1NEW"); });
    at(660, "B\r");
    at(670, "\r");
    station.run();

    auto lines = station.linesToStation();
    auto second =
        std::find(lines.begin(), lines.end(), " Welcome to JA1NEW' at 2026-12-20 in 09:40:00");
    ASSERT_NE(second, lines.end());
    // MSG118 shows 09:33, when the first session ended, and MSG117[2] counts this visit as the
    // second. The long form shows that the station still has the full menu.
    EXPECT_EQ(std::vector<std::string>(second + 1, second + 9),
              (std::vector<std::string>{"     ", "MSG119[]JA1NEW" + station::sjis("さん。"), " ",
                                        "MSG118[2026-12-20 / 09:33]", "MSG117[2]", "MSG116[0]",
                                        std::string(11, ' '), "MSG115[0]"}));

    // One record of 128 bytes for both calls, under the bare callsign, with the login at 09:40 and
    // the logout at 09:41 of the second visit.
    EXPECT_EQ(station.read("USER.DAT"),
              "JA1NEW 2  2026-12-2009:402026-12-2009:412026-12-2009:41 0  ****************1002"
              " 0       0" +
                  std::string(39, ' '));
    EXPECT_EQ(station.read("STATUS.DAT"), "2\r\n1\r\nJA1NEW\r\n,B\r\n2\r\nOFF\r\n\r\n");
    // The later call stands first. Each line keeps the full connect path, the minutes spent (09:31
    // to 09:33 is 2) and the commands typed at the prompt; the answers given inside the U menu are
    // not listed.
    EXPECT_EQ(station.read("LOG.DAT"),
              "JA1NEW                 |26-12-20 09:40 | 09:41|[1']|B \r\n"
              "JA1NEW-1 VIA JA2XY     |26-12-20 09:31 | 09:33|[2']|L,U,B \r\n");
}
}  // namespace
}  // namespace host
