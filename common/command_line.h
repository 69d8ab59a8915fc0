// The options every program answers the same way, before anything else
// starts: --help (or -h) prints the usage, --version one line
// "NAME VERSION", and a wrong option ends with status 2 and a pointer to
// --help. What a program does with the rest of its arguments is its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station {

struct ProgramInfo {
    std::string_view name;     // "hostrun"
    std::string_view version;  // "3.40"
    std::string usage;         // the --help text, ending with a line end
};

// The station's release, which the four station programs report.
inline constexpr std::string_view kStationRelease = "3.40";

// For --help, -h and --version: prints the answer on standard output and
// gives the exit status (0). For any other argument: nothing.
std::optional<int> answerInfoOption(const ProgramInfo& program, std::string_view arg);

// "NAME: MESSAGE" and how to see the usage, on standard error; status 2.
int usageError(const ProgramInfo& program, std::string_view message);

// "NAME: MESSAGE" on standard error; status 1, for a failure that ends the
// program.
int failure(const ProgramInfo& program, std::string_view message);

}  // namespace station
