#include "common/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/text.h"

namespace station {
namespace {

[[noreturn]] void fail(const std::string& name, const std::string& what, int error) {
    throw StationError(name, what + " (" + std::strerror(error) + ")");
}

off_t offsetOf(int number) {
    return static_cast<off_t>(number - 1) * kRecordSize;
}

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

void putField(RecordBytes& record, std::size_t offset, std::size_t width, std::string_view text,
              Justify justify) {
    std::string field = justify == Justify::Left ? leftField(text, width) : rightField(text, width);
    std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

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

RecordFile::RecordFile(const std::string& path, std::string name)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)), name_(std::move(name)) {
    if (fd_ < 0) fail(name_, "cannot be opened", errno);
}

RecordFile::~RecordFile() {
    close();
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

RecordBytes RecordFile::read(int number) const {
    checkNumber(name_, number);
    if (fd_ < 0) throw StationError(name_, "is not open");
    RecordBytes record = zeroRecord();
    std::size_t done = 0;
    while (done < kRecordSize) {
        ssize_t n = ::pread(fd_, record.data() + done, kRecordSize - done,
                            offsetOf(number) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name_, "record " + std::to_string(number) + " cannot be read", errno);
        if (n == 0) break;  // the end of the file: the rest stays zero
        done += static_cast<std::size_t>(n);
    }
    return record;
}

// readBlock reads an array of records as one run of bytes.
static_assert(sizeof(RecordBytes) == kRecordSize);

void RecordFile::readBlock(int first, RecordBytes* out, std::size_t count) const {
    checkNumber(name_, first);
    if (fd_ < 0) throw StationError(name_, "is not open");
    char* bytes = reinterpret_cast<char*>(out);
    const std::size_t wanted = count * kRecordSize;
    std::size_t done = 0;
    while (done < wanted) {
        ssize_t n =
            ::pread(fd_, bytes + done, wanted - done, offsetOf(first) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name_, "record " + std::to_string(first) + " cannot be read", errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::fill(bytes + done, bytes + wanted, '\0');
}

void RecordFile::write(int number, const RecordBytes& record) {
    checkNumber(name_, number);
    if (fd_ < 0) throw StationError(name_, "is not open");
    std::size_t done = 0;
    while (done < kRecordSize) {
        ssize_t n = ::pwrite(fd_, record.data() + done, kRecordSize - done,
                             offsetOf(number) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(name_, "record " + std::to_string(number) + " cannot be written",
                 n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
}

int RecordFile::recordCount() const {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
    auto size = static_cast<std::size_t>(info.st_size);
    return static_cast<int>((size + kRecordSize - 1) / kRecordSize);
}

void RecordFile::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace station
