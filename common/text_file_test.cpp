/*
 * Checks the reading rule, writes in place, rewrites, block copying, clean-up and the line-by-line
 * reader and writer on files in a ScratchDirectory. splitTextLines is tested by a table of its own
 * and then serves, together with joined(), as the reference for FileRewrite::copyLinesOf and
 * LineEndNormaliser. Write failures are forced with FileSizeLimit, which changes a limit of the
 * whole process and so belongs in a small scope. Tests of rewrites also count directory entries,
 * because a forgotten temporary file would not show in the target's contents.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>

#include "common/errors.h"
#include "common/scratch_directory.h"

namespace station {
namespace {

using Lines = std::vector<std::string>;

// Builds the expected bytes separately from the code under test, so a mistake in its joining
// cannot hide itself.
std::string joined(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// directory_iterator leaves out only "." and "..", so temporary files with a leading dot are
// counted too.
std::size_t entriesIn(const ScratchDirectory& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
}

struct stat statusOf(const std::string& path) {
    // Zeroed, so that a failed stat, which does not stop the test, still returns defined values.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Makes writes beyond `bytes` fail with EFBIG for as long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. With the signal ignored, write() returns
        // EFBIG instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered; raising it again up to the hard limit needs no
        // privilege.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the handler does, so no write can meet the low limit with the
    // default action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the saved limit and handler a second time, at a moment of its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// The last case holds a two-byte character whose second byte has the value of a backslash;
// splitting looks only at CR, LF and the mark, so it passes through unchanged.
TEST(TextFile, SplitsLinesByTheReadingRule) {
    struct Case {
        std::string contents;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\nlast", {"one", "last"}},    // a last line without its end is kept
        {"one\r\n\r\n", {"one", ""}},        // an empty line is a line
        {"one\r\n\x1A", {"one"}},            // the DOS end-of-file mark is not
        {"a\rb\r\n", {"a\rb"}},              // a lone CR is part of the line
        {"one\r\nlast\r", {"one", "last"}},  // a line end cut short
        {std::string("\x83\x5C\r\n", 4), {"\x83\x5C"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitTextLines(c.contents), c.lines) << c.contents;
}

TEST(TextFile, WritesAndAppendsWithCrLf) {
    ScratchDirectory dir;
    writeTextLines(dir.file("A.TXT"), {"one", "two"});
    EXPECT_EQ(dir.read("A.TXT"), "one\r\ntwo\r\n");
    appendTextLines(dir.file("A.TXT"), {"three"});
    EXPECT_EQ(dir.read("A.TXT"), "one\r\ntwo\r\nthree\r\n");
    appendTextLines(dir.file("NEW.TXT"), {"x"});
    EXPECT_EQ(dir.read("NEW.TXT"), "x\r\n");
    // No lines still truncate the file, here from three lines to 0 bytes.
    writeTextLines(dir.file("A.TXT"), {});
    EXPECT_EQ(dir.read("A.TXT"), "");
    EXPECT_EQ(readTextLines(dir.file("NEW.TXT")), Lines{"x"});
}

TEST(TextFile, MissingFileIsNothingOrAnErrorNamingIt) {
    ScratchDirectory dir;
    EXPECT_FALSE(readTextLines(dir.file("NONE.TXT")).has_value());
    try {
        requireTextLines(dir.file("NONE.TXT"), "TEXT\\NONE.TXT");
        FAIL() << "no error";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "TEXT\\NONE.TXT");
    }
    // A directory in place of the file is not "missing": it is an error.
    dir.makeDirectory("DIR.TXT");
    // Opening a directory for reading succeeds; the error comes from the read that follows.
    EXPECT_THROW(readTextLines(dir.file("DIR.TXT")), StationError);
    // O_CREAT creates the file but not its directory, so ENOENT is an error when writing.
    EXPECT_THROW(writeTextLines(dir.file("NODIR/X.TXT"), {"x"}), StationError);
}

TEST(TextFile, RewriteReplacesWholeAndLeavesNoTemporaryFile) {
    ScratchDirectory dir;
    dir.write("STATUS.DAT", "old\r\n");
    rewriteTextFile(dir.file("STATUS.DAT"), {"1", "2"});
    EXPECT_EQ(dir.read("STATUS.DAT"), "1\r\n2\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(TextFile, FailedRewriteKeepsTheOldFileAndNoTemporary) {
    ScratchDirectory dir;
    dir.write("LOG.DAT", "old\r\n");
    {
        // A disk that fills up half-way through the new contents.
        FileSizeLimit limit(16);
        // Ten lines of 12 bytes make 120, which stay in the buffer until finish() flushes them.
        // The first write takes 16 bytes, the next one for the remaining 104 fails, and the
        // destructor removes the temporary file.
        EXPECT_THROW(rewriteTextFile(dir.file("LOG.DAT"), Lines(10, "a new line"), "LOG.DAT"),
                     StationError);
    }
    EXPECT_EQ(dir.read("LOG.DAT"), "old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(TextFile, AnUnfinishedRewriteLeavesTheOldFile) {
    ScratchDirectory dir;
    dir.write("STATUS.DAT", "old\r\n");
    {
        FileRewrite rewrite(dir.file("STATUS.DAT"));
        // These 5 bytes are far below the block size and never leave the buffer; the empty
        // temporary file already exists all the same and must go.
        rewrite.writeLine("new");
    }
    EXPECT_EQ(dir.read("STATUS.DAT"), "old\r\n");
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(TextFile, RewriteKeepsTheModeAndOwnerOfTheOldFile) {
    ScratchDirectory dir;
    const std::string path = dir.file("STATUS.DAT");
    // Each mode lets the owner write, since the constructor opens the old file for writing and
    // would refuse an ordinary user otherwise. 0666 also shows that the umask does not narrow the
    // result.
    for (mode_t mode : {0600, 0640, 0604, 0666}) {
        dir.write("STATUS.DAT", "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        rewriteTextFile(path, {"new"});
        EXPECT_EQ(dir.read("STATUS.DAT"), "new\r\n");
        EXPECT_EQ(statusOf(path).st_mode & 07777, mode);
    }
    // Only root can give a file away, so this part is skipped for other users.
    if (::geteuid() == 0) {
        // Root rewrites a read-only file (permissions do not stop it), and the
        // file stays read-only and keeps its owner.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        rewriteTextFile(path, {"root"});
        EXPECT_EQ(dir.read("STATUS.DAT"), "root\r\n");
        EXPECT_EQ(statusOf(path).st_mode & 07777, 0444u);
        EXPECT_EQ(statusOf(path).st_uid, 65534u);
        EXPECT_EQ(statusOf(path).st_gid, 65534u);
    }
    // A file that was not there is created readable by all.
    rewriteTextFile(dir.file("LOG.DAT"), {"first"});
    // The mode is set with fchmod, which ignores the umask, so exactly 0644 can be expected.
    EXPECT_EQ(statusOf(dir.file("LOG.DAT")).st_mode & 07777, 0644u);
}

TEST(TextFile, RewriteCopiesAnOldFileLineByLineInBlocks) {
    // Line ends at the seams of the 64 KB blocks the copy reads: a CR at the
    // end of one block and its LF in the next, a bare LF first in a block,
    // the end-of-file mark alone first in the last block.
    const std::string block(65534, 'x');
    // In the fourth text a bare LF is byte 65534, a CR is byte 65535 and its LF opens the second
    // block. In the fifth the first CR is again byte 65535, "z" is the last byte of the second
    // block (131071), and its CR LF and the mark make up the third.
    const std::string cases[] = {
        "",
        "cut",
        "a\nb\r\n\x1A",
        block + "\n\r\nnext\n",
        "y" + block + "\r\n" + block + "z\r\n\x1A",
    };
    for (const auto& old : cases) {
        ScratchDirectory dir;
        dir.write("LOG.DAT", old);
        FileRewrite rewrite(dir.file("LOG.DAT"));
        rewrite.writeLine("new");
        // Source and target are the same file: the copy reads the old contents while the new ones
        // gather in the temporary file, as when a line is put in front of a log.
        rewrite.copyLinesOf(dir.file("LOG.DAT"));
        rewrite.finish();
        Lines expected{"new"};
        for (auto& line : splitTextLines(old)) expected.push_back(line);
        EXPECT_EQ(dir.read("LOG.DAT"), joined(expected)) << old.substr(0, 20);
    }
    ScratchDirectory dir;
    FileRewrite rewrite(dir.file("LOG.DAT"));
    rewrite.copyLinesOf(dir.file("NONE.DAT"));
    // With neither an old file nor a source, finish() still creates an empty file.
    rewrite.finish();
    EXPECT_EQ(dir.read("LOG.DAT"), "");
}

TEST(TextFile, NormalisedPiecesGiveTheLinesOfTheWhole) {
    // Every text of up to six bytes made of a letter, CR, LF and the
    // end-of-file mark, cut in two at every place.
    const char alphabet[] = {'a', '\r', '\n', '\x1A'};
    // Grows by length: each of the six rounds adds the four characters to every text of the round
    // before, giving 1 + 4 + 16 + ... + 4096 = 5461 texts.
    std::vector<std::string> texts{""};
    for (std::size_t begin = 0, length = 0; length < 6; ++length) {
        // Taken before the inner loop, which appends to `texts`; a bound that moved along would
        // never be reached.
        std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        begin = end;
    }
    for (const auto& text : texts) {
        const std::string expected = joined(splitTextLines(text));
        // Cuts at 0 and at the full length make one piece empty, which must not disturb the state
        // carried over.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            LineEndNormaliser normaliser;
            std::string out;
            normaliser.add(std::string_view(text).substr(0, cut), out);
            normaliser.add(std::string_view(text).substr(cut), out);
            normaliser.finish(out);
            // ASSERT stops at the first mismatch, where EXPECT could print thousands.
            ASSERT_EQ(out, expected) << "text '" << text << "' cut at " << cut;
        }
    }
}

TEST(TextFile, LeftoversOfInterruptedRewritesAreRemoved) {
    ScratchDirectory dir;
    const char* leftovers[] = {".STATUS.DAT.a1B2c3", ".LOG.DAT.ZZ9yy8"};
    // Near misses: the real file, five and seven characters at the end, a character that is no
    // letter or digit, a file not in the list, no leading dot, no ending, and a matching name in a
    // subdirectory.
    const char* others[] = {
        "STATUS.DAT",       ".STATUS.DAT.a1B2c", ".STATUS.DAT.a1B2c34", ".STATUS.DAT.a1-2c3",
        ".USER.DAT.a1B2c3", "STATUS.DAT.a1B2c3", ".LOG.DAT.",           "BBS/.STATUS.DAT.a1B2c3",
    };
    for (const char* name : leftovers) dir.write(name, "part");
    for (const char* name : others) dir.write(name, "keep");
    // Its name fits the pattern in full, so only the test for a plain file saves it.
    dir.makeDirectory(".LOG.DAT.dir123");
    removeLeftoverRewrites({dir.file("STATUS.DAT"), dir.file("LOG.DAT")});
    for (const char* name : leftovers) EXPECT_FALSE(dir.exists(name)) << name;
    for (const char* name : others) EXPECT_EQ(dir.read(name), "keep") << name;
    EXPECT_TRUE(dir.exists(".LOG.DAT.dir123"));
    removeLeftoverRewrites({dir.file("NODIR/STATUS.DAT")});  // nothing there: no error
}

TEST(TextFile, ReaderGivesOneLineAtATime) {
    ScratchDirectory dir;
    dir.write("12", "first\r\nsecond\nlast\x1A");
    TextReader reader(dir.file("12"));
    // This look ahead must give its byte back, or the next line would read "irst".
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "first");
    EXPECT_EQ(reader.readLine(), "second");
    EXPECT_EQ(reader.readLine(), "last\x1A");  // the mark ends a line only alone
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), std::nullopt);

    dir.write("13", "only\r\n\x1A");
    TextReader marked(dir.file("13"));
    EXPECT_EQ(marked.readLine(), "only");
    // The mark is still unread here; atEnd puts it back, and the readLine below takes it and gives
    // nothing.
    EXPECT_TRUE(marked.atEnd());
    EXPECT_EQ(marked.readLine(), std::nullopt);

    EXPECT_THROW(TextReader(dir.file("14"), "BOARD0\\14"), StationError);
}

TEST(TextFile, ReaderTellsACutLastLineAndGoesBack) {
    ScratchDirectory dir;
    dir.write("LOG.DAT", "one\r\ntwo\nJA1OL");
    TextReader reader(dir.file("LOG.DAT"));
    EXPECT_EQ(reader.readLine(), "one");
    EXPECT_TRUE(reader.lineEnded());
    std::uint64_t second = reader.position();
    // Three letters and CR LF: the next line starts at byte 5, although stdio has read further
    // ahead.
    EXPECT_EQ(second, 5u);
    EXPECT_EQ(reader.readLine(), "two");
    EXPECT_TRUE(reader.lineEnded());
    EXPECT_EQ(reader.readLine(), "JA1OL");
    EXPECT_FALSE(reader.lineEnded());
    // The reader has already met the end of the file; seeking clears that state, so reading goes
    // on.
    reader.seek(second);
    EXPECT_EQ(reader.readLine(), "two");

    dir.write("12", "last\r");  // only the LF is missing: the line is whole
    TextReader crOnly(dir.file("12"));
    EXPECT_EQ(crOnly.readLine(), "last");
    EXPECT_TRUE(crOnly.lineEnded());
}

TEST(TextFile, WriterCountsTheBytesOfTheFile) {
    ScratchDirectory dir;
    TextWriter writer(dir.file("1"), TextWriter::Mode::Create);
    writer.writeLine("abc");
    writer.write("de");
    // 3 letters and CR LF, then 2 bytes without a line end, all counted while they may still be in
    // the buffer.
    EXPECT_EQ(writer.size(), 7u);
    writer.close();
    EXPECT_EQ(dir.read("1"), "abc\r\nde");
    TextWriter more(dir.file("1"), TextWriter::Mode::Append);
    EXPECT_EQ(more.size(), 7u);
    more.writeLine("");
    more.close();
    // The 7 bytes from before and the 2 of an empty line.
    EXPECT_EQ(fileLength(dir.file("1")), 9u);
    EXPECT_EQ(fileLength(dir.file("none")), 0u);
    removeFile(dir.file("1"));
    removeFile(dir.file("1"));  // already gone: no error
    EXPECT_FALSE(fileExists(dir.file("1")));
}

TEST(TextFile, AFlushedLineIsInTheFileAtOnceAndAFailedOneIsAnError) {
    ScratchDirectory dir;
    TextWriter writer(dir.file("1"), TextWriter::Mode::Create, "BOARD0\\1");
    writer.writeLine("first");
    writer.flush();
    // The writer is still open, so the line can only be there because of flush().
    EXPECT_EQ(dir.read("1"), "first\r\n");
    // Declared after `writer`, so it is destroyed first and the writer closes its file with the
    // old limit back.
    FileSizeLimit limit(16);
    // 7 bytes are in the file and this line adds 31, which passes the limit of 16. The line fits
    // in the stdio buffer, so the error is expected from flush() and not here.
    writer.writeLine("a line too long for the limit");
    try {
        writer.flush();
        ADD_FAILURE() << "the flush should have failed";
    } catch (const StationError& error) {
        // The error carries the name given to the constructor, not the path on this machine.
        EXPECT_EQ(error.file(), "BOARD0\\1");
    }
}

}  // namespace
}  // namespace station
