// What stat() says of a file, to tell whether a copy kept in memory is still
// the file's contents.
//
// The same stamp (device, inode, size, modification time) again means the
// same contents, unless the file changed within the clock's last second:
// file times are coarse, and a second change within the same tick keeps the
// stamp. So a file read while it is that young is read again next time.
// When kept copies are looked at: kept_files.h.
#pragma once

#include <string>

namespace station {

struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
    // Old enough for the stamp to tell every later change.
    bool settled() const;
};

FileStamp stampOf(const std::string& path);

}  // namespace station
