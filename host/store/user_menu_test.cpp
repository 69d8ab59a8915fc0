/*
 * Tests the U command from its first question to the stored records, and decodeTerminalCode by
 * itself. Helpers seed the user register, build a remote or a console session with its answers
 * already queued, and read back raw records and sent lines. Messages appear in the output as "MSG"
 * and their number with the arguments in brackets, so a test can tell which question or report was
 * sent. Users have to be seeded before the command runs, and the queued answers must follow the
 * order of the questions.
 */
#include "host/store/user_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::SeedUser;
using testing_support::StationFixture;

class UserMenuTest : public ::testing::Test {
  protected:
    void seedUsers(const std::vector<SeedUser>& users) {
        testing_support::seedUsers(station, users);
    }
    // Builds a session that arrives over the link. The first item of `typed` answers the opening
    // question, "1" for settings or "2" for the list, and the others answer what follows.
    Host& remoteSession(const std::string& callsign, std::vector<std::string> typed) {
        Host& h = station.makeHost();
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        // Typed ahead: the lines wait in the receive buffer until asked for.
        for (auto& line : typed) station.platform.tnc.toHost += line + "\r";
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = callsign;
        h.session.sessionUserNumber = 1;
        return h;
    }
    // Records are 128 bytes long and numbered from 1, so record 2 starts at byte 128.
    std::string userRecord(int n) { return station.read("USER.DAT").substr(128 * (n - 1), 128); }
    // The whole line has to match, so a question sent with a stored text after it is found only if
    // that text is given too.
    bool sent(const std::string& line) {
        auto lines = station.linesToStation();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    StationFixture station;
};

// --- personal settings -----------------------------------------------------

struct SettingsCase {
    std::vector<std::string> typed;  // page length, screen type, menu level
    const char* storedCode;          // nullptr: invalid input, nothing stored
    const char* storedLines;
    // This and the menu level are the digits expected in the session after success; for refused
    // input the test returns before reading them.
    const char* screenType;
    const char* menuLevel;
};
// GoogleTest finds this function by the type of its argument and uses it to show the parameter, so
// a failing case is named by the answers typed.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << "typed";
    for (const auto& answer : c.typed) *os << " " << testing_support::escaped(answer);
}

class SettingsTest : public UserMenuTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, AnswersAreCheckedBeforeAnythingIsStored) {
    seedUsers({{.callsign = "JA1OLD", .terminalCode = "3"}});
    // The "1" that chooses the settings is put in front here, so each case lists only the settings
    // answers.
    std::vector<std::string> typed{"1"};
    typed.insert(typed.end(), GetParam().typed.begin(), GetParam().typed.end());
    Host& h = remoteSession("JA1OLD", typed);
    // The session starts with a short menu and 12 lines, unlike the full menu and ten lines
    // expected after a refusal, so leftover values cannot pass for the result there.
    h.session.screenType = station::ScreenType::kPlain;
    h.session.menuLevel = station::MenuLevel::kShort;
    h.session.sessionLinesPerPage = "12";
    const std::string before = userRecord(1);
    userCommand(h);
    const Session& s = h.session;
    EXPECT_EQ(s.sessionTags, ",U");
    if (GetParam().storedCode == nullptr) {
        EXPECT_EQ(userRecord(1), before);
        EXPECT_TRUE(sent("MSG177[]"));
        // Without names asked, a refused answer leaves a full menu and ten lines.
        EXPECT_EQ(s.sessionLinesPerPage, "10");
        EXPECT_EQ(station::digitOf(s.menuLevel), "2");
        EXPECT_EQ(station::digitOf(s.screenType), "0");
        return;
    }
    std::string r = userRecord(1);
    // The twenty bytes from offset 59 are the note (8), the name (8), the page length (2), the
    // terminal code (1) and the registration state (1). Names are not asked for here, so the first
    // sixteen are asterisks and the state is "2". A page length of "5" is stored with a blank
    // after it.
    EXPECT_EQ(r.substr(59, 20), std::string("****************") +
                                    station::leftField(GetParam().storedLines, 2) +
                                    GetParam().storedCode + "2");
    // The fields in front of the settings, the callsign among them, must come through the rewrite
    // unchanged.
    EXPECT_EQ(r.substr(0, 59), before.substr(0, 59));
    EXPECT_TRUE(sent("MSG176[]"));
    EXPECT_EQ(s.sessionLinesPerPage, GetParam().storedLines);
    EXPECT_EQ(station::digitOf(s.screenType), GetParam().screenType);
    EXPECT_EQ(station::digitOf(s.menuLevel), GetParam().menuLevel);
    EXPECT_EQ(s.sessionRegistrationState, "2");
}

// The first four cases give the stored code for a pair of answers: screen type 1 with menu level 0
// becomes "4", and 0 with 0 becomes "2". The page lengths 1 and 50 are the ends of the accepted
// range. Refused cases stop at the bad answer because no later question is asked.
INSTANTIATE_TEST_SUITE_P(Answers, SettingsTest,
                         ::testing::Values(SettingsCase{{"20", "1", "0"}, "4", "20", "1", "0"},
                                           SettingsCase{{"5", "0", "2"}, "0", "5", "0", "2"},
                                           SettingsCase{{"50", "1", "1"}, "5", "50", "1", "1"},
                                           SettingsCase{{"1", "0", "0"}, "2", "1", "0", "0"},
                                           SettingsCase{{"0"}, nullptr, "", "", ""},
                                           SettingsCase{{"51"}, nullptr, "", "", ""},
                                           SettingsCase{{"100"}, nullptr, "", "", ""},
                                           SettingsCase{{""}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "2"}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "01"}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "x"}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "1", "3"}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "1", ""}, nullptr, "", "", ""},
                                           SettingsCase{{"10", "1", "a"}, nullptr, "", "", ""}));

TEST_F(UserMenuTest, NamesAreAskedWithTheStoredTextsShown) {
    // Setting 51 turns on the questions for note and name, which come before the page length.
    station.setSetting(51, "1");
    seedUsers({{.callsign = "JA1OLD"}});
    // The answers are, in order: the choice, the note, the name, the page length, the screen type
    // and the menu level.
    Host& h = remoteSession("JA1OLD", {"1", "HAMS", "JIRO", "15", "0", "1"});
    userCommand(h);
    // The stored texts are shown without their trailing blanks, so the bracket follows "NOTE"
    // after a single blank.
    EXPECT_TRUE(sent("MSG169[]NOTE" + station::sjis(" ）")));
    EXPECT_TRUE(sent("MSG170[]TARO" + station::sjis(" ）")));
    EXPECT_TRUE(sent("MSG171[]10" + station::sjis(" ）")));
    // After the two padded texts come page length "15", code "3" for screen type 0 with menu level
    // 1, and state "1" because names were asked for.
    EXPECT_EQ(userRecord(1).substr(59, 20), "HAMS    JIRO    1531");
    EXPECT_EQ(h.session.sessionRegistrationState, "1");
    EXPECT_TRUE(sent("MSG176[]"));
}

TEST_F(UserMenuTest, OneCharacterNameIsRefusedAndEverySettingKept) {
    station.setSetting(51, "1");
    seedUsers({{.callsign = "JA1OLD"}});
    // "J" is one character short, which ends the questions, so no answers for the remaining
    // settings are queued.
    Host& h = remoteSession("JA1OLD", {"1", "HAMS", "J"});
    h.session.screenType = station::ScreenType::kColour;
    h.session.menuLevel = station::MenuLevel::kNone;
    h.session.sessionLinesPerPage = "12";
    const std::string before = userRecord(1);
    userCommand(h);
    EXPECT_EQ(userRecord(1), before);
    EXPECT_TRUE(sent("MSG177[]"));
    // With names asked for, a refusal restores all three session values, unlike the reset to ten
    // lines and a full menu in the other mode.
    EXPECT_EQ(station::digitOf(h.session.screenType), "1");
    EXPECT_EQ(station::digitOf(h.session.menuLevel), "0");
    EXPECT_EQ(h.session.sessionLinesPerPage, "12");
}

TEST_F(UserMenuTest, LongTextsAreStoredCutToTheirFields) {
    station.setSetting(51, "1");
    seedUsers({{.callsign = "JA1OLD"}});
    Host& h = remoteSession("JA1OLD", {"1", "ABCDEFGHIJ", "KLMNOPQRST", "10", "0", "2"});
    userCommand(h);
    // Each field takes eight characters, so the last two of both ten-letter answers are dropped.
    EXPECT_EQ(userRecord(1).substr(59, 16), "ABCDEFGHKLMNOPQR");
}

struct NewUserCase {
    const char* askForNames;
    std::vector<std::string> typed;
    const char* confirmation;
};

// The same new station goes through the settings once with names asked for and once without, as
// the confirmation differs between the two.
class NewUserSettingsTest : public UserMenuTest,
                            public ::testing::WithParamInterface<NewUserCase> {};

TEST_P(NewUserSettingsTest, NewStationIsConfirmedByItsOwnMessage) {
    station.setSetting(51, GetParam().askForNames);
    seedUsers({{.callsign = "JA1NEW", .registrationState = "0"}});
    Host& h = remoteSession("JA1NEW", GetParam().typed);
    // This flag, and not the "0" in the seeded record, makes the command choose the new station's
    // message.
    h.session.newUser = true;
    userCommand(h);
    EXPECT_TRUE(sent(GetParam().confirmation));
}

INSTANTIATE_TEST_SUITE_P(
    Confirmations, NewUserSettingsTest,
    ::testing::Values(NewUserCase{"1", {"1", "HAMS", "JIRO", "10", "0", "2"}, "MSG174[]"},
                      NewUserCase{"0", {"1", "10", "0", "2"}, "MSG175[]"}));

TEST_F(UserMenuTest, StationWithoutARecordIsToldSoAndMarkedMissing) {
    seedUsers({{.callsign = "JA1AAA"}});
    // JA1OLD is not in the register, so the search gives 0 and the command stops before it asks
    // anything further.
    Host& h = remoteSession("JA1OLD", {"1"});
    userCommand(h);
    EXPECT_TRUE(sent("MSG168[]"));
    EXPECT_TRUE(h.session.userMissing);
    // The absence of the page length question shows that no settings were asked for.
    EXPECT_FALSE(sent("MSG171[]10" + station::sjis(" ）")));
}

TEST_F(UserMenuTest, OtherChoicesReturnToThePrompt) {
    seedUsers({{.callsign = "JA1OLD"}});
    Host& h = remoteSession("JA1OLD", {"3"});
    userCommand(h);
    auto lines = station.linesToStation();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MSG166[]");
    EXPECT_EQ(lines[1], " ");  // the prompt follows at once
    EXPECT_EQ(h.session.sessionTags, ",U");
}

TEST_F(UserMenuTest, LostCarrierWhileAskingEndsTheSession) {
    seedUsers({{.callsign = "JA1OLD"}});
    Host& h = remoteSession("JA1OLD", {"1"});
    const std::string before = userRecord(1);
    // Only the choice is queued, so the command is left waiting for a settings answer, and the
    // hang-up is what ends the wait.
    station.platform.at(std::chrono::milliseconds(1), [this] { station.platform.tnc.hangUp(); });
    EXPECT_THROW(userCommand(h), SessionEnding);
    // The record is written after the last answer, so a link lost during the questions must leave
    // these fields alone.
    EXPECT_EQ(userRecord(1).substr(59, 20), before.substr(59, 20));
}

// --- the user list -----------------------------------------------------------

TEST_F(UserMenuTest, ListLineShowsEveryFieldAtItsStoredWidth) {
    // The second user has a callsign shorter than its column and no logout stamp; the third is the
    // caller and has counts of its own, so its line can be told from the others.
    seedUsers({{.callsign = "JA1AAA"},
               {.callsign = "JA1BB", .logoutDate = "", .logoutTime = ""},
               {.callsign = "JA1OLD", .loginCount = " 123", .writeCount = " 45"}});
    Host& h = remoteSession("JA1OLD", {"2"});
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    userCommand(h);
    auto lines = station.linesToStation();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "  ");
    EXPECT_EQ(lines[2], "MSG167[]");
    // The heading is message 211 without its first character, so "MSG211[]" arrives as "SG211[]".
    EXPECT_EQ(lines[3], "SG211[]");
    const std::string tilde = station::sjis(" ～ ");
    EXPECT_EQ(lines[4], "   1|JA1AAA| 4   | 26/12/18 20:00" + tilde +
                            "12/18 21:05 |  7   | NOTE    |TARO    ");
    // A session that never ended in order shows no logout stamp.
    EXPECT_EQ(lines[5], "   2|JA1BB | 4   | 26/12/18 20:00" + tilde +
                            "            |  7   | NOTE    |TARO    ");
    // The caller's own line is wrapped whole in the cyan and reset sequences, with the number
    // column inside them.
    EXPECT_EQ(lines[6], "\x1b[36m   3|JA1OLD| 123 | 26/12/18 20:00" + tilde +
                            "12/18 21:05 |  45  | NOTE    |TARO    \x1b[0m");
    EXPECT_EQ(lines[7], "    ");
    EXPECT_FALSE(sent("MSG208[]"));  // no deletion over the air
}

TEST_F(UserMenuTest, ListStopsAtTheEndOfTheRegister) {
    seedUsers({{.callsign = "JA1AAA"}});
    // The second line is the user count. It claims three users while the register holds one, and
    // the list has to stop after that one.
    station.write("STATUS.DAT", "10\r\n3\r\n\r\n\r\n0\r\nOFF\r\n\r\n");  // damaged count
    Host& h = remoteSession("JA1OLD", {"2"});
    userCommand(h);
    auto lines = station.linesToStation();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4].substr(0, 11), "   1|JA1AAA");
    EXPECT_EQ(lines[5], "    ");
}

class UserListPagingTest : public UserMenuTest {
  protected:
    // Twenty-five users, JA1101 to JA1125, make two full pages of ten and a half page. JA1OLD, the
    // caller in these tests, is not among them.
    void SetUp() override {
        std::vector<SeedUser> users;
        for (int n = 1; n <= 25; ++n)
            users.push_back({.callsign = "JA1" + std::to_string(100 + n)});
        seedUsers(users);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (auto& l : station.linesToStation())
            if (l.size() > 4 && l[4] == '|') out.push_back(l);
        return out;
    }
    int questions() {
        auto lines = station.linesToStation();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "MSG94[]"));
    }
};

TEST_F(UserListPagingTest, PagesByTheStationsPageLength) {
    // At ten lines a page the question comes after users 10 and 20, so two answers are enough.
    // Neither of them begins with N, so the list goes on.
    Host& h = remoteSession("JA1OLD", {"2", "", "y"});
    userCommand(h);
    EXPECT_EQ(listed().size(), 25u);
    EXPECT_EQ(questions(), 2);
    auto lines = station.linesToStation();
    auto first = std::find(lines.begin(), lines.end(), "MSG94[]");
    ASSERT_NE(first, lines.end());
    // The two lines before the first question are a blank one and the line of user 10, which shows
    // that the page was full before the question was sent.
    EXPECT_EQ(*(first - 1), " ");
    EXPECT_EQ((first - 2)->substr(0, 4), "  10");
}

TEST_F(UserListPagingTest, AnswerNEndsTheList) {
    // The blank before the letter is skipped and the lower case is accepted, so this ends the list
    // after the first page.
    Host& h = remoteSession("JA1OLD", {"2", " n"});
    userCommand(h);
    EXPECT_EQ(listed().size(), 10u);
    EXPECT_EQ(questions(), 1);
}

TEST_F(UserListPagingTest, ShorterPageLength) {
    Host& h = remoteSession("JA1OLD", {"2", "", "", "", "", ""});
    h.session.sessionLinesPerPage = "5";
    userCommand(h);
    EXPECT_EQ(listed().size(), 25u);
    // Twenty-five users at five lines give a question after 5, 10, 15, 20 and 25; the last one is
    // asked although no user is left.
    EXPECT_EQ(questions(), 5);
}

// --- deletion at the console ---------------------------------------------------

class UserDeletionTest : public UserMenuTest {
  protected:
    // Builds a session at the console, where the list is followed by the question about deletion.
    // The keys go in just as given, so the caller has to put a return after each answer.
    Host& consoleSession(const std::string& typed) {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        h.isConsoleSession = true;
        h.session.callsign = "JR1SYS";
        station.platform.type(typed);
        return h;
    }
};

TEST_F(UserDeletionTest, DeletingUserOneOfThreeMovesTheOthersDown) {
    seedUsers({{.callsign = "JA1AAA"}, {.callsign = "JA1BBB"}, {.callsign = "JA1CCC"}});
    const std::string second = userRecord(2), third = userRecord(3);
    // The first answer asks for the list and the second names user 1 for deletion.
    Host& h = consoleSession("2\r1\r");
    userCommand(h);
    // The records behind the deleted one each move down by one place, so numbers noted before a
    // deletion no longer name the same users.
    EXPECT_EQ(userRecord(1), second);
    EXPECT_EQ(userRecord(2), third);
    EXPECT_EQ(userRecord(3), third);  // the stale copy stays beyond the count
    // The user count falls from 3 to 2, while the counter on the line before it keeps its value.
    EXPECT_EQ(station.readLines("STATUS.DAT")[1], "2");
    EXPECT_EQ(station.readLines("STATUS.DAT")[0], "10");
    bool announced = false;
    // The row of the announcement depends on how much was printed before it, so the screen is
    // searched row by row.
    for (int row = 1; row <= 24; ++row)
        announced = announced || station.consoleRow(row).find("MSG209[ 1]") != std::string::npos;
    EXPECT_TRUE(announced) << "the number with its leading blank";
}

struct IgnoredDeletion {
    const char* typed;
};

// Each case gives the deletion question an answer that names no user; the list itself runs as
// usual before it.
class IgnoredDeletionTest : public UserDeletionTest,
                            public ::testing::WithParamInterface<IgnoredDeletion> {};

TEST_P(IgnoredDeletionTest, NumberOutsideTheRegisterChangesNothing) {
    seedUsers({{.callsign = "JA1AAA"}, {.callsign = "JA1BBB"}, {.callsign = "JA1CCC"}});
    const std::string users = station.read("USER.DAT");
    const std::string status = station.read("STATUS.DAT");
    Host& h = consoleSession(std::string("2\r") + GetParam().typed + "\r");
    userCommand(h);
    // Both files are compared whole, so a record rewritten in another place or a changed counter
    // would show up.
    EXPECT_EQ(station.read("USER.DAT"), users);
    EXPECT_EQ(station.read("STATUS.DAT"), status);
}

// With three users, 0 and 4 lie just outside the valid numbers at either end, and "X" has no
// digits to read.
INSTANTIATE_TEST_SUITE_P(Numbers, IgnoredDeletionTest,
                         ::testing::Values(IgnoredDeletion{"0"}, IgnoredDeletion{"4"},
                                           IgnoredDeletion{""}, IgnoredDeletion{"X"}));

// --- decodeTerminalCode ----------------------------------------------------------

struct CodeCase {
    const char* code;
    const char* screenType;
    const char* menuLevel;
};

class TerminalCodeTest : public UserMenuTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(TerminalCodeTest, CodeGivesScreenTypeMenuLevelAndColours) {
    Host& h = station.makeHost();
    // This level is set beforehand so that the cases with an unknown code can show it being kept;
    // both expect level 1.
    h.session.menuLevel = station::MenuLevel::kShort;
    decodeTerminalCode(h, GetParam().code);
    EXPECT_EQ(station::digitOf(h.session.screenType), GetParam().screenType);
    EXPECT_EQ(station::digitOf(h.session.menuLevel), GetParam().menuLevel);
    // Red stands for the whole set of colours: it is an escape sequence for screen type 1 and
    // empty for the other.
    EXPECT_EQ(h.colourCodes.red, std::string(GetParam().screenType) == "1" ? "\x1b[31m" : "");
}

// Codes 0 and 1 both give the full menu, level 2, and differ in screen type only. That is why a
// screen type digit can itself be decoded as a code when settings are refused.
INSTANTIATE_TEST_SUITE_P(Table, TerminalCodeTest,
                         ::testing::Values(CodeCase{"0", "0", "2"}, CodeCase{"1", "1", "2"},
                                           CodeCase{"2", "0", "0"}, CodeCase{"3", "0", "1"},
                                           CodeCase{"4", "1", "0"}, CodeCase{"5", "1", "1"},
                                           // a damaged record keeps the menu
                                           CodeCase{"9", "0", "1"}, CodeCase{" ", "0", "1"}));

}  // namespace
}  // namespace host
