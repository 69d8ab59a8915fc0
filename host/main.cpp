// hostrun: the station. Runs in the station's working directory.
#include <exception>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "host/station/station_main.h"
#include "platform/linux_platform.h"

namespace {

// The raw string keeps its backslashes, so the \r, \n and \xHH shown for com1.kiss-start stay
// readable; in an ordinary literal \r would become a carriage return. The text ends at the first
// closing bracket directly followed by a double quote, so no line of it may contain that pair.
constexpr const char* kUsage = R"(Usage: hostrun [--help | --version]

The packet-radio mailbox station: the TNC link, the calling stations'
sessions, the message boards and mail, and the sysop's console (80x25).

It works in the current directory, the station directory: CONFIG34.DAT (the
settings and messages, required), USER.DAT, STATUS.DAT, LOG.DAT, the board
directories and the text files the configuration names. A missing LOG.DAT or
STATUS.DAT is created; without CONFIG34.DAT nothing is created and hostrun
stops with the reason on standard error. Errors while the station runs are
shown on the console and also written to standard error (after the console
is left, when standard error is the same terminal); a start that fails after
the station has run (a full disk) is tried again every 5 seconds.

PLATFORM.INI beside CONFIG34.DAT (optional, "key = value" lines):
  com1 = /dev/ttyUSB0 | rfc2217://HOST:PORT | tcp://HOST:PORT | agw://HOST:PORT
         | kiss://HOST:PORT | kiss:/dev/ttyUSB0
                                  the TNC (/dev/ttyS0); agw:// is a sound-card
                                  modem's AGW port (direwolf), with a TNC-2 in
                                  the program in front of it; kiss:// and
                                  kiss:/dev/... a KISS TNC or modem, with the
                                  program's own TNC-2 and AX.25 in front of it
  com1.agw-port = 0               the AGW server's radio port
  com1.kiss-port = 0              the KISS port, 0-15
  com1.kiss-start = TEXT          sent to the KISS TNC before any frame, e.g.
                                  KISS ON\rRESTART\r for a TNC-2 with KISS
                                  firmware (\r \n \\ \xHH)
  com1.kiss-return = yes | no     the KISS return frame when closing (no)
  com1.log = FILE                 the in-program TNC-2's traffic log (agw://,
                                  kiss)
  com1.carrier = line | reports   carrier from DCD or the TNC's reports (line)
  com1.break = line | escape      the line's break, or the TNC-2's Ctrl-C escape
                                  (agw://, kiss://: the break is always the
                                  in-program TNC-2's own, never bytes)
  com1.guard = 1                  the escape's guard time in seconds
  com1.reply-timeout = 5          seconds to wait for the TNC's reply to a command
  tnc.linelength = 128            the longest command line the TNC takes
  pacing = 1                      factor for the timed pauses, 0 = none (a TNC
                                  in the program, agw:// or kiss://, gets its
                                  lines without the pause before each)
  pacing.screens = 1              the same for the page's rings (as pacing)
  display = terminal | headless   (terminal when standard output is one)
  drive.A = /path ... drive.D     what a DOS drive letter stands for
  shell = /bin/bash               the F4 shell ($SHELL, else /bin/sh)
  keys.F1 ... keys.F12, keys.HELP = 1-10 | 30 | 31 | 0
                                  which station key a terminal key is

The sysop's keys (Esc then a digit works on any terminal):
  F1  / Esc 1   console login
  F2  / Esc 2   chat with the station in session
  F3  / Esc 3   the configured terminal program
  F4  / Esc 4   a shell; the station starts again when you leave it
  F5  / Esc 5   hand over to the maintenance program
  F6  / Esc 6   TNC monitor on (its lines shown on the console)
  F7  / Esc 7   TNC monitor off
  F12 / Help    show or hide the number of lines of LOG.DAT
  F10 / Esc 0   system end: type Y and Enter to end, N to start again

See hostrun(1) and docs/sysop.md.
)";

}  // namespace

// Deals with the options first and builds the platform only if none of them ended the program, so
// "--help" or a mistyped option returns before a platform exists. The exit status comes from an
// answered option, the usage error, runHost or a caught exception.
int main(int argc, char** argv) {
    const station::ProgramInfo program{"hostrun", station::kStationRelease, kUsage};
    // Arguments are taken from left to right and the first one that ends the program wins: "--help
    // --x" answers the help, "--x --help" is a usage error. Index 0 is skipped because it holds
    // the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (auto status = station::answerInfoOption(program, arg)) return *status;
        // Reached only by what answerInfoOption left unanswered. A word without two leading dashes
        // passes the loop without complaint and goes on to makeLinuxPlatform, which is handed the
        // whole of argv.
        if (arg.starts_with("--"))
            return station::usageError(program, "unknown option " + std::string(arg));
    }
    try {
        // Declared inside the try block so that an exception from runHost destroys it during
        // unwinding, before the handler writes its message; declared outside, it would still be
        // alive then. A failure to build the platform lands in the same handler.
        auto platform = platform::makeLinuxPlatform(argc, argv);
        // The status is worked out before the platform is destroyed, so the reference stays valid
        // for the whole run.
        return host::runHost(*platform);
    } catch (const std::exception& error) {
        // Reached only after the platform, and with it the terminal, is put back.
        return station::failure(program, error.what());
    }
}
