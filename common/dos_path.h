// DOS path names as paths on this machine.
//
// The station's configuration and its sysop name files the DOS way:
// "B:\BBS\BOARD0\INDEX.DAT", "TEXT\HELP.TXT", upper-case names. A station
// directory moved over from DOS keeps those names, while a new one may use
// lower case. So a DOS path is mapped as follows:
//   - a drive letter "A:" to "D:" stands for the directory set for that
//     drive; a letter without a setting stands for the working directory;
//   - backslashes become slashes;
//   - the rest of the path is taken under the drive's directory, or under
//     the working directory when no drive is named; a leading backslash
//     (the root of the current DOS drive) is taken the same way, since the
//     working directory is the station's drive;
//   - each component that does not exist under its exact name is matched
//     against the names in its directory ignoring the case of ASCII letters,
//     so "INDEX.DAT" finds "index.dat" and the reverse. A component with no
//     match at all keeps its name as written, so a file about to be created
//     gets the name the station gives it.
// A path that starts with "/" is already a path on this machine.
//
// The directories found on the way are remembered (by every copy of a
// DosPaths), since a station's directories stay where they are while it
// runs; the last component is looked up at every mapping, so a file that
// comes or goes is seen at once.
//
// Looking a name up ignoring case must not cost a read of the directory per
// name: a board directory holds tens of thousands of bodies, and creating or
// renumbering them looks up one missing name after the other. So:
//   - a name without ASCII letters has no other spelling, and the exact name
//     is the only one looked for (message bodies are numbers);
//   - for the others, the names with letters of each directory are kept
//     from one reading of it, found by their upper-case spelling, and used
//     while the directory's identity and mtime stay as they were. A
//     directory changed within the clock's last second may change again
//     within the same mtime, so its listing is read again until it is older
//     by the platform's file clock, the one kept files are judged by.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/file_stamp.h"

namespace station {

class DosPaths {
  public:
    // `workingDirectory` is where the station's own files live (USER.DAT,
    // CONFIG34.DAT); "." is the process's current directory. `clock` tells
    // when a directory's listing has settled (the platform's file clock).
    explicit DosPaths(std::string workingDirectory = ".", FileClock clock = systemFileClock);

    // The directory that drive `letter` ('A'..'D', either case) stands for;
    // an empty directory removes the setting.
    void setDrive(char letter, std::string directory);
    const std::string& workingDirectory() const { return workingDirectory_; }
    // Whether `letter` names one of the drives, "A" to "D" as written (the
    // answer to keeprun's drive question; a path may also name it in lower
    // case). Every drive can be named: hostrun's "/UP" and keeprun's upload
    // take the same letters to the same directories.
    static constexpr bool isDriveLetter(char letter) { return letter >= 'A' && letter <= 'D'; }
    // The directory drive `letter` ('A'..'D', either case) stands for: the
    // one set for it, or without a setting the working directory.
    const std::string& driveDirectory(char letter) const;

    // The path on this machine for a DOS path.
    std::string map(std::string_view dosPath) const;

    // How many times a directory was read to look a name up (by every copy).
    long directoryReads() const { return shared_->directoryReads; }

  private:
    // The names with letters of one directory, as one reading found them.
    struct Listing {
        unsigned long device = 0, inode = 0;
        long mtimeSeconds = 0, mtimeNanoseconds = 0;
        bool settled = false;  // read more than a second after its last change
        // Upper-case spelling -> the name (the first in byte order among several).
        std::unordered_map<std::string, std::string> names;
    };
    struct Shared {
        // "parent/component as written" -> the directory it was found as.
        std::unordered_map<std::string, std::string> directories;
        std::unordered_map<std::string, Listing> listings;
        long directoryReads = 0;
    };
    // The name in `directory` equal to `name` ignoring case, or "".
    std::string findIgnoringCase(const std::string& directory, std::string_view name) const;

    std::string workingDirectory_;
    FileClock clock_;
    std::array<std::string, 4> drives_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace station
