#include "platform/station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

constexpr const char* kLockFile = ".station.lock";
constexpr const char* kConfigFile = "CONFIG34.DAT";

// The pid written in the lock file, 0 when it holds none (yet).
long recordedPid(int fd) {
    char text[24] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pid = pid * 10 + (text[i] - '0');
    return pid;
}

void recordPid(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) > 0) return;
}

// The descriptor this process holds the lock through since the exec that
// started it: the one open on the same file as `fd`. -1 when none is.
int inheritedDescriptor(int fd) {
    struct stat lockFile {};
    if (::fstat(fd, &lockFile) != 0) return -1;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int other = std::stoi(name);
        struct stat found {};
        if (other != fd && ::fstat(other, &found) == 0 && found.st_dev == lockFile.st_dev &&
            found.st_ino == lockFile.st_ino)
            return other;
    }
    return -1;
}

std::string absolute(const std::string& directory) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(directory, error).lexically_normal();
    if (path.has_parent_path() && !path.has_filename()) path = path.parent_path();
    return error ? directory : path.string();
}

}  // namespace

StationLock::~StationLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string StationLock::take(const std::string& directory) {
    if (fd_ >= 0) return "";
    // A directory without a configuration is no station: nothing is made in
    // it (the program's own error says what is missing).
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::path(directory) / kConfigFile, missing))
        return "";
    const std::string path = (std::filesystem::path(directory) / kLockFile).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A directory the program may not write to cannot be a station of
        // its; the program's own error names that.
        if (errno == EACCES || errno == EROFS) return "";
        return "the station directory " + absolute(directory) + " cannot be locked (" + path +
               ": " + std::strerror(errno) + ")";
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        recordPid(fd);
        fd_ = fd;
        return "";
    }
    const int why = errno;
    const long holder = recordedPid(fd);
    // Held under this process's own pid: taken before the exec that started
    // this program, and still held through the descriptor that exec kept.
    // That one is this program's now, closed again at any other exec.
    const int inherited = why == EWOULDBLOCK && holder == ::getpid() ? inheritedDescriptor(fd) : -1;
    ::close(fd);
    if (inherited >= 0) {
        fd_ = inherited;
        keepAcrossExec(false);
        return "";
    }
    if (why != EWOULDBLOCK)
        return "the station directory " + absolute(directory) + " cannot be locked (" +
               std::strerror(why) + ")";
    return "the station in " + absolute(directory) + " is already running (pid " +
           (holder > 0 ? std::to_string(holder) : std::string("unknown")) + ")";
}

void StationLock::keepAcrossExec(bool keep) {
    if (fd_ < 0) return;
    int flags = ::fcntl(fd_, F_GETFD);
    if (flags < 0) return;
    ::fcntl(fd_, F_SETFD, keep ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC));
}

}  // namespace platform
