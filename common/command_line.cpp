/*
 * Answers the information options and words the error lines for a program described by a
 * ProgramInfo; the numbers returned are exit statuses for the caller to pass on, since nothing
 * here ends the program.
 */
#include "common/command_line.h"

#include <cstdio>

namespace station {

std::optional<int> answerInfoOption(const ProgramInfo& program, std::string_view arg) {
    if (arg == "--help" || arg == "-h") {
        // Written by size and not as a format, so a percent sign in the help text prints as it
        // stands.
        std::fwrite(program.usage.data(), 1, program.usage.size(), stdout);
        return 0;
    }
    if (arg == "--version") {
        // A string_view need not end with a NUL, so its length goes along as the precision, which
        // printf takes as an int.
        std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                    static_cast<int>(program.version.size()), program.version.data());
        return 0;
    }
    return std::nullopt;
}

int usageError(const ProgramInfo& program, std::string_view message) {
    const int nameLength = static_cast<int>(program.name.size());
    std::fprintf(stderr, "%.*s: %.*s\n(%.*s --help shows the options)\n", nameLength,
                 program.name.data(), static_cast<int>(message.size()), message.data(), nameLength,
                 program.name.data());
    return 2;
}

int failure(const ProgramInfo& program, std::string_view message) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                 static_cast<int>(message.size()), message.data());
    return 1;
}

}  // namespace station
