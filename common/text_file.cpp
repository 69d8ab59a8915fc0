/*
 * Reads, appends to and replaces CR LF text files, reporting failures as StationError through
 * fail(). Whole-file work goes through plain descriptors, while TextReader and TextWriter use
 * buffered stdio to handle one line at a time. FileRewrite gathers bytes in buffer_, passes them
 * to a temporary file in blocks and replaces the target only in finish(); its destructor clears
 * away what was not finished. The hook beforeFileChange() runs before a file is created, renamed
 * or deleted.
 */
#include "common/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "common/file_change_hook.h"
#include "common/file_stamp.h"

namespace station {
namespace {

constexpr char kEndOfFileMark = '\x1A';
// Rewrites write, and copy old contents, in blocks of this size.
constexpr std::size_t kBlockSize = 64 * 1024;

// An empty `name` selects the last path component. Code that builds temporary file names passes {}
// on purpose, to get the name on disk and not the one shown in errors.
std::string nameOf(const std::string& path, std::string_view name) {
    if (!name.empty()) return std::string(name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error number comes in as an argument because a close() made before the call may change
// errno; callers that close first save it.
[[noreturn]] void fail(const std::string& name, const char* what, int error) {
    throw StationError(name, std::string(what) + " (" + std::strerror(error) + ")");
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Reads the whole file, or nothing when it does not exist.
std::optional<std::string> readContents(const std::string& path, const std::string& name) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file is an ordinary result. A directory can be opened for reading, but
        // the first read then fails and is reported below.
        if (errno == ENOENT) return std::nullopt;
        fail(name, "cannot be opened", errno);
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            fail(name, "cannot be read", error);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

// One write() may take only part of the bytes, so the loop drops what was taken and goes on with
// the rest. An interrupted call is simply repeated.
void writeAll(int fd, std::string_view bytes, const std::string& name) {
    if (!bytes.empty()) beforeFileChange();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name, "cannot be written", errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// `flags` decides what happens to old contents: O_TRUNC empties the file at the open, O_APPEND
// keeps it. With O_TRUNC the old lines are gone before the new ones are written, so use
// rewriteTextFile where they must survive a failure.
void writeFile(const std::string& path, std::string_view bytes, int flags,
               const std::string& name) {
    beforeFileChange();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) fail(name, "cannot be opened for writing", errno);
    try {
        writeAll(fd, bytes, name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only at the close, so its result counts here. In the
    // handler above, the first error is the one worth reporting.
    if (::close(fd) != 0) fail(name, "cannot be written", errno);
}

// Whether `entry` is a temporary file of FileRewrite: `prefix` and the six
// letters or digits mkstemp puts in place of XXXXXX.
bool isTemporaryName(std::string_view entry, std::string_view prefix) {
    // For the prefix ".USER.DAT." (10 bytes) an entry must have 16 bytes: ".USER.DAT.a1B2c3"
    // passes this test, ".USER.DAT.BAK" does not.
    if (entry.size() != prefix.size() + 6 || entry.substr(0, prefix.size()) != prefix) return false;
    for (char c : entry.substr(prefix.size())) {
        bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // A file directly under the root needs its own case, since substr(0, 0) would give an empty
    // directory name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> splitTextLines(std::string_view contents) {
    std::vector<std::string> lines;
    while (!contents.empty()) {
        // The mark is dropped only when it is all that remains: "A\r\n" and a mark give one line,
        // while a mark right after "A" stays in that line.
        if (contents.size() == 1 && contents[0] == kEndOfFileMark) break;
        std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        // A CR at the very end is a line end cut short by a crash.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // The loop ends here for a last line without a line end. After a final line end, contents
        // is empty instead, so no extra empty line is added.
        if (end == std::string_view::npos) break;
        contents.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path,
                                                      std::string_view name) {
    auto contents = readContents(path, nameOf(path, name));
    if (!contents) return std::nullopt;
    return splitTextLines(*contents);
}

// The pointer refers to lines_ and its contents change when a later call reads the file again, so
// callers should not hold on to it across calls.
const std::vector<std::string>* KeptTextFile::lines(const std::string& path, const KeptFiles& kept,
                                                    std::string_view name) {
    const bool same = kept_ && path == path_;
    if (same && checkedStep_ == kept.step()) return &lines_;
    // The stamp is taken before the reading. If the file changes in between, the stored stamp is
    // the older one, and the next comparison sees a difference.
    const FileStamp stamp = stampOf(path);
    if (!same || !(stamp == stamp_)) {
        std::optional<std::vector<std::string>> read = readTextLines(path, name);
        if (!read) {
            kept_ = false;
            return nullptr;
        }
        lines_ = std::move(*read);
        path_ = path;
        stamp_ = stamp;
        // With kept_ false, `same` is false at the next call, so a file that is too young or too
        // large is read again even within the same step.
        kept_ = stamp.exists && kept.settled(stamp) && stamp.size <= largestKept_;
    }
    checkedStep_ = kept.step();
    return &lines_;
}

std::vector<std::string> requireTextLines(const std::string& path, std::string_view name) {
    auto lines = readTextLines(path, name);
    // readTextLines gives nothing only for ENOENT, so that number is passed directly and errno
    // need not still hold it.
    if (!lines) fail(nameOf(path, name), "cannot be opened", ENOENT);
    return std::move(*lines);
}

void writeTextLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view name) {
    writeFile(path, joinLines(lines), O_TRUNC, nameOf(path, name));
}

void appendTextLines(const std::string& path, const std::vector<std::string>& lines,
                     std::string_view name) {
    writeFile(path, joinLines(lines), O_APPEND, nameOf(path, name));
}

void rewriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                     std::string_view name) {
    // If writing throws, the destructor of `rewrite` removes the temporary file and the old file
    // stays as it was.
    FileRewrite rewrite(path, name);
    rewrite.write(joinLines(lines));
    rewrite.finish();
}

// Any kind of entry counts, a directory too, and any failure of stat() reads as "not there".
bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

void removeFile(const std::string& path, std::string_view name) {
    beforeFileChange();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail(nameOf(path, name), "cannot be deleted", errno);
    }
}

std::uint64_t fileLength(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// --- FileRewrite -------------------------------------------------------------

FileRewrite::FileRewrite(const std::string& path, std::string_view name)
    : path_(path), name_(nameOf(path, name)) {
    // Opening the old file for writing asks the kernel the real question
    // (the effective user, access lists, a read-only mount), changes nothing
    // in it, and its fstat gives the mode and owner to carry over.
    int old = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // O_NONBLOCK above keeps the open from waiting on a pipe that has no reader.
    if (old >= 0) {
        struct stat info;
        int error = ::fstat(old, &info) == 0 ? 0 : errno;
        ::close(old);
        if (error != 0) fail(name_, "cannot be opened for writing", error);
        // The rename in finish() would put a plain file in the place of a device or pipe, so those
        // are refused before anything is created.
        if (!S_ISREG(info.st_mode)) throw StationError(name_, "is not a plain file");
        keepsOldFile_ = true;
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        oldMode_ = info.st_mode & 07777;
        oldOwner_ = info.st_uid;
        oldGroup_ = info.st_gid;
    } else if (errno != ENOENT) {
        fail(name_, "cannot be opened for writing", errno);
    }
    // The temporary file must be in the target's directory because rename() cannot cross file
    // systems. removeLeftoverRewrites looks for this same pattern, so change both together.
    temporary_ = directoryOf(path) + "/." + nameOf(path, {}) + ".XXXXXX";
    beforeFileChange();
    // mkstemp puts the real name into temporary_ in place of the X's; the destructor and finish()
    // rely on it.
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) fail(name_, "cannot be rewritten: no temporary file", errno);
}

// After a successful finish() both tests are false and nothing is left to do. If finish() fails
// before or at the rename, temporary_ is still set and the file is deleted here.
FileRewrite::~FileRewrite() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileRewrite::write(std::string_view bytes) {
    buffer_ += bytes;
    // Short lines collect in memory: at 65535 bytes nothing is written yet, and one more byte
    // sends the whole buffer out.
    if (buffer_.size() >= kBlockSize) flush();
}

void FileRewrite::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

void FileRewrite::copyLinesOf(const std::string& path, std::string_view name) {
    const std::string sourceName = nameOf(path, name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        fail(sourceName, "cannot be opened", errno);
    }
    // One normaliser serves all blocks of this source, so a CR LF divided between two blocks is
    // still seen as one line end.
    LineEndNormaliser normaliser;
    std::string block(kBlockSize, '\0');
    for (;;) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            fail(sourceName, "cannot be read", error);
        }
        if (n == 0) break;
        // The output goes into buffer_ behind anything written earlier, which keeps the order, and
        // the flush after each block keeps the buffer small.
        normaliser.add(std::string_view(block.data(), static_cast<std::size_t>(n)), buffer_);
        try {
            flush();
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    ::close(fd);
    normaliser.finish(buffer_);
}

void FileRewrite::flush() {
    writeAll(fd_, buffer_, name_);
    buffer_.clear();
}

// The order matters: contents, owner and mode are settled on the temporary file and synced before
// the rename makes it visible under the real name.
void FileRewrite::finish() {
    flush();
    // Without an old file the owner stays the creating user, and the mode set below is the default
    // 0644 instead of the private mode mkstemp gives.
    if (keepsOldFile_) {
        // Root keeps the owner; anyone else keeps at least a group they are
        // in, and otherwise the new file is theirs.
        if (::fchown(fd_, oldOwner_, oldGroup_) != 0 && errno == EPERM) {
            ::fchown(fd_, static_cast<uid_t>(-1), oldGroup_);
        }
    }
    // The owner is set first: a change of owner clears set-id bits.
    if (::fchmod(fd_, oldMode_) != 0) fail(name_, "cannot be written", errno);
    if (::fsync(fd_) != 0) fail(name_, "cannot be written", errno);
    // fd_ is given up before the close, so that a failing close does not lead the destructor to
    // close the same descriptor again.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail(name_, "cannot be written", errno);
    beforeFileChange();
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(name_, "cannot be replaced", errno);
    // The temporary name no longer exists after the rename; clearing it tells the destructor that
    // there is nothing to delete.
    temporary_.clear();
    // Make the rename itself last across a power loss.
    int directory = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are not reported, since the new file is already in place and the rewrite can
    // no longer be undone.
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

// A leftover looks the same as the temporary file of a rewrite still going on, so call this only
// while no rewrite of these files is running.
void removeLeftoverRewrites(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::string directory = directoryOf(path);
        const std::string prefix = "." + nameOf(path, {}) + ".";
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view entryName = entry->d_name;
            if (!isTemporaryName(entryName, prefix)) continue;
            struct stat info;
            // The entry itself is examined, not what a link points to, so a symbolic link or
            // directory with a matching name is left alone.
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode)) {
                beforeFileChange();
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
            }
        }
        ::closedir(dir);
    }
}

// --- LineEndNormaliser -------------------------------------------------------

void LineEndNormaliser::add(std::string_view bytes, std::string& out) {
    // The flags carry over between calls. "A\r" followed by "\nB" first gives "A\r" and sets
    // afterCr_; the next piece then adds only "\n", and "B" stays open until finish().
    while (!bytes.empty()) {
        if (heldEndOfFile_) {
            // More follows the mark, so it is part of a line after all.
            out += kEndOfFileMark;
            heldEndOfFile_ = false;
        } else if (atLineStart_ && bytes.front() == kEndOfFileMark) {
            // A mark at a line's start may be the last byte of the file or the start of a line,
            // and only the next byte tells, so it is held back.
            heldEndOfFile_ = true;
            atLineStart_ = false;
            bytes.remove_prefix(1);
            continue;
        }
        std::size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        // Empty text must leave afterCr_ alone, because the CR may have been the last byte of the
        // piece before.
        if (!text.empty()) {
            out += text;
            atLineStart_ = false;
            afterCr_ = text.back() == '\r';
        }
        if (end == std::string_view::npos) break;
        out += afterCr_ ? "\n" : "\r\n";
        atLineStart_ = true;
        afterCr_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void LineEndNormaliser::finish(std::string& out) {
    // An open line "A" gets "\r\n" and "A\r" gets "\n"; empty input or a mark still held adds
    // nothing. The reset makes the object ready for another file.
    if (!atLineStart_ && !heldEndOfFile_) out += afterCr_ ? "\n" : "\r\n";
    *this = LineEndNormaliser{};
}

// --- TextReader --------------------------------------------------------------

TextReader::TextReader(const std::string& path, std::string_view name)
    : file_(std::fopen(path.c_str(), "rbe")), name_(nameOf(path, name)) {
    if (!file_) fail(name_, "cannot be opened", errno);
}

TextReader::~TextReader() {
    close();
}

// The source is left without a file, and readLine() then gives nothing, as at the end of a file.
TextReader::TextReader(TextReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      lineEnded_(other.lineEnded_) {}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
    // Without this test a self-assignment would close the very file it is meant to keep.
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        lineEnded_ = other.lineEnded_;
    }
    return *this;
}

std::optional<std::string> TextReader::readLine() {
    if (!file_) return std::nullopt;
    std::string line;
    int c;
    // One thread reads the file: no locking per byte.
    while ((c = getc_unlocked(file_)) != EOF && c != '\n') line += static_cast<char>(c);
    // getc_unlocked returns EOF for an error as well as for the end, so the error is ruled out
    // before the end is considered.
    if (std::ferror(file_)) fail(name_, "cannot be read", errno);
    // When nothing is returned, lineEnded_ keeps its value, so it still describes the last line
    // given.
    if (c == EOF && (line.empty() || line == std::string(1, kEndOfFileMark))) return std::nullopt;
    lineEnded_ = c == '\n';
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
        lineEnded_ = true;
    }
    return line;
}

std::uint64_t TextReader::position() {
    if (!file_) return 0;
    // ftello counts from what has been handed out, not from what stdio has read ahead, so the
    // result is the start of the next line.
    off_t at = ::ftello(file_);
    if (at < 0) fail(name_, "cannot be read", errno);
    return static_cast<std::uint64_t>(at);
}

void TextReader::seek(std::uint64_t position) {
    if (!file_) return;
    // A successful fseeko also clears the end-of-file state, so reading can go on after the end
    // was once reached.
    if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
        fail(name_, "cannot be read", errno);
    }
}

// Looks ahead and puts the bytes back, so the next readLine() is unaffected. Call it between
// lines: a mark counts as the end only when nothing follows it, the same rule as in readLine().
bool TextReader::atEnd() {
    if (!file_) return true;
    int c = std::fgetc(file_);
    if (c == EOF) return true;
    if (c == kEndOfFileMark) {
        int next = std::fgetc(file_);
        std::ungetc(next, file_);
        if (next == EOF) {
            std::ungetc(c, file_);
            return true;
        }
    }
    std::ungetc(c, file_);
    return false;
}

void TextReader::close() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

// --- TextWriter --------------------------------------------------------------

TextWriter::TextWriter(const std::string& path, Mode mode, std::string_view name)
    : name_(nameOf(path, name)) {
    beforeFileChange();
    file_ = std::fopen(path.c_str(), mode == Mode::Create ? "wbe" : "abe");
    if (!file_) fail(name_, "cannot be opened for writing", errno);
    // Append starts from the length already there, so size() covers the whole file; Create starts
    // from 0.
    if (mode == Mode::Append) size_ = fileLength(path);
}

std::optional<TextWriter> TextWriter::createNew(const std::string& path, std::string_view name) {
    TextWriter writer;
    writer.name_ = nameOf(path, name);
    beforeFileChange();
    // O_EXCL makes the test and the creation one step, so of two programs asking for the same name
    // only one gets a writer.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        fail(writer.name_, "cannot be created", errno);
    }
    // On success the stream owns the descriptor and closes it; only when fdopen fails must fd be
    // closed here.
    writer.file_ = ::fdopen(fd, "wb");
    if (!writer.file_) {
        const int error = errno;
        ::close(fd);
        fail(writer.name_, "cannot be created", error);
    }
    return writer;
}

TextWriter::~TextWriter() {
    // A destructor cannot report a failure; close() is the place to see it.
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

TextWriter::TextWriter(TextWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      size_(other.size_) {}

// The file held before is closed without a report of failure, so call close() first where its last
// bytes matter.
TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
    if (this != &other) {
        if (file_) std::fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        size_ = other.size_;
    }
    return *this;
}

void TextWriter::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

void TextWriter::write(std::string_view bytes) {
    if (!file_) throw StationError(name_, "is not open for writing");
    // fwrite may only fill the stream's buffer, so a full disk can show up as late as flush() or
    // close(). size_ counts the buffered bytes too.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail(name_, "cannot be written", errno);
    }
    size_ += bytes.size();
}

void TextWriter::flush() {
    if (!file_) throw StationError(name_, "is not open for writing");
    beforeFileChange();
    // This does not force the data to disk as FileRewrite::finish() does with fsync.
    if (std::fflush(file_) != 0) fail(name_, "cannot be written", errno);
}

void TextWriter::close() {
    if (!file_) return;
    beforeFileChange();
    // The stream is gone after fclose even when that fails, so file_ is emptied first; the
    // destructor and a second close() then do nothing.
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) fail(name_, "cannot be written", errno);
}

}  // namespace station
