// convrun: the version converter. Run it in the station's working directory,
// where COUNTER.DAT and LOGIN.DAT of the earlier release are.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "converter/converter.h"
#include "platform/linux_platform.h"

namespace {

// A raw string, printed with its line breaks and indentation as they stand here. The exit statuses
// it promises are those runConverter returns, so the two must be changed together.
constexpr const char* kUsage =
    R"(Usage: convrun

Makes STATUS.DAT for this release from COUNTER.DAT and LOGIN.DAT of the
releases 3.00 and 3.20, in the current directory, after asking (Return or Y
converts, N ends). An existing STATUS.DAT is replaced. A station that starts
fresh does not need this: the station makes its own STATUS.DAT. A count
that is blank or no number is written as it stands, without its blanks,
and named in a warning on standard error.

Exit status 0 when converted or declined, 1 when the old files are missing
or cannot be read or STATUS.DAT cannot be written (it is then left as it
was).

  --help     this text
  --version  the version
)";

}  // namespace

int main(int argc, char** argv) {
    const station::ProgramInfo program{"convrun", station::kStationRelease, kUsage};
    // The first argument always ends the program, either with the answer to an information option
    // or with a usage error. A conversion therefore starts only when no argument is given.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (auto status = station::answerInfoOption(program, arg)) return *status;
        return station::usageError(program, "unknown option " + std::string(arg));
    }
    std::string outcome;
    int status = 0;
    {
        // The inner block destroys the platform before the outcome is printed. status and outcome
        // are declared outside it, so they are still there afterwards.
        auto machine = platform::makeLinuxPlatform(argc, argv);
        status = converter::runConverter(*machine, outcome);
    }
    // Said again once the terminal is the operator's again.
    std::fprintf(status == 0 ? stdout : stderr, "convrun: %s\n", outcome.c_str());
    return status;
}
