// A small disk for the tests of a full one: a tmpfs of a few pages mounted
// over a directory, whose files are copied onto it first, so a station
// directory already laid out runs on it unchanged. Only root may mount;
// elsewhere mounted() is false and the test skips itself. Files that do not
// fit leave no disk either (mounted() false, why() says so): the directory
// stays as it was.
//
//   SmallDisk disk(station.directory.path(), 64 * 1024);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why();
//   disk.fill();      // every byte taken: the next write fails with ENOSPC
//   disk.makeRoom();  // the filler gone again
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

class SmallDisk {
  public:
    SmallDisk(std::string directory, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Writes a file of its own (".filler") until the disk takes no more.
    void fill();
    void makeRoom();

  private:
    std::string directory_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testing_support
