/*
 * Checks the composing of a log line, the merge of an interrupted log, and the prepending that
 * rewrites LOG.DAT. One table of crash states drives two tests: first the merge on lines in
 * memory, then the same states as files, where a prepend has to recover before it adds its line.
 * The last test writes raw bytes instead, since only these can show a line without its line end.
 * Merges are run a second time against the same copy, because a crash can leave LOG.DMY behind a
 * log that is already merged.
 */
#include "common/log_file.h"

#include <gtest/gtest.h>

#include "common/test_station.h"
#include "common/text_file.h"

namespace station {
namespace {

using Lines = std::vector<std::string>;

TEST(LogLine, ComposedAsTheLogShowsIt) {
    // The station text is already 22 bytes wide. The logout time "10:20:33" loses its seconds and
    // " 16" its leading blank.
    LogLine remote{
        "JA1ABC-1 VIA JA1XYZ   ", "2026-12-20", "10:04", "10:20:33", " 16", ",L,T,B", ""};
    EXPECT_EQ(composeLogLine(remote),
              "JA1ABC-1 VIA JA1XYZ    |26-12-20 10:04 | 10:20|[16']|L,T,B ");

    // After the leading comma is dropped, twelve "R" and their eleven commas fill the 23 bytes
    // exactly, so the final ",B" is cut off. The end mark follows the tags after one blank.
    LogLine console{"JA1SYS" + std::string(16, ' '), "2027-01-02", "23:59", "00:01", "2",
                    ",R,R,R,R,R,R,R,R,R,R,R,R,B",    "\x81\x96"};
    EXPECT_EQ(
        composeLogLine(console),
        "JA1SYS                 |27-01-02 23:59 | 00:01|[2']|R,R,R,R,R,R,R,R,R,R,R,R \x81\x96");

    // Empty tags must not reach substr(1), which throws on an empty string. The blank before the
    // end mark stays even when both are empty, so the line ends in a blank.
    LogLine bare{"JA1AB                 ", "2026-12-20", "10:04", "10:04", "0", "", ""};
    EXPECT_EQ(composeLogLine(bare), "JA1AB                  |26-12-20 10:04 | 10:04|[0']| ");
}

const Lines kOld{"old 1", "old 2", "old 3"};

struct Interrupted {
    const char* what;
    std::optional<Lines> log;  // LOG.DAT as the crash left it
    Lines copy;                // LOG.DMY as the crash left it
    Lines merged;
};

// In "copy stopped inside a line", "prev" does not match "old 1", so it is kept; from the next
// line on, "old 1" is equal and "old" begins "old 2", so the rest gives way to the whole copy. A
// new line cut to "ol" also looks like the start of "old 1" and is dropped.
const Interrupted kInterrupted[] = {
    {"renamed, no new log yet", std::nullopt, kOld, kOld},
    {"new log created empty", Lines{}, kOld, kOld},
    {"new line written, nothing copied", Lines{"prev"}, kOld, {"prev", "old 1", "old 2", "old 3"}},
    {"copy stopped between lines",
     Lines{"prev", "old 1"},
     kOld,
     {"prev", "old 1", "old 2", "old 3"}},
    {"copy stopped inside a line",
     Lines{"prev", "old 1", "old"},
     kOld,
     {"prev", "old 1", "old 2", "old 3"}},
    {"copy done, not deleted",
     Lines{"prev", "old 1", "old 2", "old 3"},
     kOld,
     {"prev", "old 1", "old 2", "old 3"}},
    {"new line cut short, nothing copied", Lines{"ol"}, kOld, kOld},
    {"empty copy", kOld, Lines{}, kOld},
    {"log shortening stopped part-way", kOld, Lines{"old 1", "old 2"}, kOld},
    {"log shortening stopped inside a line", kOld, Lines{"old 1", "old "}, kOld},
    {"log shortening done, not renamed", kOld, kOld, kOld},
};

TEST(InterruptedLog, MergesWithoutLosingOrRepeatingALine) {
    for (const auto& c : kInterrupted) {
        Lines merged = mergeInterruptedLog(c.log, c.copy);
        EXPECT_EQ(merged, c.merged) << c.what;
        // A crash after the merged log is in place but before LOG.DMY is gone
        // must come to the same log again.
        EXPECT_EQ(mergeInterruptedLog(merged, c.copy), c.merged) << c.what << " (again)";
    }
}

TEST(PrependLogLine, PutsTheNewLineFirst) {
    TestStation station;
    station.dir.write("LOG.DAT", "old 1\r\nold 2\r\n");
    prependLogLine(station.files, "new");
    EXPECT_EQ(station.dir.read("LOG.DAT"), "new\r\nold 1\r\nold 2\r\n");
    prependLogLine(station.files, "newer");
    EXPECT_EQ(readTextLines(station.dir.file("LOG.DAT")),
              (Lines{"newer", "new", "old 1", "old 2"}));
    EXPECT_FALSE(station.dir.exists("LOG.DMY"));
}

TEST(PrependLogLine, MissingLogIsStartedWithTheLine) {
    TestStation station;
    // Here the rewrite copies from a LOG.DAT that does not exist, which must add no lines and
    // raise no error.
    prependLogLine(station.files, "first");
    EXPECT_EQ(station.dir.read("LOG.DAT"), "first\r\n");
}

TEST(PrependLogLine, TakesBackALeftoverCopyFirst) {
    for (const auto& c : kInterrupted) {
        TestStation station;
        // A state without a log writes no LOG.DAT at all, which keeps it apart from the state with
        // an empty one.
        if (c.log) writeTextLines(station.dir.file("LOG.DAT"), *c.log);
        writeTextLines(station.dir.file("LOG.DMY"), c.copy);
        prependLogLine(station.files, "new");
        Lines expected{"new"};
        expected.insert(expected.end(), c.merged.begin(), c.merged.end());
        EXPECT_EQ(readTextLines(station.dir.file("LOG.DAT")), expected) << c.what;
        EXPECT_FALSE(station.dir.exists("LOG.DMY")) << c.what;
    }
}

TEST(PrependLogLine, RecoveryAloneLeavesTheMergedLog) {
    TestStation station;
    // Without a LOG.DMY there is nothing to take back, and the call returns before it looks at
    // LOG.DAT.
    EXPECT_FALSE(recoverLogCopy(station.files));
    writeTextLines(station.dir.file("LOG.DAT"), {"prev", "old 1"});
    writeTextLines(station.dir.file("LOG.DMY"), kOld);
    EXPECT_TRUE(recoverLogCopy(station.files));
    EXPECT_EQ(readTextLines(station.dir.file("LOG.DAT")),
              (Lines{"prev", "old 1", "old 2", "old 3"}));
    EXPECT_FALSE(station.dir.exists("LOG.DMY"));
}

TEST(PrependLogLine, RecoveryTakesTheFilesAsACrashLeftThem) {
    // Bytes as they are on the disk: a line being written when the program
    // stopped has no CR LF. In LOG.DMY such a line is left out; in LOG.DAT it
    // is part of the copy that the whole copy then replaces.
    struct Case {
        const char* what;
        std::optional<std::string> log;
        // A CR alone already ends a line, so "old 2\r" is kept and gets its LF back, while "JA1OL"
        // with neither is left out.
        std::string copy;
        std::string merged;
    } cases[] = {
        {"copy cut inside its last line", std::nullopt, "JA1AB\r\nJA1OL", "JA1AB\r\n"},
        {"copy of one cut line", std::nullopt, "JA1OL", ""},
        {"new line, then a cut copy", "prev\r\n", "old 1\r\nJA1OL", "prev\r\nold 1\r\n"},
        {"copy with only its last LF lost", std::nullopt, "old 1\r\nold 2\r", "old 1\r\nold 2\r\n"},
        {"log cut inside a copied line", "prev\r\nold 1\r\nold", "old 1\r\nold 2\r\n",
         "prev\r\nold 1\r\nold 2\r\n"},
        {"shortening cut inside a line", "old 1\r\nold 2\r\n", "old 1\r\nol", "old 1\r\nold 2\r\n"},
    };
    for (const auto& c : cases) {
        TestStation station;
        if (c.log) station.dir.write("LOG.DAT", *c.log);
        station.dir.write("LOG.DMY", c.copy);
        EXPECT_TRUE(recoverLogCopy(station.files)) << c.what;
        EXPECT_EQ(station.dir.read("LOG.DAT"), c.merged) << c.what;
        EXPECT_FALSE(station.dir.exists("LOG.DMY")) << c.what;
        // A crash before LOG.DMY went: the same log again.
        station.dir.write("LOG.DMY", c.copy);
        EXPECT_TRUE(recoverLogCopy(station.files)) << c.what;
        EXPECT_EQ(station.dir.read("LOG.DAT"), c.merged) << c.what << " (again)";
    }
}

}  // namespace
}  // namespace station
