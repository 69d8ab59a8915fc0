// What stat() says of a file, to tell whether a copy kept in memory is still
// the file's contents.
//
// The same stamp (device, inode, size, modification time) again means the
// same contents, unless the file changed within the clock's last second:
// file times are coarse, and a second change within the same tick keeps the
// stamp. So a file read while it is that young is read again next time.
// When kept copies are looked at: kept_files.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace station {

struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
    // Old enough at `now` (seconds since the epoch, by the clock the file
    // system stamps files with) for the stamp to tell every later change.
    bool settled(std::int64_t now) const;
};

// That clock, as the program's platform reads it.
using FileClock = std::function<std::int64_t()>;
// The system's own reading of it, for what runs without a platform (the
// tests of the data files).
std::int64_t systemFileClock();

FileStamp stampOf(const std::string& path);

}  // namespace station
