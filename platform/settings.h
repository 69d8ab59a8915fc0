// PLATFORM.INI: how this machine stands in for the station's PC.
//
// One `key = value` per line, `#` starts a comment, blank lines are ignored,
// keys are case-insensitive. A missing file means every default; a line that
// cannot be used is reported with its number and its key keeps the default,
// so the station still starts, except a com1 value that names no port or a
// mistake in a KISS setting: that stops the program before it does anything.
//
//   com1 = /dev/ttyUSB0 | rfc2217://HOST:PORT | tcp://HOST:PORT | agw://HOST:PORT
//          | kiss://HOST:PORT | kiss:/dev/ttyUSB0                 (/dev/ttyS0)
//   com1.agw-port = 0   the AGW server's radio port (0, its first)
//   com1.kiss-port = 0  the KISS port frames go to and come from, 0-15 (0)
//   com1.kiss-start = KISS ON\rRESTART\r   sent to a KISS TNC each time it is
//                       reached, before any frame (\r \n \\ \xHH; "#" is \x23) (none)
//   com1.kiss-return = yes | no   the KISS return frame when the link closes (no)
//   com1.log = FILE     with agw:// or kiss, the station's TNC's traffic log (none)
//   com1.carrier = line | reports                                 (line)
//   com1.break = line | escape   the line's break, or the TNC-2's escape (line)
//   com1.guard = 1      seconds of silence around the escape, not paced (1)
//   pacing = 1          factor for the timed pauses, 0 = none     (1)
//   pacing.screens = 1  factor for the pauses in which a person reads a
//                       screen (keeprun's results, greetrun's title and
//                       its ten seconds, the page's rings)     (as pacing)
//   display = terminal | headless | window   (terminal when standard output is one)
//   drive.A = /path  ..  drive.D = /path       what a DOS drive letter means
//   tnc.linelength = 128  the longest command line the TNC takes (128)
//   shell = /bin/bash                           (the SHELL variable, or /bin/sh)
//   com1.reply-timeout = 5   seconds to wait for the TNC's reply to a
//                            command, not scaled by pacing         (5)
//   keys.F10 = 30       a terminal key (F1-F12, HELP) -> a key trap
//                       (1-10, 30 system end, 31 HELP; 0 = nothing)
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/key_decoder.h"
#include "platform/platform.h"
#include "platform/serial/serial_port.h"

namespace platform {

enum class DisplayKind { Terminal, Headless, Window };

struct Settings {
    std::string com1 = "/dev/ttyS0";
    LinkOptions link;  // com1.agw-port, com1.kiss-*, com1.log
    CarrierSource carrier = CarrierSource::Line;
    BreakWay breakWay = BreakWay::Line;
    double guardSeconds = 1.0;  // the TNC's command time (CMDTIME) around the escape
    double pacing = 1.0;
    std::optional<double> screenPacing;  // unset: pacing
    double replyTimeoutSeconds = 5.0;    // the TNC's reply to a command
    std::optional<DisplayKind> display;  // unset: chosen by what stdout is
    std::array<std::string, 4> drives;   // A-D; empty = not given
    std::string shell;                   // empty: $SHELL or /bin/sh
    std::size_t tncLineLength = 128;     // bytes of one TNC command line
    KeyMap keys;
};

struct LoadedSettings {
    Settings settings;
    // One line per problem, e.g. "PLATFORM.INI line 4: pacing must be a number >= 0".
    std::vector<std::string> messages;
    // The problems the program must not start with, in the same form.
    std::vector<std::string> errors;
};

// Reads the text of a settings file; `fileName` names it in the messages.
LoadedSettings parseSettings(std::string_view text, std::string_view fileName = "PLATFORM.INI");
// Reads the file at `path`; a missing file gives the defaults and no message.
LoadedSettings loadSettings(const std::string& path);

}  // namespace platform
