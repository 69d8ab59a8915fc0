/*
 * Takes a file's stamp with stat() and judges, in whole seconds, whether that stamp can still miss
 * a later change.
 */
#include "common/file_stamp.h"

#include <sys/stat.h>

#include <ctime>

namespace station {

bool FileStamp::settled(std::int64_t now) const {
    // Changed at second 100, a file is still young at 101 and settled at 102.
    return !exists || now > seconds + 1;
}

std::int64_t systemFileClock() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

FileStamp stampOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true,
            static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino),
            static_cast<unsigned long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec),
            static_cast<long long>(info.st_mtim.tv_nsec)};
}

}  // namespace station
