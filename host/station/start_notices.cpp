/*
 * Builds the lines that warn the sysop before a call comes in. textsTheSessionsRead fixes which
 * texts count and what a session does without them; missingTextsNotice puts those names to the
 * caller's `exists` in that order and gathers the absent ones into at most two lines. Nothing is
 * printed here: the start-up supplies the lookup, compares the lines with those it told last and
 * reports them.
 */
#include "host/station/start_notices.h"

#include "common/text.h"
#include "platform/tnc2/caller_id.h"

namespace host {

std::vector<StationText> textsTheSessionsRead(const station::StationConfig& config) {
    constexpr WithoutIt kFails = WithoutIt::SessionFails;
    constexpr WithoutIt kLeftOut = WithoutIt::LeftOut;
    std::vector<StationText> texts = {
        {"TNC_OPEN.TXT", kLeftOut}, {"TNC_END.TXT", kLeftOut},  {"TNC_MENT.TXT", kLeftOut},
        {"SP_USER.TXT", kLeftOut},  {"OPEN_MON.TXT", kLeftOut}, {"OPEN_ESC.TXT", kLeftOut},
        {"CMD_MON1.TXT", kLeftOut}, {"CMD_MON2.TXT", kLeftOut}, {"CMD_ESC1.TXT", kLeftOut},
        {"CMD_ESC2.TXT", kLeftOut}, {"END_MON.TXT", kFails},    {"END_ESC.TXT", kFails},
        {"BOARD1.TXT", kFails},     {"BOARD2.TXT", kFails},     {"HELP.TXT", kFails},
        {"INFO.TXT", kFails},       {"MESSAGE.TXT", kFails},
    };
    // Added at the end, so a missing fortune is named after the other failing texts.
    if (config.fortuneAtLogin != 0) texts.push_back({"OMIKUJI.TXT", kFails});
    return texts;
}

std::vector<std::string> missingTextsNotice(const station::StationConfig& config,
                                            const std::function<bool(const std::string&)>& exists) {
    std::string failing, leftOut;
    for (const StationText& text : textsTheSessionsRead(config)) {
        if (exists(text.name)) continue;
        // Bound by reference: the append below must reach `failing` or `leftOut` itself, not a
        // copy.
        std::string& list = text.without == WithoutIt::SessionFails ? failing : leftOut;
        list += (list.empty() ? "" : ", ") + text.name;
    }
    const std::string where = config.textDirectory.empty() ? std::string("the station directory")
                                                           : "\"" + config.textDirectory + "\"";
    std::vector<std::string> lines;
    if (!failing.empty())
        lines.push_back("Missing in " + where +
                        " (a session that needs one ends with ERROR): " + failing);
    if (!leftOut.empty())
        lines.push_back("Missing in " + where + " (left out where they are sent): " + leftOut);
    return lines;
}

std::string stationCallsignNotice(const station::StationConfig& config) {
    const std::string callsign = station::trimBlanks(config.stationCallsign);
    // Tested without its padding, so "JL1XYZ   " passes, while a blank setting is reported.
    if (station::tnc2::isCallsign(callsign)) return "";
    return "CONFIG34.DAT line 8: \"" + callsign +
           "\" is no callsign a TNC takes (up to 6 letters and digits, SSID 0-15); no caller can "
           "reach the station";
}

}  // namespace host
