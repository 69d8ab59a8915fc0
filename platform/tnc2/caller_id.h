// Who is calling: a callsign and the digipeaters of its route, written as
// a TNC-2 takes them (the first line a station sends on tncsim's stations
// port, an UNPROTO address):
//
//   CALL[-SSID] [VIA|V DIGI1[,DIGI2 ...]]
//
// A callsign is one to six letters and digits with an optional SSID 0-15;
// the route may be separated by commas or blanks. Letters are taken in
// either case and reported in upper case, as a TNC shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::tnc2 {

struct CallerId {
    std::string callsign;            // "JA1ABC-1"
    std::vector<std::string> route;  // digipeaters, in order

    // What follows "*** CONNECTED to ": "JA1ABC-1" or "JA1ABC-1 VIA DIGI1,DIGI2".
    std::string reportText() const;
    bool operator==(const CallerId&) const = default;
};

// At most this many digipeaters, as in an AX.25 address field.
constexpr std::size_t kMaxDigipeaters = 8;

bool isCallsign(std::string_view text);

// The caller in `line` (without its line end), or nullopt when it is not a
// callsign with an optional route.
std::optional<CallerId> parseCallerLine(std::string_view line);

}  // namespace station::tnc2
