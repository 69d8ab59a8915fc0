#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"

namespace station {
namespace {

constexpr char kEndOfFileMark = '\x1A';

std::string nameOf(const std::string& path, std::string_view name) {
    if (!name.empty()) return std::string(name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name, "cannot be written", errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void writeFile(const std::string& path, std::string_view bytes, int flags,
               const std::string& name) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) fail(name, "cannot be opened for writing", errno);
    try {
        writeAll(fd, bytes, name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail(name, "cannot be written", errno);
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> splitTextLines(std::string_view contents) {
    std::vector<std::string> lines;
    while (!contents.empty()) {
        if (contents.size() == 1 && contents[0] == kEndOfFileMark) break;
        std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        // A CR at the very end is a line end cut short by a crash.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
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

std::vector<std::string> requireTextLines(const std::string& path, std::string_view name) {
    auto lines = readTextLines(path, name);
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
    const std::string stationName = nameOf(path, name);
    const std::string directory = directoryOf(path);
    std::string temporary = directory + "/." + nameOf(path, {}) + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(stationName, "cannot be rewritten: no temporary file", errno);
    try {
        writeAll(fd, joinLines(lines), stationName);
        if (::fsync(fd) != 0) fail(stationName, "cannot be written", errno);
        if (::fchmod(fd, 0644) != 0) fail(stationName, "cannot be written", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(stationName, "cannot be replaced", error);
    }
    // Make the rename itself last across a power loss.
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

void removeFile(const std::string& path, std::string_view name) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail(nameOf(path, name), "cannot be deleted", errno);
    }
}

std::uint64_t fileLength(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// --- TextReader --------------------------------------------------------------

TextReader::TextReader(const std::string& path, std::string_view name)
    : file_(std::fopen(path.c_str(), "rbe")), name_(nameOf(path, name)) {
    if (!file_) fail(name_, "cannot be opened", errno);
}

TextReader::~TextReader() {
    close();
}

TextReader::TextReader(TextReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)) {}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
    }
    return *this;
}

std::optional<std::string> TextReader::readLine() {
    if (!file_) return std::nullopt;
    std::string line;
    int c;
    while ((c = std::fgetc(file_)) != EOF && c != '\n') line += static_cast<char>(c);
    if (std::ferror(file_)) fail(name_, "cannot be read", errno);
    if (c == EOF && (line.empty() || line == std::string(1, kEndOfFileMark))) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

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
    : file_(std::fopen(path.c_str(), mode == Mode::Create ? "wbe" : "abe")),
      name_(nameOf(path, name)) {
    if (!file_) fail(name_, "cannot be opened for writing", errno);
    if (mode == Mode::Append) size_ = fileLength(path);
}

TextWriter::~TextWriter() {
    // A destructor cannot report a failure; close() is the place to see it.
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

TextWriter::TextWriter(TextWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      size_(other.size_) {}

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
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail(name_, "cannot be written", errno);
    }
    size_ += bytes.size();
}

void TextWriter::flush() {
    if (!file_) throw StationError(name_, "is not open for writing");
    if (std::fflush(file_) != 0) fail(name_, "cannot be written", errno);
}

void TextWriter::close() {
    if (!file_) return;
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) fail(name_, "cannot be written", errno);
}

}  // namespace station
