#include "common/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <iterator>

#include "common/errors.h"
#include "common/scratch_directory.h"

namespace station {
namespace {

using Lines = std::vector<std::string>;

// Makes writes beyond `bytes` fail with EFBIG for as long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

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
    EXPECT_THROW(readTextLines(dir.file("DIR.TXT")), StationError);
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
        EXPECT_THROW(rewriteTextFile(dir.file("LOG.DAT"), Lines(10, "a new line"), "LOG.DAT"),
                     StationError);
    }
    EXPECT_EQ(dir.read("LOG.DAT"), "old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(TextFile, ReaderGivesOneLineAtATime) {
    ScratchDirectory dir;
    dir.write("12", "first\r\nsecond\nlast\x1A");
    TextReader reader(dir.file("12"));
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "first");
    EXPECT_EQ(reader.readLine(), "second");
    EXPECT_EQ(reader.readLine(), "last\x1A");  // the mark ends a line only alone
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), std::nullopt);

    dir.write("13", "only\r\n\x1A");
    TextReader marked(dir.file("13"));
    EXPECT_EQ(marked.readLine(), "only");
    EXPECT_TRUE(marked.atEnd());
    EXPECT_EQ(marked.readLine(), std::nullopt);

    EXPECT_THROW(TextReader(dir.file("14"), "BOARD0\\14"), StationError);
}

TEST(TextFile, WriterCountsTheBytesOfTheFile) {
    ScratchDirectory dir;
    TextWriter writer(dir.file("1"), TextWriter::Mode::Create);
    writer.writeLine("abc");
    writer.write("de");
    EXPECT_EQ(writer.size(), 7u);
    writer.close();
    EXPECT_EQ(dir.read("1"), "abc\r\nde");
    TextWriter more(dir.file("1"), TextWriter::Mode::Append);
    EXPECT_EQ(more.size(), 7u);
    more.writeLine("");
    more.close();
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
    EXPECT_EQ(dir.read("1"), "first\r\n");
    FileSizeLimit limit(16);
    writer.writeLine("a line too long for the limit");
    try {
        writer.flush();
        ADD_FAILURE() << "the flush should have failed";
    } catch (const StationError& error) {
        EXPECT_EQ(error.file(), "BOARD0\\1");
    }
}

}  // namespace
}  // namespace station
