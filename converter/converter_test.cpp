/*
 * Runs the converter against a scratch directory and a fake machine, then checks the files, the
 * screen, the beeps and the outcome text. Most tests follow one pattern: write the old files,
 * queue the keys, run, compare. The keys are queued before the converter starts, so a test has to
 * supply every Return the run will wait for. The last tests call readConsoleLine and statusFrom
 * directly.
 */
#include "converter/converter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/scratch_directory.h"
#include "common/sjis.h"
#include "converter/old_counters.h"
#include "tests/support/fake_platform.h"

namespace converter {
namespace {

// Record 1 of each old file, padded to 128 bytes as the old releases wrote it.
std::string record(std::string fields) {
    fields.resize(128, ' ');
    return fields;
}
// logNumber " 123" and userCount "  45" after 8 bytes the converter skips.
const std::string kCounter = record("XXXXXXXX 123  45YYYYYY");
// lastCallsign "JA1ABC", tags ",R,W,L  " in 9 bytes, sessionCount "  678".
const std::string kLogin = record(
    "JA1ABC"
    ",R,W,L   "
    "  678");
// The expected result for kCounter and kLogin: the five values without their outer blanks, so "
// 45" becomes "45" and ",R,W,L   " becomes ",R,W,L". The flag OFF and two empty lines follow.
const std::string kGoldenStatus = "123\r\n45\r\nJA1ABC\r\n,R,W,L\r\n678\r\nOFF\r\n\r\n\r\n";

// Everything one run needs. Tests that loop build a new one per case, so no file, key or beep
// carries over. The old files must be written before run() is called.
struct Conversion {
    station::ScratchDirectory dir;
    testing_support::FakePlatform machine;
    std::string outcome;
    Conversion() {
        machine.setWorkingDirectory(dir.path());
        machine.idleLimit = std::chrono::minutes(1);
    }
    // Adds to keys already queued, so a test may type or press others first. A run that converts
    // needs two Returns, one for the question and one for the closing message.
    int run(std::string_view typed) {
        machine.type(typed);
        return runConverter(machine, outcome);
    }
    // Looks at one row at a time, so a text that continues on the next row is not found. The
    // wanted text is converted because the rows hold Shift_JIS bytes.
    bool screenShows(std::string_view utf8) {
        const std::string wanted = station::sjis(utf8);
        for (int row = 1; row <= platform::kRows; ++row)
            if (machine.console().text().rowBytes(row).find(wanted) != std::string::npos)
                return true;
        return false;
    }
    bool failureShown() { return screenShows("ファイルが存在してないみたいです！！"); }
    // Nothing but the files the test made: no temporary file left over.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives names in no set order, so they are sorted before a comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(Converter, ReturnOrYesWritesTheStatusFileTrimmed) {
    // The second Return, added at the call, answers the closing message. "yes" shows that the
    // answer need not be exactly Y.
    for (const char* answer : {"\r", "Y\r", "y\r", "yes\r"}) {
        SCOPED_TRACE(answer);
        Conversion c;
        c.dir.write("COUNTER.DAT", kCounter);
        c.dir.write("LOGIN.DAT", kLogin);
        EXPECT_EQ(c.run(std::string(answer) + "\r"), 0);
        EXPECT_EQ(c.dir.read("STATUS.DAT"), kGoldenStatus);
        EXPECT_FALSE(c.failureShown());
        EXPECT_EQ(c.outcome, "STATUS.DAT written");
        // The one beep is that of the finished conversion; a failure would beep as well but also
        // show its message.
        EXPECT_EQ(c.machine.beeps, 1);
        EXPECT_EQ(c.machine.console().colour(), 7);
    }
}

TEST(Converter, ShowsTheValuesUntrimmed) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    c.run("\r\r");
    // The blanks between label and number belong to the fields: " 123" and "  45" appear at full
    // width, although the file gets them trimmed.
    EXPECT_TRUE(c.screenShows("                   最終ログ番号: 123  最終ユーザー番号:  45"));
    EXPECT_TRUE(c.screenShows("                   最終ログイン局:JA1ABC  実行データ:,R,W,L   "));
    EXPECT_TRUE(c.screenShows("                   システム実行回数:  678"));
    EXPECT_TRUE(c.screenShows("ﾞSTATUS.DATﾞ の作成を終了しました (RETを押して下さい!)"));
}

TEST(Converter, NoEndsAtOnceAndWritesNothing) {
    // One Return is enough here, because declining ends the run without the closing message.
    for (const char* answer : {"N\r", "n\r"}) {
        Conversion c;
        c.dir.write("COUNTER.DAT", kCounter);
        c.dir.write("LOGIN.DAT", kLogin);
        EXPECT_EQ(c.run(answer), 0);
        EXPECT_FALSE(c.dir.exists("STATUS.DAT"));
        EXPECT_FALSE(c.failureShown());
    }
}

TEST(Converter, ReplacesAnExistingStatusFileWithoutAsking) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    // Every value differs from the golden file, and the flag is ON with a notice set. Anything
    // carried over from the old status would therefore show up in the comparison.
    c.dir.write("STATUS.DAT", "9\r\n9\r\nJR1XXX\r\n,B\r\n9\r\nON\r\nnotice\r\n");
    EXPECT_EQ(c.run("\r\r"), 0);
    EXPECT_EQ(c.dir.read("STATUS.DAT"), kGoldenStatus);
    EXPECT_EQ(c.files(), (std::vector<std::string>{"COUNTER.DAT", "LOGIN.DAT", "STATUS.DAT"}));
}

TEST(Converter, UnusableOldFilesFailAndLeaveTheStatusFileAsItWas) {
    struct Bad {
        const char* what;
        // No value means the file is not made. The counter text "dir" is a marker that makes the
        // test create a directory under that name.
        std::optional<std::string> counter, login;
    };
    const Bad kBad[] = {
        {"no COUNTER.DAT", std::nullopt, kLogin},
        {"no LOGIN.DAT", kCounter, std::nullopt},
        {"neither", std::nullopt, std::nullopt},
        {"COUNTER.DAT a directory", std::string("dir"), kLogin},
    };
    // Unlike the golden status in its values, so a file that was rewritten cannot pass for one
    // left alone.
    const std::string kOld = "1\r\n2\r\nJA1AAA\r\n,R\r\n3\r\nOFF\r\n\r\n";
    for (const Bad& bad : kBad) {
        for (bool statusExists : {false, true}) {
            SCOPED_TRACE(std::string(bad.what) + (statusExists ? ", STATUS.DAT there" : ""));
            Conversion c;
            if (bad.counter == "dir")
                c.dir.makeDirectory("COUNTER.DAT");
            else if (bad.counter)
                c.dir.write("COUNTER.DAT", *bad.counter);
            if (bad.login) c.dir.write("LOGIN.DAT", *bad.login);
            if (statusExists) c.dir.write("STATUS.DAT", kOld);
            // The failure path does not wait for a key, so the second Return stays unread.
            EXPECT_EQ(c.run("\r\r"), 1);
            EXPECT_TRUE(c.failureShown());
            // A failed run must neither create the status file nor remove one that was there.
            EXPECT_EQ(c.dir.exists("STATUS.DAT"), statusExists);
            if (statusExists) {
                EXPECT_EQ(c.dir.read("STATUS.DAT"), kOld);
            }
            EXPECT_EQ(c.machine.beeps, 1);
            EXPECT_EQ(c.machine.console().colour(), 7);
            EXPECT_NE(c.outcome.find("STATUS.DAT not written"), std::string::npos) << c.outcome;
        }
    }
}

// Counts that are blank or no number, and records cut short, are converted
// as they stand (a missing field is blank); the counts that are no number
// are named in one warning.
TEST(Converter, OddOrShortOldFilesAreConvertedWithAWarning) {
    struct Odd {
        const char* what;
        std::string counter, login, status, warning;
    };
    const std::string kWarning = "convrun: warning: not a number: ";
    // The warning quotes the field with its blanks while the status holds it trimmed, as with "
    // -3" and "-3". In the case of cut records, 15 bytes of COUNTER.DAT leave "  4" of the user
    // count and 19 bytes of LOGIN.DAT leave "  67" of the session count. Both are still numbers,
    // so no warning is expected.
    const Odd kOdd[] = {
        {"letters in the log number", record("XXXXXXXX12ab  45"), kLogin,
         "12ab\r\n45\r\nJA1ABC\r\n,R,W,L\r\n678\r\nOFF\r\n\r\n\r\n",
         "logNumber (COUNTER.DAT) \"12ab\""},
        {"a sign in the user count", record("XXXXXXXX 123  -3"), kLogin,
         "123\r\n-3\r\nJA1ABC\r\n,R,W,L\r\n678\r\nOFF\r\n\r\n\r\n",
         "userCount (COUNTER.DAT) \"  -3\""},
        {"every field blank", record(""), record(""), "\r\n\r\n\r\n\r\n\r\nOFF\r\n\r\n\r\n",
         "logNumber (COUNTER.DAT) \"    \", userCount (COUNTER.DAT) \"    \", "
         "sessionCount (LOGIN.DAT) \"     \""},
        {"both files empty", "", "", "\r\n\r\n\r\n\r\n\r\nOFF\r\n\r\n\r\n",
         "logNumber (COUNTER.DAT) \"    \", userCount (COUNTER.DAT) \"    \", "
         "sessionCount (LOGIN.DAT) \"     \""},
        {"records cut in their counts", kCounter.substr(0, 15), kLogin.substr(0, 19),
         "123\r\n4\r\nJA1ABC\r\n,R,W,L\r\n67\r\nOFF\r\n\r\n\r\n", ""},
        {"LOGIN.DAT of one byte", kCounter, "J", "123\r\n45\r\nJ\r\n\r\n\r\nOFF\r\n\r\n\r\n",
         "sessionCount (LOGIN.DAT) \"     \""},
    };
    for (const Odd& odd : kOdd) {
        SCOPED_TRACE(odd.what);
        Conversion c;
        c.dir.write("COUNTER.DAT", odd.counter);
        c.dir.write("LOGIN.DAT", odd.login);
        EXPECT_EQ(c.run("\r\r"), 0);
        EXPECT_EQ(c.dir.read("STATUS.DAT"), odd.status);
        EXPECT_FALSE(c.failureShown());
        // An empty warning in the table means that nothing at all may be reported.
        if (odd.warning.empty()) {
            EXPECT_TRUE(c.machine.operatorReports.empty());
        } else {
            ASSERT_EQ(c.machine.operatorReports.size(), 1u);
            // rfind with position 0 matches only at the start of the report. The added ";" closes
            // the list, so a further count named in the warning would fail the test.
            EXPECT_EQ(c.machine.operatorReports[0].rfind(kWarning + odd.warning + ";", 0), 0u)
                << c.machine.operatorReports[0];
        }
    }
}

TEST(Converter, AStatusFileThatCannotBeWrittenFailsWithNothingLeftBehind) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    c.dir.makeDirectory("STATUS.DAT");  // no file can be renamed over it
    EXPECT_EQ(c.run("\r\r"), 1);
    EXPECT_TRUE(c.failureShown());
    // The directory itself is listed as STATUS.DAT; a temporary file left by the failed write
    // would appear as a fourth name.
    EXPECT_EQ(c.files(), (std::vector<std::string>{"COUNTER.DAT", "LOGIN.DAT", "STATUS.DAT"}));
    EXPECT_TRUE(std::filesystem::is_directory(c.dir.file("STATUS.DAT")));
}

TEST(Converter, TheQuestionReadsALineWithEchoAndBackspace) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    // "Y", rubbed out, F1 (no effect), then "n": declined.
    c.machine.type("Y\b");
    // Queued after the backspace and before the "n" that run() types, so the key arrives in the
    // middle of the line.
    c.machine.press(1);
    // If the backspace had no effect, the answer would be "Yn", which is not a lone N and would
    // convert.
    EXPECT_EQ(c.run("n\r"), 0);
    EXPECT_FALSE(c.dir.exists("STATUS.DAT"));
    // The "n" directly after the ">" shows that the cursor went back to where the "Y" had been.
    EXPECT_TRUE(c.screenShows("                        処理を実行しますか？ (Y/N)>n"));
}

TEST(Converter, BackspaceRubsOutAWholeKanji) {
    testing_support::FakePlatform machine;
    machine.type(station::sjis("あい"));
    machine.type("\b\r");
    // Each of the two characters takes two bytes, so one backspace must shorten the line from 4
    // bytes to 2.
    EXPECT_EQ(readConsoleLine(machine), std::optional(station::sjis("あ")));
    // The two blanks are the columns of the character rubbed out.
    EXPECT_EQ(machine.console().text().rowBytes(1).substr(0, 4), station::sjis("あ  "));
}

TEST(Converter, AStopRequestAtTheQuestionEndsWithNothingWritten) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    // No key is typed, so the question is still open when the stop request comes.
    c.machine.at(std::chrono::seconds(5), [&] { c.machine.stopRequest = true; });
    EXPECT_EQ(c.run(""), 0);
    EXPECT_FALSE(c.dir.exists("STATUS.DAT"));
    EXPECT_EQ(c.outcome, "nothing converted");
}

TEST(Converter, InputThatEndsAtTheQuestionEndsWithNothingWritten) {
    Conversion c;
    c.dir.write("COUNTER.DAT", kCounter);
    c.dir.write("LOGIN.DAT", kLogin);
    // With no keys and the keyboard at its end, the reader gives up. The run then ends like a
    // declined one, with status 0.
    c.machine.keysEnd = true;
    EXPECT_EQ(c.run(""), 0);
    EXPECT_FALSE(c.dir.exists("STATUS.DAT"));
    EXPECT_EQ(c.outcome, "nothing converted");
}

TEST(OldCounters, StatusValuesAreTrimmedWithTheFlagOff) {
    // The fields come in the order log number, user count, callsign, tags, session count, each
    // padded on a different side. The result adds the flag OFF and an empty last value.
    const station::StatusFile status = statusFrom({"  7 ", "12  ", " JA1X ", " ,R      ", "   90"});
    EXPECT_EQ(status, (station::StatusFile{"7", "12", "JA1X", ",R", "90", "OFF", ""}));
}

}  // namespace
}  // namespace converter
