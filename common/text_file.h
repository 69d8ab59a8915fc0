// Text files as the station keeps them: Shift-JIS lines ending in CR LF.
//
// Reading accepts CR LF and bare LF line ends and strips them; a last line
// without a line end is kept, and a lone end-of-file mark (Ctrl-Z) that DOS
// editors leave after the last line is not a line. Writing always ends every
// line with CR LF.
//
// Paths here are paths on this machine (see DosPaths for the DOS names the
// station uses). `name` is the station's name for the file, shown in the
// StationError raised when it cannot be opened or written; it defaults to
// the last component of the path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_stamp.h"
#include "common/kept_files.h"

namespace station {

// The lines of a file, or nothing when the file does not exist. Any other
// failure to read it (a directory, no permission) is a StationError.
std::optional<std::vector<std::string>> readTextLines(const std::string& path,
                                                      std::string_view name = {});
// The lines of a file read again and again (the configuration's messages,
// the menus and help texts), kept in memory: its stamp is looked at once per
// step of the program (see FileStamp) and the file is read again when that
// changed, or when it was too young (or larger than `largestKept`) to be
// kept at all.
class KeptTextFile {
  public:
    explicit KeptTextFile(unsigned long long largestKept = ~0ULL) : largestKept_(largestKept) {}
    // readTextLines of the file at `path`: nothing when it does not exist.
    // Looked at again at most once per step of `kept`.
    const std::vector<std::string>* lines(const std::string& path, const KeptFiles& kept,
                                          std::string_view name = {});

  private:
    unsigned long long largestKept_;
    bool kept_ = false;
    std::string path_;
    FileStamp stamp_;
    std::uint64_t checkedStep_ = 0;
    std::vector<std::string> lines_;
};
// The lines of a file that must exist: a missing file is a StationError too.
std::vector<std::string> requireTextLines(const std::string& path, std::string_view name = {});

// Splits file contents into lines by the reading rule above.
std::vector<std::string> splitTextLines(std::string_view contents);

// Creates (or truncates) the file and writes the lines.
void writeTextLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view name = {});
// Adds lines at the end of the file, creating it when missing.
void appendTextLines(const std::string& path, const std::vector<std::string>& lines,
                     std::string_view name = {});
// Replaces the file whole with `lines` (see FileRewrite).
void rewriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                     std::string_view name = {});

// A file replaced whole. The new contents go to a temporary file in the same
// directory (named "." + the file's name + "." + six letters or digits),
// which finish() flushes to disk, gives the old file's mode and owner and
// renames over the old file, so a crash leaves either the old or the new
// file, never part of one. A rewrite that is not finished leaves the old
// file as it was and removes its temporary file.
//
// A file the station may not write is not replaced: a rename would get round
// its permissions, so the constructor opens the old file for writing first,
// and a refusal is the StationError naming the file.
class FileRewrite {
  public:
    FileRewrite(const std::string& path, std::string_view name = {});
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    void write(std::string_view bytes);
    // The line followed by CR LF.
    void writeLine(std::string_view line);
    // Adds the lines of the file at `path` as readTextLines gives them, each
    // ended with CR LF. The file is copied in blocks, so memory use does not
    // grow with its size. A missing file adds nothing.
    void copyLinesOf(const std::string& path, std::string_view name = {});
    // Puts the new file in place; a failure is a StationError and leaves the
    // old file.
    void finish();

  private:
    void flush();

    std::string path_;
    std::string name_;
    std::string temporary_;
    int fd_ = -1;
    bool keepsOldFile_ = false;  // the old file exists: its mode and owner carry over
    unsigned oldMode_ = 0644;
    unsigned oldOwner_ = 0;
    unsigned oldGroup_ = 0;
    std::string buffer_;
};

// Removes what rewrites of the files at `paths` left behind when the program
// was stopped part-way: temporary files named as FileRewrite names them, in
// each file's directory. Nothing else is touched.
void removeLeftoverRewrites(const std::vector<std::string>& paths);

// File contents in pieces turned into the form writeTextLines gives the same
// lines: every line ended with CR LF, a last line without its end ended, a
// lone end-of-file mark after the last line dropped. Holds one byte at most.
class LineEndNormaliser {
  public:
    // Appends the normalised form of `bytes` (the next piece) to `out`.
    void add(std::string_view bytes, std::string& out);
    // After the last piece: ends the last line.
    void finish(std::string& out);

  private:
    bool atLineStart_ = true;
    bool afterCr_ = false;        // the last byte given out was a CR
    bool heldEndOfFile_ = false;  // a mark at a line's start, not given out yet
};

bool fileExists(const std::string& path);
// Deletes the file; a file that is not there is no error.
void removeFile(const std::string& path, std::string_view name = {});
// The length of the file in bytes; 0 when it does not exist.
std::uint64_t fileLength(const std::string& path);

// A file read one line at a time, for texts sent line by line with other work
// in between (message bodies, the log).
class TextReader {
  public:
    // Throws StationError when the file cannot be opened.
    TextReader(const std::string& path, std::string_view name = {});
    ~TextReader();
    TextReader(TextReader&& other) noexcept;
    TextReader& operator=(TextReader&& other) noexcept;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The next line without its line end, or nothing at the end of the file.
    std::optional<std::string> readLine();
    // Whether the line readLine gave last had its line end (a last line cut
    // short by a crash has none; a CR alone at the end of the file counts).
    bool lineEnded() const { return lineEnded_; }
    bool atEnd();
    // Where the next line starts, in bytes from the start of the file, and
    // going back (or on) to such a place.
    std::uint64_t position();
    void seek(std::uint64_t position);
    void close();

  private:
    std::FILE* file_ = nullptr;
    std::string name_;
    bool lineEnded_ = true;
};

// A file written one line at a time (a message body as it is entered).
class TextWriter {
  public:
    enum class Mode { Create, Append };
    // A writer of no file (every write is a StationError).
    TextWriter() = default;
    // Throws StationError when the file cannot be created or opened.
    TextWriter(const std::string& path, Mode mode, std::string_view name = {});
    // A file made afresh, only when no file of that name is there (the
    // exclusive create): nothing when one is, so a file of another's is never
    // truncated. Any other failure is a StationError.
    static std::optional<TextWriter> createNew(const std::string& path, std::string_view name = {});
    ~TextWriter();
    TextWriter(TextWriter&& other) noexcept;
    TextWriter& operator=(TextWriter&& other) noexcept;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // The line followed by CR LF.
    void writeLine(std::string_view line);
    // Bytes as they are.
    void write(std::string_view bytes);
    // Hands everything written so far to the system, so that a crash of the
    // program loses none of it; a failure to write is a StationError.
    void flush();
    // The file's length so far, including everything written.
    std::uint64_t size() const { return size_; }
    // Flushes and closes; a failure to write is a StationError.
    void close();

  private:
    std::FILE* file_ = nullptr;
    std::string name_;
    std::uint64_t size_ = 0;
};

}  // namespace station
