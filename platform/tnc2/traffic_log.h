// The TNC's traffic log: one line per line of traffic, for people watching
// a demo, a sysop looking at what the station's TNC saw, and tests that check
// what went over the link.
//
// Format, one entry per line:
//
//   <direction> <mode> "<text>"[ <note>]
//
// direction   host>tnc, tnc>host, station>tnc, tnc>station, or event
//             (the station: the one calling on the radio side)
// mode        command, converse or transparent: the TNC's mode when the line
//             was taken or produced
// text        the bytes with \r, \n, \\, \" and \xNN escapes for everything
//             outside printable ASCII, without the line end that closed it
// note        "(unterminated)" for a line cut short by a hang-up or a mode
//             change, "(continued)" for a piece of an overlong line
//
// Inputs are logged as they arrive (every line the host or a station sent);
// outputs are the lines the TNC itself produces (replies, prompts, reports).
// Data relayed from one side to the other is logged once, as input.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace station::tnc2 {

enum class Mode { kCommand, kConverse, kTransparent };
const char* modeName(Mode mode);

enum class Direction { kHostToTnc, kTncToHost, kStationToTnc, kTncToStation, kEvent };

class TrafficLog {
  public:
    // Writes to `out` (not owned), flushing every entry so a test or a
    // watching sysop sees it at once. A null stream logs nothing.
    explicit TrafficLog(std::FILE* out) : out_(out) {}

    void line(Direction direction, Mode mode, std::string_view text, std::string_view note = {});
    void event(Mode mode, std::string_view text) { line(Direction::kEvent, mode, text); }

  private:
    std::FILE* out_;
};

// The log's escaping of `text`.
std::string escapeForLog(std::string_view text);

}  // namespace station::tnc2
