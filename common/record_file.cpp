/*
 * Reads and writes 128-byte records at fixed positions in an open file, and converts the text and
 * number fields inside them. A read is answered from a window of up to 512 records held in memory,
 * and fillWindow reloads it when the wanted record lies outside it or the program-wide write
 * counter has moved on. Writes and truncations go straight to the file and advance that counter. A
 * failing open, read, write or truncation becomes a StationError carrying the file's station name,
 * and so does a use after close, except that recordCount then gives 0.
 */
#include "common/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/errors.h"
#include "common/file_change_hook.h"
#include "common/text.h"

namespace station {
namespace {

// The error code comes in as an argument, so write can supply one when the system call set none.
[[noreturn]] void fail(const std::string& name, const std::string& what, int error) {
    throw StationError(name, what + " (" + std::strerror(error) + ")");
}

// Also the length of a file holding number - 1 records, which is how truncate uses it.
off_t offsetOf(int number) {
    return static_cast<off_t>(number - 1) * kRecordSize;
}

// Records fetched by one read: 64 KB.
constexpr int kWindowRecords = 512;

// Counts every record written in this program, so a window filled before
// another open file wrote is known to be stale. (The station's programs run
// one at a time, so nothing outside writes while a file is open.)
std::uint64_t writeGeneration = 0;

void checkNumber(const std::string& name, int number) {
    if (number < 1) {
        throw StationError(name, "record number " + std::to_string(number) + " does not exist");
    }
}

}  // namespace

RecordBytes zeroRecord() {
    RecordBytes record;
    record.fill('\0');
    return record;
}

RecordBytes blankRecord() {
    RecordBytes record;
    record.fill(' ');
    return record;
}

RecordBytes recordFrom(std::string_view bytes) {
    RecordBytes record = zeroRecord();
    std::copy_n(bytes.begin(), std::min(bytes.size(), kRecordSize), record.begin());
    return record;
}

std::string fieldText(const RecordBytes& record, std::size_t offset, std::size_t width) {
    return std::string(record.data() + offset, width);
}

// No bounds are checked here: offset + width must stay within the 128 bytes of the record.
void putField(RecordBytes& record, std::size_t offset, std::size_t width, std::string_view text,
              Justify justify) {
    std::string field = justify == Justify::Left ? leftField(text, width) : rightField(text, width);
    std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// In four bytes, 12345 fits neither with its blank nor without it and becomes "9999"; -12345
// becomes "-999", the sign taking one of the bytes.
std::string decimalField(long value, std::size_t width) {
    std::string text = numberText(value);
    if (text.size() <= width) return text;
    text = plainNumber(value);
    if (text.size() <= width) return text;
    if (value < 0) return "-" + std::string(width - 1, '9');
    return std::string(width, '9');
}

long fieldNumber(const RecordBytes& record, std::size_t offset, std::size_t width) {
    return readDecimal(std::string_view(record.data() + offset, width));
}

RecordFile::RecordFile(const std::string& path, std::string name) : name_(std::move(name)) {
    // Comes before the open because O_CREAT may itself change the disk by making the file.
    beforeFileChange();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fail(name_, "cannot be opened", errno);
}

RecordFile::~RecordFile() {
    close();
}

// The source is left with descriptor -1, so its destructor closes nothing and the file has one
// owner.
RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      window_(std::move(other.window_)),
      windowStart_(other.windowStart_),
      lastRead_(other.lastRead_),
      windowGeneration_(other.windowGeneration_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    // Without this test, assigning a file to itself would close its own descriptor.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        window_ = std::move(other.window_);
        windowStart_ = other.windowStart_;
        lastRead_ = other.lastRead_;
        windowGeneration_ = other.windowGeneration_;
    }
    return *this;
}

RecordBytes RecordFile::read(int number) const {
    checkNumber(name_, number);
    if (fd_ < 0) throw StationError(name_, "is not open");
    // One past the last record held. A new object has an empty window, so this is 0 and the first
    // read always fills.
    const int windowEnd = windowStart_ + static_cast<int>(window_.size() / kRecordSize);
    if (number < windowStart_ || number >= windowEnd || windowGeneration_ != writeGeneration)
        fillWindow(number);
    // Set only after fillWindow, which compares the new number with the previous one to find the
    // direction.
    lastRead_ = number;
    const std::size_t at = static_cast<std::size_t>(number - windowStart_) * kRecordSize;
    if (at >= window_.size()) return zeroRecord();  // beyond the end of the file
    return recordFrom(std::string_view(window_).substr(at, kRecordSize));
}

void RecordFile::fillWindow(int number) const {
    // A reader moving down gets the records below `number`, any other the
    // records from it on.
    const bool descending = lastRead_ != 0 && number < lastRead_;
    // Going down from 1001 to 1000 loads records 489 to 1000; going down to 300 starts at record
    // 1, as no lower one exists.
    windowStart_ = descending ? std::max(1, number - kWindowRecords + 1) : number;
    windowGeneration_ = writeGeneration;
    window_.assign(static_cast<std::size_t>(kWindowRecords) * kRecordSize, '\0');
    std::size_t done = 0;
    while (done < window_.size()) {
        ssize_t n = ::pread(fd_, window_.data() + done, window_.size() - done,
                            offsetOf(windowStart_) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The buffer is only partly filled and already carries the current generation, so it
            // is emptied to keep a later read from taking its zeros for records.
            window_.clear();
            fail(name_, "record " + std::to_string(number) + " cannot be read", errno);
        }
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
        // A regular file gives all it has: a short read is its end.
        if (done < window_.size()) break;
    }
    // Whole records only; the part of a short last record is zero-padded.
    window_.resize((done + kRecordSize - 1) / kRecordSize * kRecordSize);
}

void RecordFile::write(int number, const RecordBytes& record) {
    checkNumber(name_, number);
    if (fd_ < 0) throw StationError(name_, "is not open");
    std::size_t done = 0;
    beforeFileChange();
    while (done < kRecordSize) {
        ssize_t n = ::pwrite(fd_, record.data() + done, kRecordSize - done,
                             offsetOf(number) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            fail(name_, "record " + std::to_string(number) + " cannot be written",
                 n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    // This window keeps what the file now holds; the windows of other open
    // files may hold the old record, and refill at their next read.
    const std::size_t at = static_cast<std::size_t>(number - windowStart_) * kRecordSize;
    if (number >= windowStart_ && at <= window_.size()) {
        // A record directly after the window's last one extends it; one further on is left out,
        // since the gap between would be unknown.
        if (at == window_.size()) window_.resize(at + kRecordSize);
        std::copy(record.begin(), record.end(), window_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    windowGeneration_ = ++writeGeneration;
}

// Rounds up, so 130 bytes count as 2 records. A closed file, or one whose size cannot be had,
// gives 0 and no error.
int RecordFile::recordCount() const {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
    auto size = static_cast<std::size_t>(info.st_size);
    return static_cast<int>((size + kRecordSize - 1) / kRecordSize);
}

void RecordFile::truncate(int records) {
    if (fd_ < 0) throw StationError(name_, "is not open");
    beforeFileChange();
    // Keeping 2 records cuts at the offset of record 3, byte 256; a negative count is taken as 0
    // and empties the file.
    if (::ftruncate(fd_, offsetOf(std::max(records, 0) + 1)) != 0)
        fail(name_, "cannot be cut back to " + std::to_string(records) + " records", errno);
    window_.clear();
    windowGeneration_ = ++writeGeneration;
}

// May be called again, as the destructor does after an explicit close: the descriptor is already
// -1 by then. The window's memory is given up too.
void RecordFile::close() {
    window_.clear();
    window_.shrink_to_fit();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace station
