// The station killed (SIGKILL) at every file-changing system call of a
// session that writes, mails, kills and says bye, of the sysop's W at the
// console, and of keeprun's writing tasks (the renumbering, the upload, the
// log and the counter, the reset of the registers, the emptying of the
// boards); then started again. Whatever point the kill hit, the
// next start leaves every board whole: record files of whole records, the
// counter at the index's last record, every live message's body there, no
// body lost but the one being written, and the next caller served with the
// next number.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "common/file_change_hook.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/station/keeper_station.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::seconds;
using testing_support::SeedMessage;
using testing_support::StationFixture;

// Board 1 (BD1) and the mail board (BD0) of the fixture.
const char* const kBoards[] = {"BBS/BD0/", "BBS/BD1/"};

int pointsSeen = 0;
int killAt = 0;

void countOrKill() {
    if (++pointsSeen == killAt) ::raise(SIGKILL);
}

struct Scenario {
    const char* id;
    const char* name;
    // Runs in the child, over the prepared station, until it ends or is killed.
    void (*run)(StationFixture& station);
    // What the run does when nothing stops it.
    void (*expectDone)(const StationFixture& station);
    // After the kill, before the next caller (nullptr: nothing): the same
    // program run again, as the sysop would.
    void (*again)(StationFixture& station) = nullptr;
    // After the next caller, what the run must not have lost (nullptr: the
    // boards' checks are all).
    void (*expectKept)(const StationFixture& station) = nullptr;
    // The run deletes messages on purpose: no body is kept from before it.
    bool emptiesBoards = false;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// Messages 1-5 of board 1: 2 killed at the console, 4 killed by its writer,
// so the renumbering has moves to make; one mail to JA1ABC.
void prepare(StationFixture& station) {
    station.writeConfig();
    station.platform.setClock({2026, 12, 20, 15, 30, 22});
    testing_support::seedUsers(station, {{.callsign = "JA1ABC"}, {.callsign = "JA1ZZZ"}});
    std::vector<SeedMessage> messages(5);
    messages[1].messageState = " *";
    messages[2].fromCall = "JA1ABC";
    messages[3].messageState = " K";
    messages[3].fromCall = "JA1ABC";
    testing_support::seedBoard(station, 1, messages);
    for (int n = 1; n <= 5; ++n)
        station.write("BBS/BD1/" + std::to_string(n), "body " + std::to_string(n) + "\r\n");
    SeedMessage mail;
    mail.messageState = "PN";
    mail.toCall = "JA1ABC";
    testing_support::seedBoard(station, 0, {mail});
    station.write("BBS/BD0/1", "mail 1\r\n");
    // For keeprun's upload and the console's "/UP".
    station.write("floppy/NEWS.TXT", "news line\r\n");
    station.write("floppy/MAIL.TXT", "mail line\r\n");
    // Thirty sessions logged, the newest first, for keeprun's shortening.
    std::string log;
    for (int n = 30; n >= 1; --n) log += "session " + std::to_string(n) + "\r\n";
    station.write("LOG.DAT", log);
}

void runKeeprun(StationFixture& station, const std::string& keys) {
    testing_support::runKeeprunIn(station.directory.path(), station.directory.file("floppy"), keys);
}

void writeMailKillAndBye(StationFixture& station) {
    station.platform.at(seconds(1), [&station] {
        station.platform.tnc.connect("JA1ABC", {"W", "Crash", "line one", "line two", ".",
                                                "W JA1ZZZ", "Mail", "hello", ".", "K3", "B"});
    });
    station.run();
}

void writeAtTheConsole(StationFixture& station) {
    station.platform.setDrive('A', station.directory.file("floppy"));
    station.platform.at(seconds(1), [&station] { station.platform.press(1); });
    // The sysop's own callsign, a log line; then W with a file inserted, each
    // line typed once the one before is taken.
    int second = 2;
    for (const char* line : {"", "Y", "W", "Console", "typed", "/UP", "A:NEWS.TXT", ".", "B"})
        station.platform.at(seconds(second++),
                            [&station, line] { station.platform.type(std::string(line) + "\r"); });
    station.run();
}

void renumberBoard1(StationFixture& station) {
    runKeeprun(station, "3\rY\r1\r");
}

// Task 9 twice in one run: a file onto board 1, one as mail to JA1ABC.
void uploadTwoFiles(StationFixture& station) {
    runKeeprun(station,
               "9\rY\rA\rNEWS.TXT\r1\rJA1ABC\r\rUploaded\rY\r"
               "y\r\rMAIL.TXT\r0\r\rJA1ABC\rMail up\rY\rN\r");
}

// Task 1: USER.DAT, LOG.DAT and STATUS.DAT reset.
void resetRecords(StationFixture& station) {
    runKeeprun(station, "1\rSECRET\rY\r");
}

// Task 2: every board emptied.
void emptyBoards(StationFixture& station) {
    runKeeprun(station, "2\rSECRET\rY\r");
}

// Task 4 (the newest 20 lines of the log kept), then task 5.
void shortenLogAndCount(StationFixture& station) {
    runKeeprun(station, "4\rY\r5\rY\r");
}

// Message 6 and mail 2 written, message 3 killed by its writer, the session
// logged.
void expectWrittenMailedKilledAndLogged(const StationFixture& station) {
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    ASSERT_EQ(index.size(), 6 * station::kRecordSize);
    EXPECT_EQ(index.substr(5 * station::kRecordSize + 29, 5), "Crash");
    EXPECT_EQ(index[2 * station::kRecordSize + 77], 'K');
    EXPECT_EQ(station.read("BBS/BD0/INDEX.DAT").size(), 2 * station::kRecordSize);
    EXPECT_NE(station.read("LOG.DAT").find("JA1ABC"), std::string::npos);
}

// Message 6 the sysop's, the file inserted into it.
void expectWrittenAtTheConsole(const StationFixture& station) {
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    ASSERT_EQ(index.size(), 6 * station::kRecordSize);
    EXPECT_EQ(index.substr(5 * station::kRecordSize + 23, 13), "JR1SYSConsole");
    EXPECT_TRUE(station.read("BBS/BD1/6").ends_with(" Console\r\ntyped\r\nnews line\r\n"));
}

// Message 6 of board 1 and mail 2, both with their source's line.
void expectUploaded(const StationFixture& station) {
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    ASSERT_EQ(index.size(), 6 * station::kRecordSize);
    EXPECT_EQ(index.substr(5 * station::kRecordSize + 29, 8), "Uploaded");
    EXPECT_TRUE(station.read("BBS/BD1/6").ends_with("\r\nnews line\r\n"));
    const std::string mail = station.read("BBS/BD0/INDEX.DAT");
    ASSERT_EQ(mail.size(), 2 * station::kRecordSize);
    EXPECT_EQ(mail.substr(station::kRecordSize + 76, 8), "PNJA1ABC");
    EXPECT_TRUE(station.read("BBS/BD0/2").ends_with("\r\nmail line\r\n"));
}

void expectShortenedAndCounted(const StationFixture& station) {
    std::string newest;
    for (int n = 30; n >= 11; --n) newest += "session " + std::to_string(n) + "\r\n";
    EXPECT_EQ(station.read("LOG.DAT"), newest);
    EXPECT_EQ(station.readLines("STATUS.DAT")[4], "0");
}

// The newest twenty sessions are in the log, in order, whether the
// shortening was done or not, after the next caller's own line.
void expectNewestLogLinesKept(const StationFixture& station) {
    const std::string log = station.read("LOG.DAT");
    std::size_t at = log.find("JA1ZZZ");
    ASSERT_NE(at, std::string::npos);
    for (int n = 30; n >= 11; --n) {
        const std::size_t next = log.find("session " + std::to_string(n) + "\r\n", at);
        ASSERT_NE(next, std::string::npos) << "session " << n << " lost or out of order";
        at = next;
    }
}

// The register gone, the log and the status file empty.
void expectRecordsReset(const StationFixture& station) {
    EXPECT_FALSE(station.exists("USER.DAT"));
    EXPECT_EQ(station.read("LOG.DAT"), "");
    EXPECT_EQ(station.read("STATUS.DAT"), "");
}

// Run again after the kill, as the sysop would: it ends as a run that was
// never stopped, whatever the kill left.
void resetRecordsAgain(StationFixture& station) {
    resetRecords(station);
    expectRecordsReset(station);
}

// Every board of the five the fixture has an empty index and counter and
// nothing else.
void expectBoardsEmptied(const StationFixture& station) {
    for (int board = 0; board < 5; ++board) {
        const std::string directory = "BBS/BD" + std::to_string(board) + "/";
        SCOPED_TRACE(directory);
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(station.directory.file(directory)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"FILENO.DAT", "INDEX.DAT"}));
        EXPECT_EQ(station.read(directory + "INDEX.DAT"), "");
        EXPECT_EQ(station.read(directory + "FILENO.DAT"), "");
    }
}

void emptyBoardsAgain(StationFixture& station) {
    emptyBoards(station);
    expectBoardsEmptied(station);
}

// Message 2 (killed at the console, its body still there) gone, its body
// set aside, 3-5 moved up; 4, killed by its writer, keeps a place.
void expectRenumbered(const StationFixture& station) {
    EXPECT_EQ(station.read("BBS/BD1/INDEX.DAT").size(), 4 * station::kRecordSize);
    EXPECT_EQ(station.read("BBS/BD1/2"), "body 3\r\n");
    EXPECT_EQ(station.read("BBS/BD1/4"), "body 5\r\n");
    EXPECT_EQ(station.read("BBS/BD1/2.KPT"), "body 2\r\n");
}

const Scenario kScenarios[] = {
    {"Session", "W, W CALL, K and bye", writeMailKillAndBye, expectWrittenMailedKilledAndLogged},
    {"ConsoleWrite", "the console's W with /UP", writeAtTheConsole, expectWrittenAtTheConsole},
    {"Renumbering", "keeprun's renumbering", renumberBoard1, expectRenumbered},
    {"Upload", "keeprun's upload, then again", uploadTwoFiles, expectUploaded, uploadTwoFiles},
    {"LogAndCounter", "keeprun's log shortening and counter reset", shortenLogAndCount,
     expectShortenedAndCounted, nullptr, expectNewestLogLinesKept},
    {"ResetRecords", "keeprun's reset of the register, the log and the status, then again",
     resetRecords, expectRecordsReset, resetRecordsAgain},
    {"EmptyBoards", "keeprun's emptying of every board, then again", emptyBoards,
     expectBoardsEmptied, emptyBoardsAgain, nullptr, true},
};

// The bodies of live messages, by content: what no kill may lose.
std::multiset<std::string> liveBodies(const StationFixture& station) {
    std::multiset<std::string> bodies;
    for (const char* board : kBoards) {
        const std::string index = station.read(std::string(board) + "INDEX.DAT");
        for (std::size_t at = 0; at + station::kRecordSize <= index.size();
             at += station::kRecordSize) {
            const char mark = index[at + 77];
            if (mark == '*' || mark == 'K' || index.compare(at + 23, 6, "******") == 0) continue;
            const std::string body =
                std::string(board) + std::to_string(at / station::kRecordSize + 1);
            if (station.exists(body)) bodies.insert(station.read(body));
        }
    }
    return bodies;
}

// Every body file of the boards by content, set-aside ones ("2.KPT") too:
// what no kill may delete.
std::multiset<std::string> storedBodies(const StationFixture& station) {
    std::multiset<std::string> bodies;
    for (const char* board : kBoards) {
        for (const auto& entry :
             std::filesystem::directory_iterator(station.directory.file(board))) {
            const std::string name = entry.path().filename().string();
            const std::string number = name.substr(0, name.find('.'));
            if (number.empty() ||
                !std::all_of(number.begin(), number.end(),
                             [](char c) { return c >= '0' && c <= '9'; }) ||
                (number != name && !name.substr(number.size()).starts_with(".KPT")))
                continue;
            bodies.insert(station.read(std::string(board) + name));
        }
    }
    return bodies;
}

long fieldNumber(const std::string& bytes, std::size_t offset, std::size_t width) {
    return station::readDecimal(std::string_view(bytes).substr(offset, width));
}

// The files of every board after a start (or an emptying): whole records,
// the counter at the last record, each record numbered as its place, each live one with a body.
void expectWholeBoards(const StationFixture& station) {
    EXPECT_EQ(station.read("USER.DAT").size() % station::kRecordSize, 0u);
    for (const char* board : kBoards) {
        SCOPED_TRACE(board);
        const std::string index = station.read(std::string(board) + "INDEX.DAT");
        const std::string counter = station.read(std::string(board) + "FILENO.DAT");
        ASSERT_EQ(index.size() % station::kRecordSize, 0u);
        // An empty counter (an emptied board's) stands for 0.
        ASSERT_TRUE(counter.size() == station::kRecordSize || counter.empty()) << counter.size();
        const long records = static_cast<long>(index.size() / station::kRecordSize);
        EXPECT_EQ(fieldNumber(counter, 0, 8), records);
        for (long n = 1; n <= records; ++n) {
            const std::size_t at = static_cast<std::size_t>(n - 1) * station::kRecordSize;
            EXPECT_EQ(fieldNumber(index, at, 8), n);
            const char mark = index[at + 77];
            if (mark == '*' || mark == 'K') continue;
            EXPECT_TRUE(std::filesystem::is_regular_file(
                station.directory.file(std::string(board) + std::to_string(n))))
                << "message " << n << " has no body";
        }
    }
}

// The next caller reads every message of board 1 and writes one: each read
// is answered by the rules, and the new message takes the next number.
void expectNextCallerServed(StationFixture& station) {
    const long before =
        static_cast<long>(station.read("BBS/BD1/INDEX.DAT").size() / station::kRecordSize);
    std::vector<std::string> lines;
    for (long n = 1; n <= before; ++n) lines.push_back("R" + std::to_string(n));
    for (const char* line : {"W", "After", "text", ".", "B"}) lines.push_back(line);
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ZZZ", lines); });
    station.run();
    const std::vector<std::string> sent = station.linesToStation();
    for (const std::string& line : sent) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    // The new message is the last record, numbered as its place, and no
    // record before it had that number's body.
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    const long records = static_cast<long>(index.size() / station::kRecordSize);
    ASSERT_GE(records, 1);
    EXPECT_EQ(index.substr((records - 1) * station::kRecordSize + 29, 5), "After");
    const std::string written = "MSG84[" + std::to_string(records) + "]";
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [&](const std::string& line) { return line.starts_with(written); }))
        << "no " << written;
    EXPECT_TRUE(station.read("BBS/BD1/" + std::to_string(records)).ends_with(" After\r\ntext\r\n"));
    expectWholeBoards(station);
}

// Every point in the plain build; under the sanitizers, which make each run
// several times slower, every fifth.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPointStride = 5;
#else
constexpr int kPointStride = 1;
#endif

class CrashPoints : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashPoints, AStartAfterAKillAtAnyFileChangeLeavesEveryBoardWhole) {
    const Scenario& scenario = GetParam();
    int points = 0;
    {
        StationFixture station;
        prepare(station);
        pointsSeen = 0;
        killAt = 0;
        station::fileChangeHook = countOrKill;
        scenario.run(station);
        station::fileChangeHook = nullptr;
        points = pointsSeen;
        scenario.expectDone(station);
    }
    ASSERT_GT(points, 5);
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::string damaged;
    for (int point = 1; point <= points; point += kPointStride) {
        SCOPED_TRACE(std::string(scenario.name) + ", killed at file change " +
                     std::to_string(point) + " of " + std::to_string(points));
        const int partsBefore = result.total_part_count();
        StationFixture station;
        prepare(station);
        const std::multiset<std::string> before = liveBodies(station);
        const std::multiset<std::string> storedBefore = storedBodies(station);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pointsSeen = 0;
            killAt = point;
            station::fileChangeHook = countOrKill;
            scenario.run(station);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the run ended before the point (status " << status << ")";

        if (scenario.again) {
            scenario.again(station);
            expectWholeBoards(station);
        }
        expectNextCallerServed(station);
        if (scenario.expectKept) scenario.expectKept(station);
        // Emptying the boards deletes their bodies on purpose.
        if (!scenario.emptiesBoards) {
            // Every body live before is still some live message's body, whatever
            // number the renumbering gave it.
            const std::multiset<std::string> after = liveBodies(station);
            for (const std::string& body : before) {
                if (body.starts_with("body 3") && scenario.run == writeMailKillAndBye) continue;
                EXPECT_GE(after.count(body), before.count(body)) << body << " was lost";
            }
            // And no stored body is gone, a killed or dropped one's included.
            const std::multiset<std::string> storedAfter = storedBodies(station);
            for (const std::string& body : storedBefore)
                EXPECT_GE(storedAfter.count(body), storedBefore.count(body))
                    << body << " was deleted";
        }
        if (result.total_part_count() != partsBefore) damaged += " " + std::to_string(point);
    }
    EXPECT_EQ(damaged, "") << "points of " << points << " that left damage";
}

INSTANTIATE_TEST_SUITE_P(, CrashPoints, ::testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.id); });

}  // namespace
}  // namespace host
