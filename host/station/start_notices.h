// What the start-up tells the sysop before a caller finds it out.
//
// The texts of the text directory: a station runs without any of them, as it
// always has: a missing TNC command file or menu is left out, and a session
// that reaches a missing help text, board list, farewell or fortune ends with
// " ERROR !!! ". Neither says which file it was until a caller has met it, so
// the start-up names them.
//
// The station's callsign: a TNC takes for MY only what an AX.25 address can
// carry; it answers anything else with "EH?", keeps the callsign it had, and
// no caller ever reaches the station.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/config.h"

namespace host {

enum class WithoutIt {
    SessionFails,  // the session that reaches it ends in the run-time error
    LeftOut,       // nothing is sent in its place
};

struct StationText {
    std::string name;  // as the text directory holds it, e.g. "HELP.TXT"
    WithoutIt without;
};

// Every text the sessions of this configuration may read (the fortune only
// when the login draws one).
std::vector<StationText> textsTheSessionsRead(const station::StationConfig& config);

// The console lines naming the missing texts, one line for each way of
// doing without them; none when every text is there. `exists` tells whether
// the text directory holds a name.
std::vector<std::string> missingTextsNotice(const station::StationConfig& config,
                                            const std::function<bool(const std::string&)>& exists);

// The console line for a station callsign (CONFIG34.DAT line 8) that no TNC
// takes, or "" for a good one.
std::string stationCallsignNotice(const station::StationConfig& config);

}  // namespace host
