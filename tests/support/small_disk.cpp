#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {
namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::string directory, std::size_t bytes) : directory_(std::move(directory)) {
    if (::geteuid() != 0) {
        why_ = "only root can mount the small disk";
        return;
    }
    // The directory's files aside, the disk over it, the files back.
    std::error_code error;
    const fs::path aside = directory_ + ".aside";
    fs::copy(directory_, aside, fs::copy_options::recursive, error);
    if (error) {
        why_ = "cannot copy " + directory_ + ": " + error.message();
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        fs::remove_all(aside, error);
        return;
    }
    fs::copy(aside, directory_, fs::copy_options::recursive, error);
    if (error) {
        // The files as they were are still under the disk: it goes again.
        why_ = "cannot copy the files onto the small disk: " + error.message();
        ::umount2(directory_.c_str(), MNT_DETACH);
    } else {
        mounted_ = true;
    }
    std::error_code removing;
    fs::remove_all(aside, removing);
}

SmallDisk::~SmallDisk() {
    // Lazily: a file still open in the test does not keep the disk there.
    if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    const std::string path = directory_ + "/.filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last part of a page, byte by byte.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::makeRoom() {
    ::unlink((directory_ + "/.filler").c_str());
}

}  // namespace testing_support
