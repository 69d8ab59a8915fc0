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

namespace station {

// The lines of a file, or nothing when the file does not exist. Any other
// failure to read it (a directory, no permission) is a StationError.
std::optional<std::vector<std::string>> readTextLines(const std::string& path,
                                                      std::string_view name = {});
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
// Replaces the file whole: the lines go to a temporary file in the same
// directory, which is flushed to disk and renamed over the old file, so a
// crash leaves either the old or the new file, never part of one.
void rewriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                     std::string_view name = {});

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
    bool atEnd();
    void close();

  private:
    std::FILE* file_ = nullptr;
    std::string name_;
};

// A file written one line at a time (a message body as it is entered).
class TextWriter {
  public:
    enum class Mode { Create, Append };
    // Throws StationError when the file cannot be created or opened.
    TextWriter(const std::string& path, Mode mode, std::string_view name = {});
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
