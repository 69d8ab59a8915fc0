/*
 * Exercises the session bookkeeping against real data files in a temporary station: a test seeds
 * USER.DAT, STATUS.DAT or LOG.DAT, calls one or more of the functions, then compares the bytes on
 * disk, the session fields and the lines sent to the caller. The logout tests run registerLogin
 * first, because recordLogout stamps the user record that the login found or created. Expected
 * dates and times come from the fixture's clock, which starts at 2026-12-20 09:30. USER.DAT is
 * checked by fixed byte columns in records of 128 bytes, so a change of field width shows up here.
 */
#include "host/store/session_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::StationFixture;
using testing_support::userRecordBytes;

// A registered station as these tests seed it: first seen on 2026-12-01.
testing_support::SeedUser seedUser(std::string callsign) {
    // The counts are two characters with a leading blank, the form in which the session texts are
    // expected below. The dates lie before the fixture's 2026-12-20, so a stamp made during a test
    // can be told from a seeded one.
    return {.callsign = std::move(callsign),
            .loginCount = " 1",
            .loginDate = "2026-12-01",
            .loginTime = "10:00",
            .logoutDate = "2026-12-01",
            .logoutTime = "10:30",
            .lastLogoutDate = "2026-12-01",
            .lastLogoutTime = "10:30",
            .writeCount = " 0",
            .userName = "********"};
}

// --- connect path ------------------------------------------------------------

struct ConnectCase {
    // The text after "CTED to " only; the test adds the words before it and the line end.
    const char* report;
    // Padded with blanks to six characters, as in the callsign column of USER.DAT.
    const char* callsign;
    // Padded or cut to eight characters, so a two-digit SSID after a six-character callsign loses
    // its last digit: JA1ABC-12 gives "JA1ABC-1".
    const char* callsignWithSsid;
    // Padded or cut to 22 characters, the width of the station column in the log line.
    const char* connectPath;
};

class ConnectPathTest : public ::testing::TestWithParam<ConnectCase> {};

// The position handed over is that of "CTED to " and not of the callsign. In this line it is 9,
// and the callsign starts eight characters later, at 17. The line end stays on the text because
// the function must keep it out of short callsigns by itself.
TEST_P(ConnectPathTest, CutsCallsignAndRouteOutOfTheReport) {
    StationFixture station;
    Host& h = station.makeHost();
    std::string line = std::string("*** CONNECTED to ") + GetParam().report + "\r\n";
    ASSERT_TRUE(captureConnectPath(h, line, line.find("CTED to ")));
    EXPECT_EQ(h.session.callsign, GetParam().callsign);
    EXPECT_EQ(h.session.callsignWithSsid, GetParam().callsignWithSsid);
    EXPECT_EQ(h.session.connectPath, GetParam().connectPath);
}

// The callsign, its SSID form and the path are cut separately from the same report. For "JA1ABC-1
// VIA JA2XYZ-2,JA3QQQ" the path keeps 8 + 1 + 3 + 1 + 8 + 1 = 22 characters and ends at the comma,
// while the two callsign fields are not affected by the route.
INSTANTIATE_TEST_SUITE_P(
    Reports, ConnectPathTest,
    ::testing::Values(
        // six characters, no SSID
        ConnectCase{"JA1ABC", "JA1ABC", "JA1ABC  ", "JA1ABC                "},
        // six characters with SSID
        ConnectCase{"JA1ABC-3", "JA1ABC", "JA1ABC-3", "JA1ABC-3              "},
        // five characters with SSID 1
        ConnectCase{"JA1AB-1", "JA1AB ", "JA1AB-1 ", "JA1AB-1               "},
        // five characters without SSID
        ConnectCase{"JA1AB", "JA1AB ", "JA1AB   ", "JA1AB                 "},
        // a route: thirteen characters kept after "VIA", then cut to 22
        ConnectCase{"JA1ABC-1 VIA JA2XYZ-2,JA3QQQ", "JA1ABC", "JA1ABC-1", "JA1ABC-1 VIA JA2XYZ-2,"},
        ConnectCase{"JA1AB VIA JA2XY", "JA1AB ", "JA1AB   ", "JA1AB VIA JA2XY       "},
        // no "VIA": at most nine plus thirteen characters of the callsign part
        ConnectCase{"JA1ABC-1 ABCDEFGHIJKLMNOPQRSTUVWXYZ", "JA1ABC", "JA1ABC-1",
                    "JA1ABC-1 ABCDEFGHIJKLM"},
        // a four-character callsign keeps no line end in the callsign
        ConnectCase{"JA1A", "JA1A  ", "JA1A    ", "JA1A                  "},
        // and with an SSID keeps it out of the base callsign
        ConnectCase{"JA1A-2", "JA1A  ", "JA1A-2  ", "JA1A-2                "},
        // a TNC in lower case: taken in upper case, route and all
        ConnectCase{"ja1abc-12 VIA jr1xxx", "JA1ABC", "JA1ABC-1", "JA1ABC-12 VIA jr1xxx  "}));

// Covers the shapes a callsign must not have: too long, foreign bytes, or an SSID that is empty,
// above 15 or longer than two digits.
TEST(ConnectPath, AReportWithoutACallsignAsATncGivesItIsRefused) {
    const char* reports[] = {
        "",                // nothing after "CTED to "
        "   ",             // blanks only
        "../../x",         // a path
        "JA1ABC/P",        // other bytes in the callsign
        "JA1\x1b[31mABC",  // an escape sequence
        "\xff\xfe"
        "JA1ABC",      // binary bytes
        "JA1ABCD",     // seven characters
        "JA1ABC-",     // a hyphen without SSID
        "JA1ABC-16",   // an SSID above 15
        "JA1ABC-123",  // three digits
    };
    for (const char* report : reports) {
        StationFixture station;
        Host& h = station.makeHost();
        // A marker value: a refused report must leave the session as it was, so finding it
        // unchanged shows that nothing was set before the check failed.
        h.session.callsign = "BEFORE";
        std::string line = std::string("*** CONNECTED to ") + report + "\r\n";
        EXPECT_FALSE(captureConnectPath(h, line, line.find("CTED to "))) << report;
        EXPECT_EQ(h.session.callsign, "BEFORE") << report;
    }
}

// --- login registration --------------------------------------------------------

class RecordsTest : public ::testing::Test {
  protected:
    // Makes a host in the middle of a remote session without going through a connect report, so
    // the callsign is taken exactly as given. A five-character callsign therefore has to be passed
    // with its padding blank, as "JA1ME ". Calling it again in one test starts another session on
    // the same data files, which is how a second visit is played.
    Host& remoteSession(const std::string& callsign) {
        Host& h = station.makeHost();
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = callsign;
        // The log line starts with this 22-character column, so it is padded here as
        // captureConnectPath would have left it.
        h.session.connectPath = station::leftField(callsign, 22);
        return h;
    }
    // Record numbers start at 1: record 2 is bytes 128 to 255. A file too short to reach the
    // record's start makes substr throw, which fails the test.
    std::string userRecord(int n) { return station.read("USER.DAT").substr(128 * (n - 1), 128); }

    StationFixture station;
};

TEST_F(RecordsTest, FirstLoginRegistersAndSecondFindsTheRecord) {
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    EXPECT_TRUE(h.session.newUser);
    EXPECT_EQ(h.session.sessionUserNumber, 1);
    EXPECT_EQ(h.session.loginCountText, " 1");
    EXPECT_EQ(station.readLines("STATUS.DAT")[0], "1");
    EXPECT_EQ(station.readLines("STATUS.DAT")[1], "1");
    std::string r = userRecord(1);
    // The columns are callsign 6, login count 4, login date 10 and login time 5, which makes 25
    // bytes.
    EXPECT_EQ(r.substr(0, 25), "JA1NEW 1  2026-12-2009:30");
    EXPECT_EQ(r.substr(25, 15), std::string(15, ' '));  // logout blank
    // From byte 55 a new record holds the write count 0 in four columns, sixteen asterisks for the
    // two personal texts, 10 lines per page and two zero digits.
    EXPECT_EQ(r.substr(55, 24),
              " 0  ****************100"
              "0");
    EXPECT_EQ(station.linesToStation(),
              (std::vector<std::string>{"MSG180[]", "MSG181[]", "MSG183[]", "MSG184[]"}));

    Host& again = remoteSession("JA1NEW");
    registerLogin(again);
    EXPECT_FALSE(again.session.newUser);
    EXPECT_EQ(again.session.sessionUserNumber, 1);
    EXPECT_EQ(again.session.loginCountText, " 2");
    EXPECT_EQ(station.readLines("STATUS.DAT")[0], "2");
    EXPECT_EQ(station.readLines("STATUS.DAT")[1], "1");
    EXPECT_EQ(userRecord(1).substr(0, 10), "JA1NEW 2  ");
}

TEST_F(RecordsTest, RegistrationAsksForNamesWhenTheStationDoes) {
    // Setting 51 makes the station ask for names; the new caller then gets message 182 in place of
    // 183.
    station.setSetting(51, "1");
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    EXPECT_EQ(station.linesToStation(),
              (std::vector<std::string>{"MSG180[]", "MSG181[]", "MSG182[]", "MSG184[]"}));
}

// A login must load the stored settings into the session and hand over the previous logout before
// it blanks those columns for the visit now starting.
TEST_F(RecordsTest, KnownStationKeepsItsSettingsAndPreviousVisit) {
    station.write("USER.DAT", userRecordBytes({.callsign = "JA1AAA",
                                               .loginCount = " 4",
                                               .logoutDate = "2026-12-18",
                                               .logoutTime = "21:05",
                                               .writeCount = " 7",
                                               .userName = "TARO",
                                               .linesPerPage = "20",
                                               .terminalCode = "5",
                                               .registrationState = "1"}) +
                                  userRecordBytes(seedUser("JA1BBB")));
    station.write("STATUS.DAT", "9\r\n2\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    // The station in the second record calls first, which shows that the search goes past record
    // 1.
    Host& h = remoteSession("JA1BBB");
    registerLogin(h);
    EXPECT_EQ(h.session.sessionUserNumber, 2);
    Host& a = remoteSession("JA1AAA");
    registerLogin(a);
    const Session& s = a.session;
    EXPECT_EQ(s.sessionUserNumber, 1);
    EXPECT_EQ(s.loginCountText, " 5");
    EXPECT_EQ(s.writeCountText, " 7");
    EXPECT_EQ(s.userName, "TARO");
    EXPECT_EQ(s.sessionLinesPerPage, "20");
    EXPECT_EQ(s.terminalCode, "5");
    EXPECT_EQ(s.sessionRegistrationState, "1");
    EXPECT_EQ(s.previousLogoutDate, "2026-12-18");
    EXPECT_EQ(s.previousLogoutTime, "21:05");
    EXPECT_EQ(station.readLines("STATUS.DAT")[0], "11");
    EXPECT_EQ(station.readLines("STATUS.DAT")[1], "2");
    // The 15 blanks are the logout date and time, empty until recordLogout stamps them. The old
    // values survive only in the session's previousLogout fields.
    EXPECT_EQ(userRecord(1).substr(0, 40), "JA1AAA 5  2026-12-2009:30               ");
}

// --- damaged counters in STATUS.DAT ---------------------------------------------

struct DamagedStatusCase {
    // Used both as the test's name and as its printed form, so it may hold only characters that
    // GoogleTest accepts in a test name.
    const char* name;
    std::string status;        // STATUS.DAT before the session
    std::string logNumber;     // line 1 after it
    std::string userCount;     // line 2 after it
    std::string sessionCount;  // line 5 after it
    bool missing = false;      // no STATUS.DAT at all: the start makes it
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case, one of which holds 5000 digits.
void PrintTo(const DamagedStatusCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedStatusTest : public ::testing::TestWithParam<DamagedStatusCase> {};

// Two stations are registered; a third calls for the first time and says bye.
TEST_P(DamagedStatusTest, ASessionNeitherWrapsACounterNorWritesBeyondTheRegister) {
    // Unlike the tests around it, this one runs the whole host from start to logout, so the
    // counters are read, corrected, raised and written back by the complete session path.
    const DamagedStatusCase& c = GetParam();
    StationFixture station;
    station.write("USER.DAT",
                  userRecordBytes(seedUser("JA1AAA")) + userRecordBytes(seedUser("JA1BBB")));
    if (c.missing)
        std::filesystem::remove(station.directory.file("STATUS.DAT"));
    else
        station.write("STATUS.DAT", c.status);
    // The call comes one second after the start, and "B" is the only line the caller types.
    station.platform.at(std::chrono::seconds(1),
                        [&] { station.platform.tnc.connect("JA1NEW", {"B"}); });
    station.run();
    auto lines = station.readLines("STATUS.DAT");
    // Stops the test before the indexing below could go past the end of a short file.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], c.logNumber);
    EXPECT_EQ(lines[1], c.userCount);
    EXPECT_EQ(lines[2], "JA1NEW");
    EXPECT_EQ(lines[4], c.sessionCount);
    const std::string users = station.read("USER.DAT");
    // Two seeded records take bytes 0 to 255, so the new one has to fill 256 to 383. A count
    // believed beyond the file would put it further out, and a count too low would overwrite a
    // registered station.
    ASSERT_EQ(users.size(), 3u * 128) << "the new station is the record after the last";
    EXPECT_EQ(users.substr(256, 6), "JA1NEW");
    EXPECT_EQ(users.substr(256 + 25, 10), "2026-12-20") << "its logout is stamped";
}

// The largest signed 64-bit number. A counter that has reached it, or is damaged to something
// larger, stays there and does not wrap to a negative value.
const std::string kTop = "9223372036854775807";

// With two records on file, a user count of 99999999999 is brought down to 2 and the new station
// makes it 3. The undamaged counters beside it go up by one as usual, 5 to 6 and 7 to 8. In the
// case at 2147483647 a plain increment would overflow an int.
INSTANTIATE_TEST_SUITE_P(
    Counters, DamagedStatusTest,
    ::testing::Values(
        DamagedStatusCase{"userCountPastTheFile", "5\r\n99999999999\r\n\r\n\r\n7\r\nOFF\r\n\r\n",
                          "6", "3", "8"},
        DamagedStatusCase{"userCountAtIntMax", "5\r\n2147483647\r\n\r\n\r\n7\r\nOFF\r\n\r\n", "6",
                          "3", "8"},
        DamagedStatusCase{"logNumberAtTheTop", kTop + "\r\n2\r\n\r\n\r\n7\r\nOFF\r\n\r\n", kTop,
                          "3", "8"},
        DamagedStatusCase{"logNumberOf5000Digits",
                          std::string(5000, '9') + "\r\n2\r\n\r\n\r\n7\r\nOFF\r\n\r\n", kTop, "3",
                          "8"},
        DamagedStatusCase{"sessionCountOf20Digits",
                          "5\r\n2\r\n\r\n\r\n99999999999999999999\r\nOFF\r\n\r\n", "6", "3", kTop},
        // A count that is no number is the records USER.DAT holds, so no
        // registered station is written over.
        DamagedStatusCase{"statusFileMissing", "", "1", "3", "1", true},
        DamagedStatusCase{"statusFileOfEmptyLines", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "1", "3", "1"},
        DamagedStatusCase{"logNumberAndUserCountBlanked", "\r\n  \r\n\r\n\r\n7\r\nOFF\r\n\r\n", "1",
                          "3", "8"},
        DamagedStatusCase{"userCountNoNumber", "5\r\nabc\r\n\r\n\r\n7\r\nOFF\r\n\r\n", "6", "3",
                          "8"}),
    [](const auto& param) { return std::string(param.param.name); });

// A count above the number of records is lowered to that number, told on the console and written
// back, so that the next login finds a correct file and has nothing to report.
TEST_F(RecordsTest, AUserCountBeyondTheRegisterIsCorrectedAndShownOnce) {
    station.write("USER.DAT",
                  userRecordBytes(seedUser("JA1AAA")) + userRecordBytes(seedUser("JA1BBB")));
    station.write("STATUS.DAT", "0\r\n99999999999\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    // Counts the console rows that show the notice, over rows 1 to 24, so a repeated notice would
    // be seen as 2.
    auto notices = [&] {
        int n = 0;
        for (int row = 1; row <= 24; ++row)
            n += station.consoleRow(row).find("userCount 99999999999") != std::string::npos;
        return n;
    };
    registerLogin(remoteSession("JA1BBB"));
    EXPECT_EQ(station.host().session.sessionUserNumber, 2);
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(station.readLines("STATUS.DAT")[1], "2");
    registerLogin(remoteSession("JA1AAA"));
    EXPECT_EQ(notices(), 1) << "the corrected count was written back";
}

// --- logout and the log line ---------------------------------------------------

TEST_F(RecordsTest, LogoutPrependsTheLogLineAndStampsTheRecord) {
    station.write("LOG.DAT", "OLDER LINE 1\r\nOLDER LINE 2\r\n");
    Host& h = remoteSession("JA1NEW");
    h.session.connectPath = "JA1NEW-1 VIA JA2XY    ";
    registerLogin(h);
    // Minutes since midnight: 9 * 60 + 30 is 570. With the 17 minutes waited below, the log line
    // reads 09:30 to 09:47 and [17'].
    h.session.loginMinute = 9 * 60 + 30;
    h.session.loginTimeText = "09:30:00";
    // Tags are collected with a comma before each one; the log line drops the first comma and
    // shows "L,T,B".
    h.session.sessionTags = ",L,T,B";
    h.session.endMark = station::sjis("＊");
    station.platform.wait(std::chrono::minutes(17));
    recordLogout(h);
    EXPECT_EQ(station.read("LOG.DAT"),
              "JA1NEW-1 VIA JA2XY     |26-12-20 09:30 | 09:47|[17']|L,T,B " + station::sjis("＊") +
                  "\r\nOLDER LINE 1\r\nOLDER LINE 2\r\n");
    // LOG.DMY holds the old lines only while the new file is being built and must be gone
    // afterwards.
    EXPECT_FALSE(station.exists("LOG.DMY"));
    std::string r = userRecord(1);
    // The stamp goes into two places, the logout pair at bytes 25 to 39 and the last-logout pair
    // at 40 to 54. The next login blanks the first pair.
    EXPECT_EQ(r.substr(25, 30), "2026-12-2009:472026-12-2009:47");
    EXPECT_EQ(r.substr(79, 10), " 0       0");
}

TEST_F(RecordsTest, LogLineCutsTheTagsTo23Characters) {
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    h.session.loginMinute = 9 * 60 + 30;
    h.session.loginTimeText = "09:30:00";
    // Without the leading comma, twelve R with eleven commas between them make exactly 23
    // characters, so the cut falls just before ",Over".
    h.session.sessionTags = ",R,R,R,R,R,R,R,R,R,R,R,R,Over";
    recordLogout(h);
    std::string line = station.readLines("LOG.DAT")[0];
    // The tags column starts right after "]|". The blank at the end is the separator before the
    // end mark, which is empty here.
    EXPECT_EQ(line.substr(line.find("]|") + 2), "R,R,R,R,R,R,R,R,R,R,R,R ");
}

// The old lines exist only in LOG.DMY and LOG.DAT is empty, so the logout must take them from the
// leftover copy and put its own line above them.
TEST_F(RecordsTest, LeftoverLogCopyNeitherFailsTheLogoutNorLosesLines) {
    // An earlier logout crashed after moving LOG.DAT aside.
    station.write("LOG.DMY", "OLD 2\r\nOLD 1\r\n");
    station.write("LOG.DAT", "");
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    h.session.loginTimeText = "09:30:00";
    h.session.loginMinute = 9 * 60 + 30;
    h.session.sessionTags = ",B";
    EXPECT_NO_THROW(recordLogout(h));
    auto lines = station.readLines("LOG.DAT");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 6), "JA1NEW");
    EXPECT_EQ(lines[1], "OLD 2");
    EXPECT_EQ(lines[2], "OLD 1");
    EXPECT_FALSE(station.exists("LOG.DMY"));
}

// No connect path is set for a console session; registerLogin fills the log's station column from
// the callsign, padded to 22. The clock does not move, so the duration is [0'].
TEST_F(RecordsTest, ConsoleSessionIsLoggedUnderItsCallsign) {
    Host& h = station.makeHost();
    h.isConsoleSession = true;
    h.connected = true;
    h.session.callsign = "JR1SYS";
    registerLogin(h);
    EXPECT_EQ(h.session.logStation, "JR1SYS" + std::string(16, ' '));
    h.session.loginMinute = 9 * 60 + 30;
    h.session.loginTimeText = "09:30:00";
    h.session.sessionTags = ",V,B";
    recordLogout(h);
    EXPECT_EQ(station.read("LOG.DAT"),
              "JR1SYS                 |26-12-20 09:30 | 09:30|[0']|V,B \r\n");
}

TEST_F(RecordsTest, DeclinedLogStillStampsTheRecord) {
    station.write("LOG.DAT", "KEPT\r\n");
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    // Suppresses only the log line; the logout stamp in USER.DAT is still written.
    h.logSuppressed = true;
    recordLogout(h);
    EXPECT_EQ(station.read("LOG.DAT"), "KEPT\r\n");
    EXPECT_EQ(userRecord(1).substr(25, 10), "2026-12-20");
}

TEST_F(RecordsTest, MissingStationWritesNothing) {
    station.write("LOG.DAT", "KEPT\r\n");
    Host& h = remoteSession("JA1NEW");
    registerLogin(h);
    std::string before = station.read("USER.DAT");
    // Marks a session whose record is gone. Neither file may change then, since any record stamped
    // would belong to another station.
    h.session.userMissing = true;
    recordLogout(h);
    EXPECT_EQ(station.read("LOG.DAT"), "KEPT\r\n");
    EXPECT_EQ(station.read("USER.DAT"), before);
}

// The number found at login can be out of date by logout, so the record to stamp has to be looked
// up again by callsign.
TEST_F(RecordsTest, LogoutAfterARenumberingStampsTheStationsOwnRecord) {
    station.write("USER.DAT",
                  userRecordBytes(seedUser("JA1AAA")) + userRecordBytes(seedUser("JA1BBB")));
    station.write("STATUS.DAT", "0\r\n2\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    Host& h = remoteSession("JA1BBB");
    registerLogin(h);
    ASSERT_EQ(h.session.sessionUserNumber, 2);
    // The sysop deletes station 1 meanwhile: JA1BBB becomes number 1.
    station.write("USER.DAT", userRecord(2) + userRecord(2));
    // A count of 1 ends the register after the first record, although the file still holds a
    // second copy. Stamping the remembered number 2 would hit that stale copy and leave the
    // station's own record open.
    station.write("STATUS.DAT", "1\r\n1\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    recordLogout(h);
    EXPECT_EQ(userRecord(1).substr(0, 6), "JA1BBB");
    EXPECT_EQ(userRecord(1).substr(25, 10), "2026-12-20");
    EXPECT_EQ(userRecord(2).substr(25, 10), std::string(10, ' '));  // stale copy untouched
}

// --- the log display -------------------------------------------------------------

class LogDisplayTest : public RecordsTest {
  protected:
    // Each fifth line belongs to JA1ME, the others to JA1YOU. Both prefixes are six characters, so
    // the caller's own lines can be matched against the padded callsign.
    void writeLog(int lines) {
        std::string bytes;
        for (int n = 1; n <= lines; ++n)
            bytes += (n % 5 == 0 ? "JA1ME " : "JA1YOU") + std::string(" line ") +
                     std::to_string(n) + "\r\n";
        station.write("LOG.DAT", bytes);
    }
    // The lines the display sent, up to the prompt (which opens with a
    // line of one blank).
    std::vector<std::string> shown() {
        // Only a line of exactly one blank ends the list; the display's own first line has two
        // blanks and is kept.
        auto lines = station.linesToStation();
        std::vector<std::string> kept;
        for (auto& l : lines) {
            if (l == " ") break;
            kept.push_back(l);
        }
        return kept;
    }
    // Compares from the first character, so a line that opens with a colour sequence is not
    // counted under its callsign.
    static int count(const std::vector<std::string>& lines, const std::string& prefix) {
        int n = 0;
        for (auto& l : lines) n += l.starts_with(prefix);
        return n;
    }
};

TEST_F(LogDisplayTest, PagesOfTenWithAQuestionBetween) {
    writeLog(25);
    Host& h = remoteSession("JA1ME ");
    // Both answers wait in the input before the display starts, one for each page break. "y" and
    // "Yes" are both taken as consent.
    station.platform.tnc.toHost = "y\rYes\r";
    showLog(h);
    auto lines = shown();
    ASSERT_GE(lines.size(), 31u);
    EXPECT_EQ(lines[0], "  ");
    EXPECT_EQ(lines[1], "MSG163[]");
    EXPECT_EQ(lines[2], "MSG162[]");
    // The heading is message 211 without its first character.
    EXPECT_EQ(lines[3], "SG211[]");
    EXPECT_EQ(lines[4], "JA1YOU line 1");
    EXPECT_EQ(lines[14], "MSG94[]");
    EXPECT_EQ(lines[25], "MSG94[]");
    EXPECT_EQ(lines[29], "JA1YOU line 24");
    EXPECT_EQ(lines[30], "JA1ME  line 25");
    EXPECT_EQ(count(lines, "MSG94"), 2);
    // The tag is earned by a display that ran to its end; the next test leaves early and gets
    // none.
    EXPECT_EQ(h.session.sessionTags, ",L");
}

TEST_F(LogDisplayTest, AnythingButYesEndsTheDisplayWithoutTheTag) {
    writeLog(25);
    Host& h = remoteSession("JA1ME ");
    // The leading blank is enough to make this something other than yes, so the display stops
    // after the first ten lines.
    station.platform.tnc.toHost = " yes\r";
    showLog(h);
    auto lines = shown();
    EXPECT_EQ(count(lines, "JA1"), 10);
    EXPECT_EQ(count(lines, "MSG94"), 1);
    EXPECT_EQ(h.session.sessionTags, "");
}

TEST_F(LogDisplayTest, ColourUsersSeeTheirOwnLinesHighlighted) {
    writeLog(5);
    Host& h = remoteSession("JA1ME ");
    // The colour codes are set directly on the host, as no terminal code is decoded in this test.
    h.colourCodes = station::setColourCodes(station::ScreenType::kColour);
    showLog(h);
    auto lines = station.linesToStation();
    EXPECT_EQ(lines[4], "JA1YOU line 1");
    EXPECT_EQ(lines[8], "\x1b[36mJA1ME  line 5\x1b[0m");
}

TEST_F(LogDisplayTest, LostCarrierEndsTheSession) {
    writeLog(3);
    station.write("USER.DAT", userRecordBytes(seedUser("JA1ME ")));
    station.write("STATUS.DAT", "0\r\n1\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    Host& h = remoteSession("JA1ME ");
    h.session.sessionUserNumber = 1;
    // Has to come after remoteSession, which switches the carrier on. The loss must surface as
    // SessionEnding before any log line is sent and before the tag is added.
    station.platform.tnc.carrier = false;
    EXPECT_THROW(showLog(h), SessionEnding);
    EXPECT_EQ(count(station.linesToStation(), "JA1YOU"), 0);
    EXPECT_EQ(h.session.sessionTags.find(",L"), std::string::npos);
}

}  // namespace
}  // namespace host
