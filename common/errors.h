// The station's run-time error.
//
// Any failure the programs cannot carry on from (a data or text file that
// cannot be opened, read or written) is thrown as StationError and caught by
// the one general error handler of the program, which reports it and starts
// the program again. Nowhere else do exceptions cross module boundaries.
#pragma once

#include <stdexcept>
#include <string>

namespace station {

class StationError : public std::runtime_error {
  public:
    // `file` is the name as the station knows it (e.g. "USER.DAT"), so the
    // sysop sees which file failed.
    StationError(std::string file, const std::string& what)
        : std::runtime_error(file.empty() ? what : file + ": " + what), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

}  // namespace station
