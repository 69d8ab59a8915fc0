// keeprun: the maintenance program. Runs in the station's working directory;
// hostrun starts it with F5, and its task 0 starts hostrun again.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/command_line.h"
#include "keeper/keeper.h"
#include "platform/linux_platform.h"

namespace {

// A raw string, so the line breaks, the columns and the quotes around * reach the reader just as
// they stand here. main() adds the working directory at the end before the text is handed on.
constexpr const char* kUsage = R"(keeprun: the station's maintenance program

  keeprun [-S]

Works on the data files of the station in the current directory (USER.DAT,
STATUS.DAT, LOG.DAT, CONFIG34.DAT) and on the board directories named in
CONFIG34.DAT. hostrun starts it with F5, after setting the hand-over flag in
STATUS.DAT; started by hand it refuses to run unless given -S. Task 0 of its
menu starts hostrun (found beside keeprun) again.

Menu: type the task's key and Return.
  1 reset USER.DAT, LOG.DAT, STATUS.DAT   2 empty every board
  3 renumber one board                    4 keep the newest 20 log lines
  5 reset the session counter             6 run the terminal program
  7 list one board into a text file       8 top-ten tallies
  9 upload text files onto a board        0 back to hostrun
  * a shell (leave it with exit)

It ends (status 0) on Ctrl-C, SIGTERM or SIGHUP at its next question or
pause, and when its keys run out (headless standard input at its end).
A file error in a task is named on standard error too; headless, it ends
the program with status 1. Before the menu every board is mended as hostrun
mends it at its start.

PLATFORM.INI keys it uses:
  display = terminal | headless   headless draws nothing and takes the keys
                                  from standard input
  drive.A ... drive.D             what a drive letter of an upload means;
                                  without one, the station directory
  shell                           the shell of "*" ($SHELL or /bin/sh)
  keys.*                          function keys (no menu task uses them)
  pacing, pacing.screens          the length of the pauses (0 = none): the
                                  result screens' pauses follow
                                  pacing.screens (unset: pacing)

  --help     this text
  --version  the version
)";

}  // namespace

int main(int argc, char** argv) {
    // The error_code form of current_path() doesn't throw when the directory can't be told; it
    // gives an empty path. That matters because this runs before the try block: the text is still
    // built, only with nothing after "Working directory:".
    std::error_code error;
    const station::ProgramInfo program{"keeprun", station::kStationRelease,
                                       std::string(kUsage) + "\nWorking directory: " +
                                           std::filesystem::current_path(error).string() + "\n"};
    // Every argument is offered, so an information option need not come first. The first one
    // answered ends the program with its status before a platform exists.
    for (int i = 1; i < argc; ++i)
        if (auto status = station::answerInfoOption(program, argv[i])) return *status;
    // Both outlive the try block on purpose. The platform is destroyed at the end of that block,
    // and only then may the farewell be written, or it would go to a screen the platform still
    // holds.
    std::string farewell;
    int status = 0;
    try {
        auto platform = platform::makeLinuxPlatform(argc, argv);
        status = keeper::runKeeper(*platform, farewell);
    } catch (const std::exception& problem) {
        // Reached only after the platform, and with it the terminal, is put back.
        return station::failure(program, problem.what());
    }
    // Standard error keeps the message apart from anything on standard output. An empty farewell
    // prints nothing, not even a line end.
    if (!farewell.empty()) std::cerr << farewell << "\n";
    return status;
}
