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
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace station {

class DosPaths {
  public:
    // `workingDirectory` is where the station's own files live (USER.DAT,
    // CONFIG34.DAT); "." is the process's current directory.
    explicit DosPaths(std::string workingDirectory = ".");

    // The directory that drive `letter` ('A'..'D', either case) stands for;
    // an empty directory removes the setting.
    void setDrive(char letter, std::string directory);
    const std::string& workingDirectory() const { return workingDirectory_; }
    // Whether drive `letter` has a directory of its own.
    bool hasDrive(char letter) const;

    // The path on this machine for a DOS path.
    std::string map(std::string_view dosPath) const;

  private:
    std::string workingDirectory_;
    std::array<std::string, 4> drives_;
    // "parent/component as written" -> the directory it was found as.
    std::shared_ptr<std::unordered_map<std::string, std::string>> directories_ =
        std::make_shared<std::unordered_map<std::string, std::string>>();
};

}  // namespace station
